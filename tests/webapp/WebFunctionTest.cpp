// The bridge's wire rules without a page: descriptors anywhere in the arguments become callbacks that build the
// page's callback scripts (also from another thread, and never after their page is gone), the page's signals,
// the dotted fallback of command names and the notification script's escaping.
#include "webapp/WebFunction.h"

#include "support/Wait.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Stands in for a page. Each script it is asked to evaluate is kept rather than run, and the
// result is always an empty string, so a test can compare the exact text a callback builds.
class RecordingTarget : public WebScriptTarget {
public:
    QString stringByEvaluatingJavaScriptFromString(const QString& script) override
    {
        scripts << script;
        // Both lists grow by one entry per call, so the same index in scripts and onMain describes
        // the same evaluation.
        onMain.append(isMainThread());
        return QString();
    }
    QStringList scripts;
    QList<bool> onMain;
};

TEST(WebFunction, DescriptorsAtAnyDepthBecomeCallbacksThatBuildThePagesScripts)
{
    auto target = std::make_shared<RecordingTarget>();
    // Four shapes go in: a plain number, a callback descriptor with an extra key, a complete
    // delegate pair inside a list and a map, and half a delegate pair.
    const QVariantList args{1, QVariantMap{{"_mgn_callback_uid", 7}, {"other", "kept"}},
                            QVariantList{QVariantMap{{"key", QVariantMap{{"_mgn_delegate", "queue"}, {"_mgn_selector", "done"}}}}},
                            QVariantMap{{"plain", QVariantMap{{"_mgn_delegate", "only"}}}}};
    const QVariantList converted = transformWebFunctions(args, target).toList();
    ASSERT_EQ(converted.size(), 4);
    EXPECT_EQ(converted[0].toInt(), 1);
    ASSERT_TRUE(isWebFunctionValue(converted[1]));
    const QVariant nested = converted[2].toList().value(0).toMap().value("key");
    ASSERT_TRUE(isWebFunctionValue(nested));
    // An object with only one of the delegate keys stays an object.
    EXPECT_EQ(converted[3].toMap().value("plain").toMap().value("_mgn_delegate").toString(), "only");

    webFunctionValue(converted[1])({QStringLiteral("it's \"done\"")});
    // A call without arguments passes null, which the page can tell apart from an empty argument
    // list.
    webFunctionValue(converted[1]).callWithoutArguments();
    webFunctionValue(nested)({1, true});
    ASSERT_EQ(target->scripts.size(), 3);
    EXPECT_EQ(target->scripts[0], QStringLiteral("app._performCallback(7, ([\"it's \\\"done\\\"\"]));"));
    EXPECT_EQ(target->scripts[1], QStringLiteral("app._performCallback(7, (null));"));
    EXPECT_EQ(target->scripts[2],
              QStringLiteral("app.applyDelegateInvocation(({\"_mgn_delegate\":\"queue\",\"_mgn_selector\":\"done\"}), ([1,true]))"));
}

TEST(WebFunction, ACallbackFromAnotherThreadEvaluatesOnMainAndNeverKeepsItsPage)
{
    auto target = std::make_shared<RecordingTarget>();
    const QVariant converted = transformWebFunctions(QVariantMap{{"_mgn_callback_uid", 3}}, target);
    const WebFunction callback = webFunctionValue(converted);
    bool done = false;
    std::thread worker([&] {
        callback({QStringLiteral("from a thread")});
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    worker.join();
    // Exactly one entry, and it is true: the call was made on the worker, but the script was
    // evaluated on the main thread.
    ASSERT_EQ(target->onMain, QList<bool>{true});

    std::weak_ptr<RecordingTarget> weak = target;
    // This drops the test's own strong pointer while converted and callback are both still alive,
    // so the target can only expire if neither of them owns it.
    target.reset();
    EXPECT_TRUE(weak.expired()) << "a callback holds its page weakly";
    callback({1}); // the page is gone: nothing happens
}

struct SignalCase {
    const char* url;
    WebSignal signal;
};

class WebSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(WebSignals, AreReadFromTheStartOfTheSpecifier)
{
    EXPECT_EQ(webSignalForUrl(QUrl(QString::fromLatin1(GetParam().url))), GetParam().signal) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, WebSignals,
    ::testing::Values(SignalCase{"x-mgn-cmd:boot", WebSignal::Boot}, SignalCase{"X-MGN-CMD:BOOT", WebSignal::Boot},
                      SignalCase{"x-mgn-cmd:BootAndSignal", WebSignal::Boot},
                      SignalCase{"x-mgn-cmd:signal", WebSignal::Signal},
                      SignalCase{"x-mgn-cmd:signalmore", WebSignal::Signal},
                      SignalCase{"x-mgn-cmd://boot", WebSignal::Unknown},
                      SignalCase{"x-mgn-cmd:other", WebSignal::Unknown},
                      SignalCase{"https://example.com/boot", WebSignal::NotACommand},
                      SignalCase{"file:///tmp/x-mgn-cmd:boot", WebSignal::NotACommand}));

TEST(WebCommandNames, FallBackOneDottedPartAtATime)
{
    // The full name comes first and each step cuts at the last dot, so the most specific command
    // is found before a general one.
    EXPECT_EQ(webCommandLookupNames("requestData.get"), (QStringList{"requestData.get", "requestData"}));
    EXPECT_EQ(webCommandLookupNames("a.b.c"), (QStringList{"a.b.c", "a.b", "a"}));
    EXPECT_EQ(webCommandLookupNames("log"), QStringList{"log"});
    EXPECT_EQ(webCommandLookupNames("requestData."), (QStringList{"requestData.", "requestData"}));
}

TEST(WebNotificationScript, EscapesNameAndObjectForSingleQuotedLiterals)
{
    EXPECT_EQ(webNotificationScript(QStringLiteral("listNeedsRefresh"), QVariant()),
              QStringLiteral("app.postNotification('listNeedsRefresh','{}');"));
    // The object is escaped twice, first as JSON and then for the quoted literal. The line break
    // becomes \n in the JSON and \\n in the script; the inner double quote becomes \" and then
    // \\\".
    const QString script = webNotificationScript(QStringLiteral("it's"), QVariantMap{{"text", "a'b\"c\nd"}});
    EXPECT_EQ(script, QStringLiteral("app.postNotification('it\\'s','{\\\"text\\\":\\\"a\\'b\\\\\\\"c\\\\nd\\\"}');"));
}

} // namespace
