/*
 * Turns loose text into Url values and takes Url values apart again. Both URLWithStringEncode
 * forms go through escapedForUrl, which works run by run so that escapes already present survive,
 * and urlForKey puts a type check in front of them. On the reading side, decoded and
 * queryDictionary undo escapes through percentUnescapeOrSame. The functions that read a Url test
 * isValid first and answer with an empty result.
 */
#include "data/extras/UrlAdditions.h"

#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Values.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString escapedForUrl(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Start of the text not yet written to `out`. A run is escaped when the next valid escape ends
    // it, and the escape itself is copied untouched: "a b%20c" is written as "a%20b", "%20" and
    // "c".
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bound keeps both digit reads inside the text. In "50%2" the "%" is at 2 and the size
        // is 4, so 4 < 4 fails and the "%" stays in the run to be escaped.
        if (text[i] == u'%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += addPercentEscapesExceptHash(text.mid(runStart, i - runStart));
            out += text.mid(i, 3);
            // Together with the loop's own ++i this steps over the whole escape, so its digits are
            // not looked at again.
            i += 2;
            runStart = i + 1;
        }
    }
    // The tail after the last escape, or the whole text when it held none.
    out += addPercentEscapesExceptHash(text.mid(runStart));
    return out;
}

Url URLWithStringEncode(const QString& text)
{
    if (text.isEmpty())
        return Url();
    return Url(escapedForUrl(text));
}

Url URLWithStringEncode(const QString& text, const Url& base)
{
    if (text.isEmpty())
        return Url();
    return Url(escapedForUrl(text), base);
}

Url urlForKey(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    // Only a stored string counts; a number or the null object is not converted to text.
    if (v.typeId() != QMetaType::QString)
        return Url();
    return URLWithStringEncode(v.toString());
}

QString decoded(const Url& url)
{
    if (!url.isValid())
        return QString();
    return percentUnescapeOrSame(url.absoluteString());
}

Url unhashbang(const Url& url)
{
    if (!url.isValid())
        return Url();
    // Only the fragment's "#!" changes: the rest of the address keeps its escapes, so that an escaped "/", "?"
    // or "&" stays part of the name it belongs to and a name with escaped characters stays a valid address.
    QString text = url.absoluteString();
    // The first "#" starts the fragment, so a "#!" further on is left alone: in "a#b#!c" the test
    // looks at "#b" and fails. A path "/p#!k" becomes "/p?_escaped_fragment_=k".
    const qsizetype fragment = text.indexOf(QLatin1Char('#'));
    if (fragment < 0 || !QStringView(text).mid(fragment).startsWith(QLatin1String("#!")))
        return url;
    text.replace(fragment, 2, QLatin1String("?_escaped_fragment_="));
    return Url(text);
}

QVariantMap queryDictionary(const Url& url)
{
    QVariantMap parameters;
    if (!url.isValid())
        return parameters;
    const QString query = url.query();
    if (query.isEmpty())
        return parameters;
    // Splitting comes before unescaping, so an escaped "&" or "=" inside a value does not cut it.
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // "flag" gives one part and "a=b=c" three, so both are skipped; "a=" gives two and is kept
        // with an empty value.
        if (parts.size() != 2)
            continue;
        parameters.insert(parts.at(0), percentUnescapeOrSame(parts.at(1)));
    }
    return parameters;
}

namespace {

void insertPart(QVariantMap& pieces, const char* name, const QString& value)
{
    // Null means the part is missing; a text that is empty but not null is still entered.
    if (!value.isNull())
        pieces.insert(QLatin1String(name), value);
}

} // namespace

QVariantMap piecesDictionary(const Url& url)
{
    QVariantMap pieces;
    if (!url.isValid())
        return pieces;
    insertPart(pieces, "absoluteString", url.absoluteString());
    insertPart(pieces, "absoluteURL", url.absoluteUrl().absoluteString());
    if (url.baseUrl().isValid())
        insertPart(pieces, "baseURL", url.baseUrl().absoluteString());
    insertPart(pieces, "fragment", url.fragment());
    insertPart(pieces, "host", url.host());
    insertPart(pieces, "lastPathComponent", url.lastPathComponent());
    insertPart(pieces, "parameterString", url.parameterString());
    insertPart(pieces, "password", url.password());
    insertPart(pieces, "path", url.path());
    const QStringList components = url.pathComponents();
    if (!components.isEmpty())
        pieces.insert(QStringLiteral("pathComponents"), components);
    insertPart(pieces, "pathExtension", url.pathExtension());
    // Tests whether there is a port, not its number, so a port of 0 would be entered too.
    if (const std::optional<int> port = url.port())
        pieces.insert(QStringLiteral("port"), *port);
    insertPart(pieces, "query", url.query());
    insertPart(pieces, "relativePath", url.relativePath());
    insertPart(pieces, "relativeString", url.relativeString());
    insertPart(pieces, "resourceSpecifier", url.resourceSpecifier());
    insertPart(pieces, "scheme", url.scheme());
    const Url standardized = url.standardized();
    if (standardized.isValid())
        insertPart(pieces, "standardizedURL", standardized.absoluteString());
    insertPart(pieces, "user", url.user());
    return pieces;
}
