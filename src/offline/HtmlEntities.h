#pragma once
// Character references of HTML attribute values ("&amp;", "&#38;", "&#x26;" and the common named ones), so
// that a URL written in a page is read as the page means it.
#include <QString>

// The text with its character references replaced; unknown or malformed references stay as written.
QString decodeHtmlEntities(const QString& text);
