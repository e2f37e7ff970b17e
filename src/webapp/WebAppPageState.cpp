/*
 * Keeps each page state as its own entry in the user defaults, plus a list of the keys in use,
 * which `setStateForKey` updates with every change and `resetAll` walks.
 */
#include "webapp/WebAppPageState.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QVariantList>

QString WebAppPageState::keyForFile(const QString& fileName)
{
    return QStringLiteral("pageState-%1").arg(fileName);
}

QVariantMap WebAppPageState::stateForKey(const QString& key)
{
    return UserDefaults::standardUserDefaults().dictionaryForKey(key);
}

void WebAppPageState::setStateForKey(const std::optional<QVariantMap>& state, const QString& key)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantList keys = defaults.arrayForKey(QString::fromLatin1(kPageStateKeys));
    if (state) {
        // Storing again under the same key must not list it twice.
        if (!keys.contains(key))
            keys.append(key);
        if (!defaults.setObject(*state, key))
            qCWarning(lcApp) << "Page state could not be stored";
    } else {
        keys.removeAll(key);
        defaults.removeObjectForKey(key);
    }
    defaults.setObject(keys, QString::fromLatin1(kPageStateKeys));
    defaults.synchronize();
}

void WebAppPageState::resetAll()
{
    // Loops over its own copy, because each `setStateForKey` call rewrites the stored list.
    const QVariantList keys = UserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(kPageStateKeys));
    for (const QVariant& key : keys)
        setStateForKey(std::nullopt, key.toString());
}
