/*
 * Keeps the sharing layer's common state: credentials in the keychain, favourites in the user
 * defaults, a cached sharer list and hooks registered by other code. Reads of favourites run
 * through favoriteSharersByDateForType, which converts, seeds and filters the stored value; the
 * sorted list and pushOnFavorites build on its result. Separate locks cover the favourites with
 * their counter, the sharer-list cache and the hooks. Other functions build texts, such as escaped
 * URL parts, filled formats and an authorization header.
 */
#include "data/services/RLY.h"

#include "data/extras/StringAdditions.h"
#include "data/services/AppDelegateServices.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

#include <QPair>

#include <algorithm>
#include <mutex>

namespace {

const QString kMostRecentIdKey = QStringLiteral("RLYMostRecentID");
const QString kExcludedKey = QStringLiteral("RLYExcluded");

// Guards the counter and the favourites against two pushes at once.
std::recursive_mutex& favoritesMutex()
{
    // Recursive because pushOnFavorites holds it while calling favoriteSharersByDateForType and
    // takeNextRecencyNumber, which lock it again; a plain mutex would deadlock there.
    static std::recursive_mutex m;
    return m;
}

QString favoritesKey(int shareType)
{
    return QStringLiteral("RLY_FAVS_%1").arg(shareType);
}

// Each pair names two sharers of one service. Pushing one removes the other, and a read fills in
// whichever is missing.
const QList<QPair<QString, QString>>& twins()
{
    static const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("RLYTwitter"), QStringLiteral("RLYSocialTwitter")},
        {QStringLiteral("RLYFacebook"), QStringLiteral("RLYSocialFacebook")},
    };
    return pairs;
}

// Looks in both directions, so either member of a pair finds the other; a sharer without a twin
// gives a null text.
QString twinOf(const QString& sharerId)
{
    for (const auto& pair : twins()) {
        if (pair.first == sharerId)
            return pair.second;
        if (pair.second == sharerId)
            return pair.first;
    }
    return QString();
}

QVariantMap seedForType(int shareType)
{
    if (shareType != 1)
        return {};
    // Negative numbers rank below the first number a fresh counter hands out, 1, so any real use
    // outranks the seed. In ascending order RLYBuffer (-7) comes first and the two Twitter sharers
    // (-1) last.
    return {
        {QStringLiteral("RLYSocialTwitter"), -1}, {QStringLiteral("RLYTwitter"), -1},
        {QStringLiteral("RLYSocialFacebook"), -3}, {QStringLiteral("RLYFacebook"), -4},
        {QStringLiteral("MGNEvernote"), -5},     {QStringLiteral("RLYSafari"), -6},
        {QStringLiteral("RLYBuffer"), -7},
    };
}

} // namespace

QString RLY::authServiceForSharer(const QString& sharerId)
{
    return QStringLiteral("RLY_AUTH") + sharerId;
}

QString RLY::getAuthValueForKey(const QString& key, const QString& sharerId)
{
    return Keychain::passwordForService(authServiceForSharer(sharerId), key);
}

void RLY::setAuthValue(const QString& value, const QString& key, const QString& sharerId)
{
    // Only a null text deletes the entry; an empty but non-null text is still passed on to be
    // stored.
    if (value.isNull()) {
        removeAuthValueForKey(key, sharerId);
        return;
    }
    Keychain::setPassword(value, authServiceForSharer(sharerId), key);
}

void RLY::removeAuthValueForKey(const QString& key, const QString& sharerId)
{
    Keychain::deletePassword(authServiceForSharer(sharerId), key);
}

int RLY::takeNextRecencyNumber()
{
    // The read, the increment and the write form one step under the lock; otherwise two threads
    // could both read 7 and both return 8.
    std::lock_guard lock(favoritesMutex());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const int next = int(defaults.integerForKey(kMostRecentIdKey)) + 1;
    defaults.setObject(next, kMostRecentIdKey);
    defaults.synchronize();
    return next;
}

void RLY::setFavorites(const QVariantMap& favorites, int shareType)
{
    // An invalid QVariant stands for removal, so after an empty map is stored the next read of
    // type 1 starts from the seed again. No lock is taken here; the favourites functions that call
    // this already hold it.
    UserDefaults::standardUserDefaults().setObject(favorites.isEmpty() ? QVariant() : QVariant(favorites),
                                                   favoritesKey(shareType));
}

QVariantMap RLY::favoriteSharersByDateForType(int shareType)
{
    std::lock_guard lock(favoritesMutex());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(favoritesKey(shareType));
    const int counter = int(defaults.integerForKey(kMostRecentIdKey));

    QVariantMap favorites;
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList) {
        // The older form: sharer ids, most recent first.
        const QVariantList ids = stored.toList();
        // Counts down from the current counter to keep the old order: with the counter at 10,
        // three ids get 10, 9 and 8. An id listed twice ends with the lower number, since the
        // later insert replaces the earlier one. The converted map is stored at once, so the next
        // read takes the dictionary branch.
        for (qsizetype i = 0; i < ids.size(); ++i)
            favorites.insert(stringValue(ids.at(i)), counter - int(i));
        setFavorites(favorites, shareType);
    } else if (stored.typeId() == QMetaType::QVariantMap) {
        favorites = stored.toMap();
    } else {
        favorites = seedForType(shareType);
        setFavorites(favorites, shareType);
    }

    const QStringList excluded = excludedSharers();
    // Without this key there is nothing to remove, and the check spares a write on each read.
    if (defaults.hasKey(kExcludedKey)) {
        for (const QString& id : excluded)
            favorites.remove(id);
        setFavorites(favorites, shareType);
    }

    // A twin missing its pair stands in for it, unless the user switched that one off.
    for (const auto& pair : twins()) {
        // Runs after the last store, so this read returns the filled-in twin without writing it.
        // If RLYTwitter has 12 and RLYSocialTwitter is missing, both come back with 12. When both
        // are present, each keeps its own number.
        const bool hasFirst = favorites.contains(pair.first);
        const bool hasSecond = favorites.contains(pair.second);
        if (hasFirst && !hasSecond && !excluded.contains(pair.second))
            favorites.insert(pair.second, favorites.value(pair.first));
        else if (hasSecond && !hasFirst && !excluded.contains(pair.first))
            favorites.insert(pair.first, favorites.value(pair.second));
    }
    return favorites;
}

QStringList RLY::favoriteSharersForType(int shareType)
{
    const QVariantMap favorites = favoriteSharersByDateForType(shareType);
    QStringList ids = favorites.keys();
    // keys() comes in key order and the sort is stable, so equal numbers stay alphabetical:
    // RLYSocialTwitter precedes RLYTwitter when both have 12.
    std::stable_sort(ids.begin(), ids.end(), [&favorites](const QString& a, const QString& b) {
        return intValue(favorites.value(a)) < intValue(favorites.value(b));
    });
    return ids;
}

int RLY::pushOnFavorites(const QString& sharerId, int shareType)
{
    // Held from the read to the store, so a push from another thread cannot be lost in between.
    std::lock_guard lock(favoritesMutex());
    QVariantMap favorites = favoriteSharersByDateForType(shareType);
    favorites.remove(sharerId);
    const QString twin = twinOf(sharerId);
    // A twin left with its old number would keep the pair apart. Once removed, it is filled in by
    // the next read with the new number, unless it is excluded.
    if (!twin.isEmpty())
        favorites.remove(twin);
    const int number = takeNextRecencyNumber();
    favorites.insert(sharerId, number);
    setFavorites(favorites, shareType);
    UserDefaults::standardUserDefaults().synchronize();
    return number;
}

QString RLY::encodeComponent(const QString& text)
{
    // Turns a null text into an empty, non-null one, so callers can append the result without a
    // null check.
    return text.isNull() ? QString(QLatin1String("")) : percentEscape(text);
}

QString RLY::encodeTemplateValue(const QString& text)
{
    if (text.isNull())
        return QString(QLatin1String(""));
    // The entity is undone twice (an "&amp;amp;" from a page that escaped twice becomes "&" too); then the value
    // is escaped as a query component, so "&", "=", "?" and "+" in a title never cut the template's query or add
    // fields to it.
    const QLatin1String entity("&amp;");
    QString value = text;
    value.replace(entity, QLatin1String("&"));
    value.replace(entity, QLatin1String("&"));
    return encodeComponent(value);
}

QString RLY::encodeURLString(const Url& url)
{
    return encodeComponent(url.absoluteString());
}

QVariantMap RLY::getUserExclusions()
{
    return UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("RLY_FAVS_Exclusions"));
}

void RLY::setUserExclusions(const QVariantMap& exclusions)
{
    UserDefaults::standardUserDefaults().setObject(exclusions, QStringLiteral("RLY_FAVS_Exclusions"));
}

QStringList RLY::excludedSharers()
{
    // Only the keys count: a sharer listed here is excluded whatever value is stored with it.
    return UserDefaults::standardUserDefaults().dictionaryForKey(kExcludedKey).keys();
}

namespace {

struct SharerListState {
    std::mutex mutex;
    // Set after the first attempt even when that failed, so a missing file is logged once and then
    // reads as empty until the path is changed.
    bool loaded = false;
    QString pathForTesting;
    QVariantMap lists;
};

SharerListState& sharerListState()
{
    static SharerListState s;
    return s;
}

// The four lists of the file, each kept only as an array of texts.
QVariantMap readSharerLists(const QString& path)
{
    QString why;
    // An empty path is not read at all; the invalid value then takes the same warning branch as an
    // unreadable file.
    const QVariant root = path.isEmpty() ? QVariant() : Plist::readFile(path, &why);
    if (root.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcSharing) << "sharer list" << path << "is missing or unreadable:" << why;
        return {};
    }
    QVariantMap lists;
    const QVariantMap in = root.toMap();
    for (const char* name : {"popular", "actions", "services", "apps"}) {
        // A list that is absent is skipped silently, while one of the wrong kind is logged. Inside
        // a good list only the unsuitable entries are dropped; the rest keep their order.
        const QVariant list = in.value(QLatin1String(name));
        if (!list.isValid())
            continue;
        if (list.typeId() != QMetaType::QVariantList) {
            qCWarning(lcSharing) << "sharer list" << name << "is not an array and is ignored";
            continue;
        }
        QStringList names;
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() == QMetaType::QString && !entry.toString().isEmpty())
                names << entry.toString();
            else
                qCWarning(lcSharing) << "sharer list" << name << "holds an entry that is not a class name";
        }
        lists.insert(QLatin1String(name), names);
    }
    return lists;
}

} // namespace

QVariantMap RLY::sharersDictionary()
{
    SharerListState& s = sharerListState();
    // The lock also covers reading the file, so callers arriving together wait for one read
    // instead of each starting their own.
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        s.lists = readSharerLists(s.pathForTesting.isEmpty() ? Paths::resourcePath(QStringLiteral("RLYSharers.plist"))
                                                              : s.pathForTesting);
        s.loaded = true;
    }
    return s.lists;
}

QStringList RLY::sharerList(const QString& name)
{
    // An unknown name, or a list that was skipped while reading, gives an empty list.
    return sharersDictionary().value(name).toStringList();
}

QStringList RLY::allListedSharers()
{
    QStringList all;
    for (const char* name : {"popular", "actions", "services", "apps"})
        all << sharerList(QLatin1String(name));
    return all;
}

void RLY::setSharersDictionaryPathForTesting(const QString& path)
{
    SharerListState& s = sharerListState();
    std::lock_guard lock(s.mutex);
    s.pathForTesting = path;
    // Only marks the cache as stale; the file is read at the next sharersDictionary call.
    s.loaded = false;
}

QString RLY::autoShareKey(const QString& sharerId)
{
    return sharerId + QStringLiteral("_shouldAutoShare");
}

QString RLY::localizedFormat(const QString& format, const QStringList& arguments)
{
    const QString localized = localizedString(format);
    QString out;
    out.reserve(localized.size());
    // Walks the localised text once and appends arguments to a separate output, so a "%@" inside
    // an argument is never filled itself: "%@ of %i" with "5%@" and "9" gives "5%@ of 9".
    // Placeholders are filled by position, whatever their letter.
    qsizetype next = 0;
    for (qsizetype i = 0; i < localized.size(); ++i) {
        const QChar c = localized.at(i);
        if (c == QLatin1Char('%') && i + 1 < localized.size()) {
            const QChar conversion = localized.at(i + 1);
            if (conversion == QLatin1Char('@') || conversion == QLatin1Char('i') || conversion == QLatin1Char('d')) {
                // A placeholder without an argument becomes empty text, and surplus arguments are
                // ignored.
                out += next < arguments.size() ? arguments.at(next) : QString();
                ++next;
                ++i;
                continue;
            }
            // "100%%" gives "100%". The second sign is skipped so that it cannot start a
            // placeholder of its own.
            if (conversion == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        // Also reached by a "%" at the very end or before any other letter, which is copied
        // unchanged.
        out += c;
    }
    return out;
}

STWError RLY::error(const QString& format, const QStringList& arguments)
{
    return STWError{QStringLiteral("relaybox"), 1, localizedFormat(format, arguments)};
}

bool RLY::connected()
{
    return appDelegate()->connected();
}

QString RLY::basicAuthorizationHeader(const QString& username, const QString& password)
{
    // The colon is joined in before encoding: "a" and "b" give "Basic YTpi". Basic authentication
    // splits at the first colon, so a user name must not contain one.
    return QStringLiteral("Basic ") + stringByBase64EncodingString(username + QLatin1Char(':') + password);
}

namespace {

// Shared by the dismissal handler and the sharer walks; hold it whenever either reference is used.
std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

RLY::DismissalHandler& dismissalHandler()
{
    static RLY::DismissalHandler h;
    return h;
}

} // namespace

void RLY::viewWasDismissed(const void* screen)
{
    DismissalHandler handler;
    {
        std::lock_guard lock(hookMutex());
        // Copied under the lock and called after its release, so the handler may itself register a
        // handler or report a dismissal without deadlock. A handler replaced meanwhile can still
        // finish one last call.
        handler = dismissalHandler();
    }
    if (handler)
        handler(screen);
}

void RLY::setDismissalHandler(DismissalHandler handler)
{
    std::lock_guard lock(hookMutex());
    dismissalHandler() = std::move(handler);
}

namespace {

RLY::SharerWalks& sharerWalks()
{
    static RLY::SharerWalks walks;
    return walks;
}

} // namespace

void RLY::setSharerWalks(SharerWalks walks)
{
    std::lock_guard lock(hookMutex());
    // Replaces both walks together; a member left empty makes its operation log a line instead of
    // running.
    sharerWalks() = std::move(walks);
}

namespace {

// Runs one of the registered walks; without it, says that nothing is installed to do `what`.
void runSharerWalk(std::function<void()> RLY::SharerWalks::*walk, const char* what)
{
    std::function<void()> run;
    {
        std::lock_guard lock(hookMutex());
        // The member pointer picks which walk to copy. As with the dismissal handler, it runs
        // outside the lock, so a long walk does not block registration.
        run = sharerWalks().*walk;
    }
    if (run)
        run();
    else
        qCWarning(lcSharing) << "sharing: no sharing services are installed to" << what;
}

} // namespace

void RLY::logoutOfAll()
{
    runSharerWalk(&SharerWalks::logoutOfAll, "log out of");
}

void RLY::turnOffAutoShare()
{
    runSharerWalk(&SharerWalks::turnOffAutoShare, "turn automatic sharing off for");
}
