#pragma once
// One-line tests and builders for URLs. An invalid Url stands for "no URL".
#include "platform/foundation/Url.h"

#include <QString>

// The longest URL the list saves.
inline constexpr qsizetype kMaxSaveableURLLength = 1000;
// At most 1000 characters, scheme http or https (any case), and a host with a ".".
bool isSaveableURL(const Url& url);
// The URL the list saves for a text (`URLWithStringEncode`) when it is saveable; no URL otherwise. A text longer
// than a saveable URL is refused before it is parsed. The list checks every item it adds with it, and the
// clipboard prompt offers only what it accepts.
Url saveableURL(const QString& text);
// The host matches, ignoring case, one of the store and affiliate host words of the settings
// ("StoreLinkHostWords"). NO for no URL or an empty host.
bool isStoreOrAffiliateLink(const Url& url);
// The query parameters hold "_stwpp".
bool hasPublisherMessageMarker(const Url& url);
// The product web site's redirect address for the URL: <WebBaseURL>/redirect?url=<escaped decoded URL>. The
// empty text for no URL.
QString redirectLink(const Url& url);
