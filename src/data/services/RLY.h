#pragma once
// The sharing layer's class operations that other subsystems use: per-sharer credentials in the keychain and
// the recency counter of the sharers' favourites (shared with the recent people).
#include "platform/foundation/Url.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class RLY {
public:
    // Keychain service of a sharer's credentials: "RLY_AUTH" followed by the sharer id.
    static QString authServiceForSharer(const QString& sharerId);
    // The value stored under the account `key` of the sharer's service; a null text when there is none.
    static QString getAuthValueForKey(const QString& key, const QString& sharerId);
    // Stores `value`, replacing an existing one; a null value removes the entry.
    static void setAuthValue(const QString& value, const QString& key, const QString& sharerId);
    static void removeAuthValueForKey(const QString& key, const QString& sharerId);

    // The next recency number: the user default "RLYMostRecentID" + 1 (absent reads 0), written back and
    // synchronised. Atomic within the process.
    static int takeNextRecencyNumber();
    // Gives the sharer the next recency number among the favourites of the share type (1 URL, 2 text, 3 image,
    // 4 file), removing its twin (the system and the own sharer of one service); returns the number.
    static int pushOnFavorites(const QString& sharerId, int shareType);
    // The favourites of a type (sharer id -> recency number): an older stored list is converted, type 1 starts
    // from its seed, excluded sharers are removed; a twin missing its pair gets the same number (not stored).
    static QVariantMap favoriteSharersByDateForType(int shareType);
    // The sharer ids, least recent first.
    static QStringList favoriteSharersForType(int shareType);
    // Stores the favourites of a type; an empty dictionary removes the key.
    static void setFavorites(const QVariantMap& favorites, int shareType);

    // URL encoding for the sharers' URL templates and form values; a null text gives "".
    // A query or form value: UTF-8, everything but ALPHA, DIGIT and "-._~" escaped ("&", "=", "+" included).
    static QString encodeComponent(const QString& text);
    // A value for a URL template: "&amp;" becomes "&", the lenient escapes are added (reserved characters and
    // "&" stay), "&amp;" becomes "&" once more, then "+" becomes "%2B".
    static QString encodeTemplateValue(const QString& text);
    // encodeComponent of the URL's absolute text.
    static QString encodeURLString(const Url& url);
};
