#pragma once
// The wire rules of the bridge between a web-app page and its host, kept apart from any screen so they can be
// used and tested alone:
// - callback descriptors inside command arguments ({"_mgn_callback_uid": n}, or {"_mgn_delegate",
//   "_mgn_selector"}) become `WebFunction`s: callable from any thread, each call evaluates one script in the
//   page on the main thread (the caller waits), and none keeps its page alive;
// - the page's signals ("x-mgn-cmd:boot", "x-mgn-cmd:signal");
// - the names a command is looked up under (the name, then the name without its last dotted part, ...);
// - the script that hands a notification to the page.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

// What a callback evaluates its script in (the web-app host).
class WebScriptTarget {
public:
    virtual ~WebScriptTarget() = default;
    // Main thread only.
    virtual QString stringByEvaluatingJavaScriptFromString(const QString& script) = 0;
};

// A page function the host may call back. An empty one does nothing.
class WebFunction {
public:
    WebFunction() = default;
    explicit WebFunction(std::function<void(const QVariant& arguments)> call);

    // The descriptor's callback: the script made from the descriptor and the arguments, evaluated in `target`
    // on the main thread while the target lives.
    static WebFunction fromDescriptor(const QVariantMap& descriptor, std::weak_ptr<WebScriptTarget> target);

    // Calls with one array (the page function's arguments).
    void operator()(const QVariantList& arguments) const;
    // Calls without an array: the page gets null.
    void callWithoutArguments() const;
    explicit operator bool() const { return static_cast<bool>(m_call); }

    // The script a descriptor's call evaluates (`arguments` invalid: null).
    static QString scriptForDescriptor(const QVariantMap& descriptor, const QVariant& arguments);

private:
    std::shared_ptr<const std::function<void(const QVariant&)>> m_call;
};
Q_DECLARE_METATYPE(WebFunction)

// The function a value holds, or an empty one (absent, null or any other value).
WebFunction webFunctionValue(const QVariant& value);
bool isWebFunctionValue(const QVariant& value);

bool isWebCallbackFunctionWrapper(const QVariantMap& object);
bool isWebDelegateFunctionWrapper(const QVariantMap& object);
bool isWebFunctionWrapper(const QVariantMap& object);
// A copy with every descriptor, at any depth of arrays and objects, replaced by its callback.
QVariant transformWebFunctions(const QVariant& value, const std::weak_ptr<WebScriptTarget>& target);

// The page's signal in a navigation request.
enum class WebSignal { NotACommand, Boot, Signal, Unknown };
WebSignal webSignalForUrl(const QUrl& url);
inline constexpr char kWebCommandScheme[] = "x-mgn-cmd";

// The names a command is looked up under, in order: "a.b.c", "a.b", "a".
QStringList webCommandLookupNames(const QString& name);

// "app.postNotification('<name>','<object as JSON>');" with both parts escaped for a single-quoted literal.
QString webNotificationScript(const QVariant& name, const QVariant& object);

// Seconds since the first call of this function in the process (which returns 0).
double timeIntervalSinceProcessStart();
