#pragma once
// The sharing layer's class operations that other subsystems use: per-sharer credentials in the keychain, the
// sharers' favourites with their recency counter (shared with the recent people), the sharer list shipped
// among the resources, the texts and errors of the sharing screens, and the hook through which any sharing
// screen reports that it left.
#include "data/sync/STWUser.h"
#include "platform/foundation/Url.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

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
    // The user default "RLY_FAVS_Exclusions" (a dictionary; empty when absent or of another kind).
    static QVariantMap getUserExclusions();
    static void setUserExclusions(const QVariantMap& exclusions);
    // The sharers switched off in the share menu (user default "RLYExcluded": sharer id -> "1").
    static QStringList excludedSharers();

    // The sharer list "RLYSharers.plist" among the resources, read once: list name ("popular", "actions",
    // "services", "apps") -> class names. A missing or unreadable file, or a list that is not an array of texts,
    // is logged and reads as empty. `sharerList` gives one list; `allListedSharers` the four joined (duplicates
    // kept), in that order.
    static QVariantMap sharersDictionary();
    static QStringList sharerList(const QString& name);
    static QStringList allListedSharers();
    // Tests: reads the list from `path` from now on (an empty path goes back to the resource).
    static void setSharersDictionaryPathForTesting(const QString& path);

    // The user default that once held a sharer's auto-share choice ("<sharer id>_shouldAutoShare").
    static QString autoShareKey(const QString& sharerId);

    // The format looked up as a key among the localised texts (the key itself when there is none), then each
    // "%@" (and "%i", "%d") filled in order with the arguments.
    static QString localizedFormat(const QString& format, const QStringList& arguments = {});
    // An error of the domain "relaybox", code 1, with the localised, filled format as its description.
    static STWError error(const QString& format, const QStringList& arguments = {});
    // Any network reachable. Any thread.
    static bool connected();
    // "Basic " and the Base64 of "<username>:<password>".
    static QString basicAuthorizationHeader(const QString& username, const QString& password);

    // Every sharing screen (forms, sign-in pages, composers, the in-app browser) reports here when it left the
    // window, by its identity (the address of its `ui::ViewController`, never dereferenced here); the sharing
    // helper registers the handler that decides whether it was the screen it presented. Any thread.
    using DismissalHandler = std::function<void(const void* screen)>;
    static void viewWasDismissed(const void* screen);
    static void setDismissalHandler(DismissalHandler handler);

    // Logging out of every sharing service and turning their automatic sharing off walk the sharer classes,
    // which only the sharing layer knows: it registers the two walks. Without them (no sharing layer in this
    // program) each call logs a line and does nothing. Main thread.
    struct SharerWalks {
        std::function<void()> logoutOfAll;
        std::function<void()> turnOffAutoShare;
    };
    static void logoutOfAll();
    static void turnOffAutoShare();
    static void setSharerWalks(SharerWalks walks);

    // URL encoding for the sharers' URL templates and form values; a null text gives "".
    // A query or form value: UTF-8, everything but ALPHA, DIGIT and "-._~" escaped ("&", "=", "+" included).
    static QString encodeComponent(const QString& text);
    // A value for a URL template: "&amp;" becomes "&" (twice, for a doubly escaped entity), then the value is
    // escaped as encodeComponent does, so the value stays one field of the template's query.
    static QString encodeTemplateValue(const QString& text);
    // encodeComponent of the URL's absolute text.
    static QString encodeURLString(const Url& url);
};

// A sharing text: the format localised and filled as `RLY::localizedFormat` does (the sharers' and screens' own
// texts).
inline QString RLYText(const QString& format, const QStringList& arguments = {})
{
    return RLY::localizedFormat(format, arguments);
}
