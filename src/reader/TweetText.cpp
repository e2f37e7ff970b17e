#include "reader/TweetText.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEscape.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

struct TweetEntity {
    int start = 0; // UTF-16 positions in the raw text
    int end = 0;
    QVariantMap fields;
};

// The entities of one kind with their indices converted; invalid ones left out.
std::vector<TweetEntity> entitiesOf(const QVariantMap& entities, const QString& kind, const QString& raw)
{
    std::vector<TweetEntity> result;
    const qsizetype codePoints = raw.toUcs4().size();
    for (const QVariant& value : entities.value(kind).toList()) {
        const QVariantMap fields = value.toMap();
        const QVariantList indices = fields.value(QStringLiteral("indices")).toList();
        if (indices.size() != 2)
            continue;
        bool okStart = false, okEnd = false;
        const int start = indices[0].toInt(&okStart), end = indices[1].toInt(&okEnd);
        if (!okStart || !okEnd || start < 0 || end < start)
            continue;
        if (end > codePoints)
            continue; // past the end of the text
        const int from = utf16IndexOfCodePoint(raw, start), to = utf16IndexOfCodePoint(raw, end);
        result.push_back({from, to, fields});
    }
    return result;
}

} // namespace

int utf16IndexOfCodePoint(const QString& text, int codePointIndex)
{
    if (codePointIndex < 0)
        return -1;
    int position = 0;
    for (int seen = 0; seen < codePointIndex && position < text.size(); ++seen)
        position += (text.at(position).isHighSurrogate() && position + 1 < text.size() &&
                     text.at(position + 1).isLowSurrogate())
            ? 2
            : 1;
    return position;
}

QUrl twitterHashtagURL(const QString& webBase, const QString& hashtag)
{
    return QUrl(webBase + QStringLiteral("/search?q=%23") + percentEscape(hashtag) + QStringLiteral("&src=hash"));
}

QUrl twitterProfileURL(const QString& webBase, const QString& screenName)
{
    return QUrl(webBase + QLatin1Char('/') + percentEscape(screenName));
}

QUrl twitterStatusURL(const QString& webBase, const QString& screenName, const QString& tweetId)
{
    return QUrl(webBase + QLatin1Char('/') + percentEscape(screenName) + QStringLiteral("/statuses/") +
                percentEscape(tweetId));
}

TweetTextLinks tweetTextWithLinks(const QString& rawText, const QString& entitiesJson, const QString& webBase)
{
    TweetTextLinks result{rawText, {}};
    const QVariantMap entities = jsonValue(entitiesJson.toUtf8()).toMap();
    if (entities.isEmpty())
        return result;

    std::vector<TweetEntity> all = entitiesOf(entities, QStringLiteral("urls"), rawText);
    for (const QString& kind : {QStringLiteral("hashtags"), QStringLiteral("user_mentions")}) {
        std::vector<TweetEntity> more = entitiesOf(entities, kind, rawText);
        all.insert(all.end(), more.begin(), more.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const TweetEntity& a, const TweetEntity& b) { return a.start < b.start; });

    // One pass in text order: each short link becomes its display text, and every later position moves by the
    // change in length; overlapping entities are dropped.
    QString text;
    int copied = 0; // raw text copied up to here
    for (const TweetEntity& entity : all) {
        if (entity.start < copied)
            continue;
        text += QStringView(rawText).mid(copied, entity.start - copied);
        const int location = int(text.size());
        const QString original = rawText.mid(entity.start, entity.end - entity.start);
        copied = entity.end;
        if (entity.fields.contains(QStringLiteral("url"))) {
            const QString display = entity.fields.value(QStringLiteral("display_url")).toString();
            const QUrl link(entity.fields.value(QStringLiteral("url")).toString());
            text += display.isEmpty() ? original : display;
            const int length = int(text.size()) - location;
            if (link.isValid() && !link.isRelative() && length > 0)
                result.links.push_back({location, length, link});
        } else if (entity.fields.contains(QStringLiteral("text"))) {
            text += original;
            result.links.push_back({location, int(original.size()),
                                    twitterHashtagURL(webBase, entity.fields.value(QStringLiteral("text")).toString())});
        } else if (entity.fields.contains(QStringLiteral("screen_name"))) {
            text += original;
            result.links.push_back({location, int(original.size()),
                                    twitterProfileURL(webBase, entity.fields.value(QStringLiteral("screen_name")).toString())});
        } else {
            text += original;
        }
    }
    text += QStringView(rawText).mid(copied);
    result.text = text;
    return result;
}
