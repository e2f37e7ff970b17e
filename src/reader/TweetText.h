#pragma once
// A tweet's text as the tweet header shows it: shortened links replaced by their display text, and links over
// the shortened links (to the short link), hashtags (to the hashtag search page) and mentions (to the profile
// page).
//
// The service counts entity indices in code points, while our text positions are UTF-16 units: every index is
// converted before use, so text after an emoji (two UTF-16 units, one code point) is linked where it is.
// Entities with indices outside the text, reversed, or overlapping an earlier entity are skipped. Pure functions,
// any thread.
#include "platform/ui/AttributedLabel.h"

#include <QString>
#include <QUrl>

#include <vector>

struct TweetTextLinks {
    QString text;
    std::vector<ui::TextLink> links;
};

// `entitiesJson`: the tweet's entities ({"urls": [...], "hashtags": [...], "user_mentions": [...]}); text that
// does not parse leaves the raw text without links. `webBase`: the Twitter web site ("https://twitter.com").
TweetTextLinks tweetTextWithLinks(const QString& rawText, const QString& entitiesJson, const QString& webBase);

// The UTF-16 position in `text` of the code point at `codePointIndex` (the text's length at or past the end;
// -1 when negative).
int utf16IndexOfCodePoint(const QString& text, int codePointIndex);

// The Twitter web site's pages.
QUrl twitterHashtagURL(const QString& webBase, const QString& hashtag);
QUrl twitterProfileURL(const QString& webBase, const QString& screenName);
QUrl twitterStatusURL(const QString& webBase, const QString& screenName, const QString& tweetId);
