#pragma once
// The text a post composer is offered for an item, fitted to the service's limit: the quoted text, else the
// item's text, else its title; between curly quotes while quoting; followed by the suffix (the app attribution,
// and "#longreads" for a long read). When the whole does not fit, the text is cut (at a grapheme boundary) and
// ends in "…" before the closing quote and the suffix. The composer sheets and the sharers' counters count with
// the same rule (`postLength`): links as the service counts them, the links attached to the post included.
#include "data/services/RLYItem.h"

#include <QList>
#include <QString>
#include <QUrl>

class RLYStatusText {
public:
    // A post on the service whose composer counts every link as 20 characters, up to 140.
    static constexpr qsizetype kTwitterLimit = 140;
    static constexpr int kTwitterLinkLength = 20;

    // The first of the custom value "quotedText", the item text and the item title that is set.
    static QString itemTitle(const RLYItem& item);
    // The custom value "quotedText" exists.
    static bool isQuoting(const RLYItem& item);
    // "" or " <appAttribution>", then " #longreads" when the custom value "wordCount" is above 1499.
    static QString suffix(const RLYItem& item);
    // The links added to the post after its text: the item URL, else each text of the custom value "urls" that
    // parses as a URL.
    static QList<QUrl> attachedLinks(const RLYItem& item);
    // The longest text that fits `limit` beside the attached links (each counted as `linkLength` and a blank);
    // a null string when the item has no title or not even one character fits.
    static QString fitted(const RLYItem& item, qsizetype limit, int linkLength);
};
