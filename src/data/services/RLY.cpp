#include "data/services/RLY.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/PercentEscape.h"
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
    static std::recursive_mutex m;
    return m;
}

QString favoritesKey(int shareType)
{
    return QStringLiteral("RLY_FAVS_%1").arg(shareType);
}

const QList<QPair<QString, QString>>& twins()
{
    static const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("RLYTwitter"), QStringLiteral("RLYSocialTwitter")},
        {QStringLiteral("RLYFacebook"), QStringLiteral("RLYSocialFacebook")},
    };
    return pairs;
}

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
    std::lock_guard lock(favoritesMutex());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const int next = int(defaults.integerForKey(kMostRecentIdKey)) + 1;
    defaults.setObject(next, kMostRecentIdKey);
    defaults.synchronize();
    return next;
}

void RLY::setFavorites(const QVariantMap& favorites, int shareType)
{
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
        for (qsizetype i = 0; i < ids.size(); ++i)
            favorites.insert(stringValue(ids.at(i)), counter - int(i));
        setFavorites(favorites, shareType);
    } else if (stored.typeId() == QMetaType::QVariantMap) {
        favorites = stored.toMap();
    } else {
        favorites = seedForType(shareType);
        setFavorites(favorites, shareType);
    }

    const QVariantMap excluded = defaults.dictionaryForKey(kExcludedKey);
    if (defaults.hasKey(kExcludedKey)) {
        for (auto it = excluded.constBegin(); it != excluded.constEnd(); ++it)
            favorites.remove(it.key());
        setFavorites(favorites, shareType);
    }

    for (const auto& pair : twins()) {
        const bool hasFirst = favorites.contains(pair.first);
        const bool hasSecond = favorites.contains(pair.second);
        if (hasFirst && !hasSecond)
            favorites.insert(pair.second, favorites.value(pair.first));
        else if (hasSecond && !hasFirst)
            favorites.insert(pair.first, favorites.value(pair.second));
    }
    return favorites;
}

QStringList RLY::favoriteSharersForType(int shareType)
{
    const QVariantMap favorites = favoriteSharersByDateForType(shareType);
    QStringList ids = favorites.keys();
    std::stable_sort(ids.begin(), ids.end(), [&favorites](const QString& a, const QString& b) {
        return intValue(favorites.value(a)) < intValue(favorites.value(b));
    });
    return ids;
}

int RLY::pushOnFavorites(const QString& sharerId, int shareType)
{
    std::lock_guard lock(favoritesMutex());
    QVariantMap favorites = favoriteSharersByDateForType(shareType);
    favorites.remove(sharerId);
    const QString twin = twinOf(sharerId);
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
    return text.isNull() ? QString(QLatin1String("")) : percentEscape(text);
}

QString RLY::encodeTemplateValue(const QString& text)
{
    if (text.isNull())
        return QString(QLatin1String(""));
    const QLatin1String entity("&amp;");
    QString value = text;
    value.replace(entity, QLatin1String("&"));
    value = addPercentEscapes(value);
    value.replace(entity, QLatin1String("&"));
    value.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return value;
}

QString RLY::encodeURLString(const Url& url)
{
    return encodeComponent(url.absoluteString());
}
