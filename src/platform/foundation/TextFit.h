#pragma once
// How long a post is for a service that counts characters, and fitting a text into such a post. One rule for
// the post composers and the sharers' counters: a post's length is its count of Unicode code points (an emoji
// is one), each link the link detector finds counting as a fixed `linkLength` when one is given (a service
// that shortens every link). A text is cut only between grapheme clusters (never inside a surrogate pair, an
// emoji sequence or a letter with its accents), and the cut is found by halves, so fitting a long quote costs
// a few passes over it, not one per character. Any thread.
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

// Code points of `text`, each link counted as `linkLength` when linkLength >= 0.
qsizetype postLength(QStringView text, int linkLength = -1);

// What links attached after a post's text add to it: each a blank and the link (as `linkLength` when >= 0).
qsizetype attachedLinksLength(const QList<QUrl>& links, int linkLength);

// The post "<before><text><after>" when its length is at most `room`; otherwise the longest
// "<before><text cut at a grapheme boundary><ellipsis><after>" that is (at least one grapheme of the text kept).
// The text is put in canonical composed form (NFC) first. A null string when the text is empty or nothing fits.
// When cutting through a link changes what is a link, a shorter cut may count more than a longer one; the
// search then settles on a cut that fits next to one that does not, which need not be the longest that fits.
QString fitPost(const QString& text, const QString& before, const QString& ellipsis, const QString& after,
                qsizetype room, int linkLength = -1);
