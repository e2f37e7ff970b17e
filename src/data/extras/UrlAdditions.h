#pragma once
// Additions to URLs: making a URL from loose text, decoding, the crawlable form of "#!" links, query
// parameters and the parts of a URL as a dictionary. An invalid Url stands for "no URL" throughout.
#include "platform/foundation/Url.h"

#include <QString>
#include <QVariantMap>

// The text with what a URL cannot hold escaped (blanks, quotes, "<>{}|\^`", characters outside ASCII, a "%"
// that starts no escape), keeping "#" and every escape the text already holds: a URL's own text comes out as
// it went in, and escaping twice changes nothing more.
QString escapedForUrl(const QString& text);
// No URL for a null or empty text; else the URL made from the text after the lenient escaping that keeps "#" (the
// fragment separator) and the escapes the text already holds: only characters a URL does not allow are escaped,
// so a URL's own text gives the same URL (a "%" that starts no valid escape is escaped).
Url URLWithStringEncode(const QString& text);
Url URLWithStringEncode(const QString& text, const Url& base);
// `URLWithStringEncode` of the entry's text (no URL for no text or an empty text).
Url urlForKey(const QVariantMap& map, const QString& key);

// The absolute text with every percent escape decoded as UTF-8; unchanged when the escapes do not decode.
QString decoded(const Url& url);
// The URL with a fragment that starts with "!" given in its crawlable form: the "#!" replaced by
// "?_escaped_fragment_=", every escape left as it is. Any other URL is returned as it is.
Url unhashbang(const Url& url);
// The query's parameters: pieces split at "&", each at "="; a piece of exactly two parts gives name = value
// (the value unescaped, kept as it is when its escapes do not decode); other pieces are skipped; a later piece
// wins; names keep their escapes.
QVariantMap queryDictionary(const Url& url);
// The URL's parts under the names "absoluteString", "absoluteURL", "baseURL", "fragment", "host",
// "lastPathComponent", "parameterString", "password", "path", "pathComponents", "pathExtension", "port",
// "query", "relativePath", "relativeString", "resourceSpecifier", "scheme", "standardizedURL", "user"; URLs as
// their absolute texts, the port as a number, the path components as a list. Missing parts are left out.
QVariantMap piecesDictionary(const Url& url);
