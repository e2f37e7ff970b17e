/*
 * Turns callback descriptors found in a page's command arguments into callable objects, and builds
 * the scripts that carry calls and notifications back to the page. A value passes through
 * transformWebFunctions, which swaps each descriptor for a WebFunction holding the descriptor and
 * a weak target; calling it builds the script on the calling thread and evaluates it on the main
 * one. The other functions read signals, lookup names and notification data without keeping state,
 * except for one process-wide timer.
 */
#include "webapp/WebFunction.h"

#include "data/extras/TextHelpers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"

#include <QElapsedTimer>

#include <mutex>

namespace {
const QString kCallbackUid = QStringLiteral("_mgn_callback_uid");
const QString kDelegate = QStringLiteral("_mgn_delegate");
const QString kSelector = QStringLiteral("_mgn_selector");

QString argumentsJson(const QVariant& arguments)
{
    // The result is spliced into a script between parentheses, so it must never be empty: an
    // invalid value, and one that jsonString gives no text for, both become the literal null.
    if (!arguments.isValid())
        return QStringLiteral("null");
    const QString json = jsonString(arguments);
    return json.isNull() ? QStringLiteral("null") : json;
}
} // namespace

// Copies share one immutable callable. An empty std::function leaves the pointer null, so the
// object tests false and calls do nothing.
WebFunction::WebFunction(std::function<void(const QVariant&)> call)
    : m_call(call ? std::make_shared<const std::function<void(const QVariant&)>>(std::move(call)) : nullptr)
{
}

QString WebFunction::scriptForDescriptor(const QVariantMap& descriptor, const QVariant& arguments)
{
    // The callback id wins when a descriptor holds both forms. The cast keeps the low 32 bits, so
    // -1 is written as 4294967295. Both texts go into one arg() call because chained calls would
    // also replace a "%2" occurring inside the first text.
    if (descriptor.contains(kCallbackUid))
        return QStringLiteral("app._performCallback(%1, (%2));")
            .arg(QString::number(quint32(longLongValue(descriptor.value(kCallbackUid)))), argumentsJson(arguments));
    return QStringLiteral("app.applyDelegateInvocation((%1), (%2))").arg(argumentsJson(descriptor), argumentsJson(arguments));
}

WebFunction WebFunction::fromDescriptor(const QVariantMap& descriptor, std::weak_ptr<WebScriptTarget> target)
{
    return WebFunction([descriptor, target](const QVariant& arguments) {
        const QString script = scriptForDescriptor(descriptor, arguments);
        // The target is looked up on the main thread, so the page is never released on another one.
        dispatchMainSync([&] {
            // The block may capture by reference only because the dispatch waits for it; with an
            // asynchronous one, script and target could be gone when it runs.
            if (auto t = target.lock())
                t->stringByEvaluatingJavaScriptFromString(script);
        });
    });
}

void WebFunction::operator()(const QVariantList& arguments) const
{
    // An empty list is still a valid QVariant, so it does not take the null path that
    // callWithoutArguments takes.
    if (m_call)
        (*m_call)(QVariant(arguments));
}

void WebFunction::callWithoutArguments() const
{
    if (m_call)
        (*m_call)(QVariant());
}

WebFunction webFunctionValue(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<WebFunction>() ? value.value<WebFunction>() : WebFunction();
}

bool isWebFunctionValue(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<WebFunction>() && bool(value.value<WebFunction>());
}

bool isWebCallbackFunctionWrapper(const QVariantMap& object)
{
    return object.contains(kCallbackUid);
}

bool isWebDelegateFunctionWrapper(const QVariantMap& object)
{
    return object.contains(kDelegate) && object.contains(kSelector);
}

bool isWebFunctionWrapper(const QVariantMap& object)
{
    return isWebCallbackFunctionWrapper(object) || isWebDelegateFunctionWrapper(object);
}

QVariant transformWebFunctions(const QVariant& value, const std::weak_ptr<WebScriptTarget>& target)
{
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap object = value.toMap();
        // Tested before descending, so a descriptor is replaced whole and its own members are not
        // walked.
        if (isWebFunctionWrapper(object))
            return QVariant::fromValue(WebFunction::fromDescriptor(object, target));
        QVariantMap copy;
        for (auto it = object.begin(); it != object.end(); ++it)
            copy.insert(it.key(), transformWebFunctions(it.value(), target));
        return copy;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList copy;
        const QVariantList list = value.toList();
        copy.reserve(list.size());
        for (const QVariant& member : list)
            copy.append(transformWebFunctions(member, target));
        return copy;
    }
    return value;
}

WebSignal webSignalForUrl(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String(kWebCommandScheme))
        return WebSignal::NotACommand;
    // The resource specifier: everything after the first colon of the URL as written.
    const QString text = url.toString(QUrl::FullyEncoded);
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString specifier = text.mid(colon + 1).toLower();
    if (specifier.startsWith(QLatin1String("boot")))
        return WebSignal::Boot;
    if (specifier.startsWith(QLatin1String("signal")))
        return WebSignal::Signal;
    return WebSignal::Unknown;
}

QStringList webCommandLookupNames(const QString& name)
{
    QStringList names;
    QString current = name;
    names << current;
    // For "a.b.c" the last dot is at 3, then at 1, then absent, which ends the loop. A name
    // without dots yields just itself.
    for (int dot = current.lastIndexOf(QLatin1Char('.')); dot >= 0; dot = current.lastIndexOf(QLatin1Char('.'))) {
        current.truncate(dot);
        names << current;
    }
    return names;
}

QString webNotificationScript(const QVariant& name, const QVariant& object)
{
    QString nameText;
    bool nameIsObject = false;
    if (isTextValue(name) && name.metaType() == QMetaType::fromType<QString>()) {
        nameText = name.toString();
    } else {
        nameText = jsonString(name);
        nameIsObject = true;
    }
    QVariant payload = isAbsentOrNull(object) ? QVariant(QVariantMap()) : object;
    QString objectText = jsonString(payload);
    if (objectText.isNull())
        objectText = QStringLiteral("{}");
    return QStringLiteral("app.postNotification('%1','%2');")
        .arg(escapeForJavaScriptQuoting(nameText, nameIsObject), escapeForJavaScriptQuoting(objectText, true));
}

double timeIntervalSinceProcessStart()
{
    static std::once_flag once;
    static QElapsedTimer timer;
    bool first = false;
    // Concurrent first callers wait here until the timer runs; only the one that started it
    // returns exactly 0.
    std::call_once(once, [&] {
        timer.start();
        first = true;
    });
    return first ? 0.0 : timer.nsecsElapsed() / 1e9;
}
