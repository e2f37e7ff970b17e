#pragma once
// Finds the links in a text, as the platform's data detector does for links: "http://" and "https://"
// addresses, addresses that start with "www.", and bare domain names ("example.com/page"). Positions and lengths
// are in UTF-16 code units (the platform's string ranges), so they index a QString directly.
//
// A bare domain name needs two or more labels of ASCII letters, digits and "-" whose last label is a known
// top-level domain (a two-letter country code or a common generic one): "file.txt", "e.g." and "1.5" are not links.
// A link starts only after a character that cannot be part of a word, an address or a path (so the host of
// "ann@example.com" is not a link). What follows the host (port, path, query, fragment) runs to the next white
// space; punctuation that ends a sentence (".", ",", ";", ":", "!", "?", quotes) and a closing bracket without its
// opening one are left out at the end. Any thread.
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

struct DetectedLink {
    qsizetype location = 0;  // first code unit
    qsizetype length = 0;    // code units
    // The address: the text itself for "http(s)://", "http://" followed by the text otherwise.
    QUrl url;
};

class LinkDetector {
public:
    // Every link of `text`, in order; links never overlap.
    static QList<DetectedLink> links(QStringView text);
    // The first link that starts at or after `from`; location -1 when there is none.
    static DetectedLink nextLink(QStringView text, qsizetype from);
};
