#pragma once
// Shared pieces of the sharing tests: a clock the tests move by hand, a configurable sharer registered by
// name, the recorded outcomes, alerts and forms, a window to present from, and a log recorder.
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNNavigationController.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthView.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/core/RLYSharer.h"
#include "support/LogRecorder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <functional>

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <thread>

namespace sharing_test {

// Time moves only when a test says so; delayed calls run in the order they fall due.
class FakeClock : public RLYClock {
public:
    double now() override { return now_; }
    void after(double seconds, Task fn) override
    {
        calls_.insert({{now_ + std::max(0.0, seconds), next_++}, std::move(fn)});
    }
    // Moves to now + seconds, running each call when its time comes (calls they add included).
    void advance(double seconds)
    {
        const double target = now_ + seconds;
        while (!calls_.empty() && calls_.begin()->first.first <= target + 1e-9) {
            auto it = calls_.begin();
            now_ = std::max(now_, it->first.first);
            Task fn = std::move(it->second);
            calls_.erase(it);
            fn();
        }
        now_ = target;
    }
    std::size_t pending() const { return calls_.size(); }

private:
    double now_ = 1000;
    long next_ = 0;
    std::map<std::pair<double, long>, Task> calls_;
};

// A sharer whose class values and `send` the test sets. `send` answers `sendAnswer`; an answer of true leaves
// the share in flight until the test reports an outcome.
struct TestSharerConfig {
    bool shorten = false;
    bool autoShare = false;
    bool requiresAuth = false;
    bool canShareOffline = true;
    bool needsInternet = true;
    bool sendAnswer = true;
    bool withForm = true;
    bool networkGoesWhenAskedForSignIn = false; // the network drops between a replay's start and its send
};

class TestSharer : public RLYSharer {
public:
    static inline TestSharerConfig config;
    static inline std::vector<TestSharer*> sent; // sharers whose `send` ran, in order (main thread)
    static inline std::vector<double> shareTimes;
    // "send <n>" and "stop <n>" (n: the sharer's place in `sent`), in the order they happened.
    static inline QStringList calls;

    QString sharerTitle() const override { return QStringLiteral("Test Service"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareFile() const override { return true; }
    bool shareRequiresInternetConnection() const override { return config.needsInternet; }
    bool canShareOffline() const override { return config.canShareOffline; }
    bool requiresAuthentication() const override { return config.requiresAuth; }
    bool shouldAutoShare() const override { return config.autoShare; }
    bool shouldSTWShorten() const override { return config.shorten; }
    QList<RLYFormFieldSettings> shareFormFieldsForType(int type) const override
    {
        return config.withForm ? RLYSharer::shareFormFieldsForType(type) : QList<RLYFormFieldSettings>();
    }
    void share() override
    {
        shareTimes.push_back(RLYClock::shared()->now());
        RLYSharer::share();
    }
    bool isAuthorized() override
    {
        if (config.networkGoesWhenAskedForSignIn)
            Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
        return RLYSharer::isAuthorized();
    }
    bool send() override
    {
        if (!validateItem())
            return false;
        sent.push_back(this);
        calls << QStringLiteral("send %1").arg(sent.size() - 1);
        return config.sendAnswer;
    }
    void stopSending() override
    {
        const auto at = std::find(sent.begin(), sent.end(), this);
        calls << QStringLiteral("stop %1").arg(at == sent.end() ? -1 : int(at - sent.begin()));
        RLYSharer::stopSending();
    }
    using RLYSharer::setSending;
};

// A form screen as the sharing screens make them: it reports its departure to the sharing helper.
class TestForm : public ui::ViewController {
public:
    void viewDidDisappear(bool animated) override
    {
        ui::ViewController::viewDidDisappear(animated);
        RLY::viewWasDismissed(static_cast<const ui::ViewController*>(this));
    }
};

// Records every outcome notification: (name, sharer).
class OutcomeRecorder {
public:
    OutcomeRecorder()
    {
        for (const char* name : {kRLYSendDidStartNotification, kRLYSendDidFinishNotification,
                                 kRLYSendDidFailWithErrorNotification, kRLYSendDidCancelNotification})
            NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(name), nullptr,
                                                            [this](const Notification& n) {
                                                                events.push_back({n.name, n.object});
                                                            });
    }
    ~OutcomeRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    // The outcomes (start left out) of one sharer.
    QStringList outcomesOf(const void* sharer) const
    {
        QStringList out;
        for (const auto& [name, object] : events)
            if (object == sharer && name != QLatin1String(kRLYSendDidStartNotification))
                out << name;
        return out;
    }
    std::vector<std::pair<QString, const void*>> events;
};

// Lets go of the test's hold on `sharer` and waits until its share has ended and nothing holds the sharer any
// more; then gives every outcome reported for it (one, when all is well).
inline QStringList releaseAndAwaitOutcomes(std::shared_ptr<RLYSharer>& sharer, const OutcomeRecorder& outcomes)
{
    const void* id = sharer.get();
    std::weak_ptr<RLYSharer> weak = sharer;
    sharer.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !outcomes.outcomesOf(id).isEmpty(); }, 10000)) << "the share never ended";
    // Whatever still runs (a screen's departure, a request's end) adds no second outcome.
    EXPECT_TRUE(test::waitUntil([&] { return weak.expired(); }, 5000)) << "the ended share is still held";
    test::runEventsFor(20);
    return outcomes.outcomesOf(id);
}

using test::LogRecorder;

// The sign-in page `page` gives once it shows the provider's Allow button; null when it never did. `step` runs
// before each look (a test moving its clock on, say).
inline std::shared_ptr<RLYOAuthView> authorizationPageOnScreen(const std::function<std::shared_ptr<RLYOAuthView>()>& page,
                                                               const std::function<void()>& step = {},
                                                               int timeoutMs = 30000)
{
    std::shared_ptr<RLYOAuthView> shown;
    const bool found = test::waitUntil([&] {
        if (step)
            step();
        shown = page();
        return shown && shown->isViewLoaded() && shown->view()->window() && !shown->webView()->isLoading()
            && shown->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('allow') ? 'y' : ''") == "y";
    }, timeoutMs);
    return found ? shown : nullptr;
}

// The name of a case of a table over the two devices: "Phone" or "Tablet".
inline std::string deviceCaseName(const ::testing::TestParamInfo<ui::Device::Kind>& info)
{
    return info.param == ui::Device::Kind::Phone ? "Phone" : "Tablet";
}

// The fixture `Base` (a SharingTest) on the device of the case, at scale 1, with a window of its size; the
// device it found comes back afterwards.
template <class Base>
class OnDevice : public Base, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        kind = ui::Device::current().kind();
        scale = ui::Device::current().scale();
        ui::Device::configure(GetParam(), 1);
        this->showWindow();
        ui::Screen::main().widget()->show();
    }
    void TearDown() override
    {
        Base::TearDown();
        ui::Device::configure(kind, scale);
    }
    // "phone" or "tablet", for the reference images' names.
    QString device() const { return GetParam() == ui::Device::Kind::Phone ? "phone" : "tablet"; }

    ui::Device::Kind kind{};
    double scale = 1;
};

// Ends every running share cancelled (a test that is done with its shares on purpose).
inline void endRunningShares()
{
    for (const auto& sharer : RLYSharer::runningShares())
        if (!sharer->hasEnded())
            sharer->sendDidCancel();
    test::waitUntil([] { return RLYSharer::runningShares().empty(); }, 2000);
}

// A share still running when its test ends is one that never ends (the page that started it never hears
// back): it fails the test. It is ended afterwards, so the next test starts with no running share.
inline void expectNoShareLeftRunning()
{
    const auto allEnded = [] {
        for (const auto& sharer : RLYSharer::runningShares())
            if (!sharer->hasEnded())
                return false;
        return true;
    };
    if (!test::waitUntil(allEnded, 1000))
        for (const auto& sharer : RLYSharer::runningShares())
            if (!sharer->hasEnded())
                ADD_FAILURE() << "the share to " << sharer->sharerId().toStdString() << " never ended";
    endRunningShares();
}

// The common set-up: the fake clock, recorded alerts and forms, the test sharer registered as
// "RLYTestSharer", a shown window with a root navigation controller, animations that end at once.
class SharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>();
        RLYClock::setShared(clock);
        TestSharer::config = {};
        TestSharer::sent.clear();
        TestSharer::shareTimes.clear();
        TestSharer::calls.clear();
        RLYSharer::registerClass<TestSharer>(QStringLiteral("RLYTestSharer"));
        RLYSharer::setAlertPresenter([this](const QString& title, const QString& message, const QString&) {
            alerts << title + QStringLiteral(": ") + message;
        });
        RLYSharer::setFormFactory([this](const std::shared_ptr<RLYFormRequest>& request) {
            forms.push_back(request);
            auto form = std::make_shared<TestForm>();
            form->setTitle(request->title);
            return form;
        });
        RLYSharer::setOverlayHooks([this] { ++overlays; }, [this] { --overlays; });
        RLYSharer::setShortUrlService([this](const Url& url, const QString& service,
                                             std::function<void(const QVariant&)> reply) {
            shortUrlAsks << url.absoluteString() + QLatin1Char(' ') + service;
            shortUrlReply = std::move(reply);
        });
        headless = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(headless);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);

        ui::Animations::setCompletesImmediately(true);
        showWindow();
    }

    // A new shown window with a root navigation controller that sharing screens are presented from (after a
    // change of device, a window of the new size).
    void showWindow()
    {
        if (window)
            window->setHidden(true);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<MGNNavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        RLYHelper::currentHelper().resetForTesting();
        RLYHelper::setRootViewController(root);
    }

    void TearDown() override
    {
        expectNoShareLeftRunning();
        RLYHelper::currentHelper().resetForTesting();
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        RLYSharer::setAlertPresenter(nullptr);
        RLYSharer::setFormFactory(nullptr);
        RLYSharer::setOverlayHooks(nullptr, nullptr);
        RLYSharer::setShortUrlService(nullptr);
        STWSharedDelegate::setMainDelegate(nullptr);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        RLYOfflineQueue::removeQueue();
        RLYClock::setShared(nullptr);
    }

    static void setOnline(bool online)
    {
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(online ? ReachableViaWiFi : NotReachable);
    }

    // Cancels the form on screen as its Cancel button does: the form leaves, then its share hears of it.
    void cancelShownForm()
    {
        clock->advance(RLYHelper::kPendingDelay); // a form that waits to replace another comes on screen first
        settle();
        RLYHelper::currentHelper().hideCurrentViewController(false);
        forms.back()->cancel();
        clock->advance(RLYHelper::kPendingDelay); // a screen that leaves waits the helper's short delay
        settle();
    }

    // Runs the main queue's waiting work (replies hop to the main queue).
    static void settle() { test::runEventsFor(20); }

    // Takes a share just started past its short-URL step (answered with nothing) and the delay before `share`.
    void runPastShortUrl()
    {
        settle();
        if (shortUrlReply) {
            shortUrlReply(QVariant());
            settle();
        }
        clock->advance(RLYSharer::kShareDelay);
        settle();
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<HeadlessSharedDelegate> headless;
    QStringList alerts;
    std::vector<std::shared_ptr<RLYFormRequest>> forms;
    int overlays = 0;
    QStringList shortUrlAsks;
    std::function<void(const QVariant&)> shortUrlReply;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<MGNNavigationController> root;
};

} // namespace sharing_test
