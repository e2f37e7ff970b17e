/*
 * Turns names, dictionaries and patterns into codes, geometry and finished texts. Both name tables
 * answer 0 for an unknown name, and no entry uses 0 as its code, so callers can test for it. The
 * two expanders differ in their sources: a key path is filled from the given row alone, while a
 * template draws on the device kind, the caller's values and, last, the user defaults.
 */
#include "data/extras/NameHelpers.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Values.h"

#include <QHash>

#include <climits>
#include <numeric>

// The codes have gaps (21 is followed by 27, 35 by 40), so a code can't be worked out from an
// entry's position. Give a new name a code not yet in the table: nothing here notices two names
// sharing one.
const QHash<QString, int>& actionNameTable()
{
    // Built once, on first use (a function-local static: thread-safe initialisation), never changed.
    static const QHash<QString, int> table = {
        {QStringLiteral("add"), 1},
        {QStringLiteral("opened_article"), 2},
        {QStringLiteral("archive"), 3},
        {QStringLiteral("favorite"), 4},
        {QStringLiteral("unfavorite"), 5},
        {QStringLiteral("delete"), 6},
        {QStringLiteral("tags_add"), 7},
        {QStringLiteral("tags_replace"), 8},
        {QStringLiteral("tags_remove"), 9},
        {QStringLiteral("tag_rename"), 10},
        {QStringLiteral("tags_clear"), 11},
        {QStringLiteral("scrolled"), 12},
        {QStringLiteral("opened_web"), 13},
        {QStringLiteral("tag_delete"), 14},
        {QStringLiteral("readd"), 15},
        {QStringLiteral("add_list_meta"), 16},
        {QStringLiteral("opened_video"), 17},
        {QStringLiteral("opened_app"), 18},
        {QStringLiteral("closed_app"), 19},
        {QStringLiteral("logged_out"), 20},
        {QStringLiteral("pv"), 21},
        {QStringLiteral("shared_to"), 27},
        {QStringLiteral("share_ignored"), 29},
        {QStringLiteral("share_blocked"), 30},
        {QStringLiteral("share_added"), 31},
        {QStringLiteral("liked"), 32},
        {QStringLiteral("unliked"), 33},
        {QStringLiteral("commented"), 34},
        {QStringLiteral("comment_deleted"), 35},
        {QStringLiteral("share_viewed"), 40},
        {QStringLiteral("register_push"), 41},
        {QStringLiteral("deregister_push"), 42},
        {QStringLiteral("opened_image"), 43},
        {QStringLiteral("tweet_replied"), 44},
        {QStringLiteral("tweet_retweeted"), 45},
        {QStringLiteral("tweet_favorited"), 46},
        {QStringLiteral("friend_blocked"), 49},
        {QStringLiteral("friend_unblocked"), 50},
        {QStringLiteral("saved_from_clipboard"), 52},
        {QStringLiteral("left_item"), 55},
    };
    return table;
}

// The match is exact and case-sensitive: "archive" gives 3, "Archive" gives 0.
int actionIdForName(const QString& name)
{
    return actionNameTable().value(name, 0);
}

int toolbarItemType(const QString& typeName)
{
    static const QHash<QString, int> types = {
        {QStringLiteral("image"), 1},        {QStringLiteral("title_selector"), 2},
        {QStringLiteral("image_selector"), 3}, {QStringLiteral("image_toggle"), 4},
        {QStringLiteral("back"), 5},         {QStringLiteral("spacer"), 6},
    };
    return types.value(typeName, 0);
}

QRectF rectFromDictionary(const QVariantMap& dictionary)
{
    return QRectF(doubleForKey(dictionary, QStringLiteral("x")), doubleForKey(dictionary, QStringLiteral("y")),
                  doubleForKey(dictionary, QStringLiteral("width")), doubleForKey(dictionary, QStringLiteral("height")));
}

QSizeF sizeFromDictionary(const QVariantMap& dictionary)
{
    return QSizeF(doubleForKey(dictionary, QStringLiteral("width")), doubleForKey(dictionary, QStringLiteral("height")));
}

int roundUpToMultiple(int a, int b, int c)
{
    if (a <= 0 || b <= 0)
        return c;
    // Dividing by the gcd before multiplying gives the least common multiple, and the 64-bit type
    // holds it even where an int would overflow. For a = 4 and b = 6 it is 6 * (4 / 2) = 12.
    const long long m = static_cast<long long>(b) * (a / std::gcd(a, b));
    // Also taken for a zero or negative c, so the division below sees only c > m > 0. A multiple
    // too large for an int is cut to INT_MAX, which then need not be a multiple.
    if (m >= c)
        return int(qMin<long long>(m, INT_MAX));
    // Adding m - 1 before the integer division rounds up, yet leaves exact multiples alone: with m
    // = 12, c = 30 gives 41 / 12 = 3 and so 36, and c = 36 gives 47 / 12 = 3 and again 36.
    const long long rounded = ((static_cast<long long>(c) + m - 1) / m) * m;
    return int(qMin<long long>(rounded, INT_MAX));
}

QString expandKeyPath(const QVariantMap& row, const QString& pattern)
{
    // Splitting comes before substitution, so a dot inside a row value is not taken for a
    // separator.
    QStringList components = pattern.split(QLatin1Char('.'));
    for (QString& component : components) {
        const QStringList parts = component.split(QLatin1Char('$'));
        // Text before the "$" is dropped: "x$tag" becomes the value of "tag" alone. "$a$b" splits
        // into three parts and stays as it is.
        if (parts.size() == 2)
            component = stringValue(row.value(parts.at(1)));
    }
    return components.join(QLatin1Char('.'));
}

QString expandTemplate(const QString& text, const QVariantMap& values)
{
    if (text.isNull())
        return QString();
    if (!text.contains(QLatin1Char('%')))
        return text;

    // The device entry goes in first because insert overwrites: a "formfactor" among the caller's
    // values replaces it.
    QVariantMap table{{QStringLiteral("formfactor"), isPadDevice() ? QStringLiteral("tablet") : QStringLiteral("phone")}};
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        table.insert(it.key(), it.value());

    QString result = text;
    // Keys are applied in the map's sorted order to the text built so far, so a placeholder
    // brought in by one value is still filled if its key sorts later: with a = "%b%" and b = "x",
    // "%a%" ends as "x".
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        result.replace(QLatin1Char('%') + it.key() + QLatin1Char('%'), stringValue(it.value()));

    static const Regex placeholder(QStringLiteral("%([^%]+)%"));
    // Searched in the result, not in the input, so names the table has filled are gone by now.
    // This is a single step, not a loop: a placeholder inside the stored default is not expanded
    // in turn.
    if (const std::optional<RegexMatch> match = placeholder.firstMatch(result)) {
        const QString name = match->captured(1);
        result.replace(QLatin1Char('%') + name + QLatin1Char('%'), stringValue(getDefault(name)));
    }
    return result;
}

QString expandTemplateWithDefaults(const QString& text)
{
    return expandTemplate(text, QVariantMap());
}
