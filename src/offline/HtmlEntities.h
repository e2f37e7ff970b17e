#pragma once
// Character references of HTML attribute values ("&amp;", "&#38;", "&#x26;", "&rsquo;" and every other named
// reference of HTML), so that a URL written in a page is read as the page means it.
#include <QString>

// The text read as a (quoted) attribute value is read by a browser: its character references replaced, by the
// HTML parser's rules (a name it does not know, or a malformed reference, stays as written).
QString decodeHtmlEntities(const QString& text);
