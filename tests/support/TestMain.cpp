// The main of every test program: a Qt application on the offscreen platform, with the application home
// (Documents, support, caches, defaults, keychain file) in a temporary folder owned by this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef STW_TEST_GUI
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
#include <QThread>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {

// Qt's network thread (one per network access manager) runs Qt's code only, and Qt is not built with
// ThreadSanitizer: the locks with which it hands requests, replies and signal connections between that thread
// and ours are invisible to the sanitizer, so the memory they hand over looks unordered. The sanitizer stops
// looking at that thread's own accesses when it delivers its first event, until the thread's last moment (a
// thread may not end ignored); every access of our threads, in our code or in Qt's on their behalf (QString's
// append, QHash's insert), is still checked.
struct UnwatchedThread {
    UnwatchedThread() { __tsan_ignore_thread_begin(); }
    ~UnwatchedThread() { __tsan_ignore_thread_end(); }
};

class SanitizedApplication : public TestApplication {
public:
    using TestApplication::TestApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        thread_local const bool qtNetworkThread =
            QThread::currentThread()->objectName() == QLatin1String("QNetworkAccessManager thread");
        if (qtNetworkThread) {
            thread_local UnwatchedThread unwatched;
        }
        return TestApplication::notify(receiver, event);
    }
};

} // namespace
#else
using SanitizedApplication = TestApplication;
#endif

namespace {

// CTest runs a whole suite in one process and gives it the time of all its tests; this keeps each test to its own
// limit: when one runs longer than STW_TEST_TIMEOUT seconds, the process says which and ends. A thread of its own
// watches, so a main thread that never returns is caught too.
class TestDeadline : public ::testing::EmptyTestEventListener {
public:
    explicit TestDeadline(int seconds) : seconds_(seconds), watcher_([this] { watch(); }) {}

    ~TestDeadline() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard lock(mutex_);
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = Clock::now() + std::chrono::seconds(seconds_);
        running_ = true;
        changed_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!running_) {
                changed_.wait(lock);
            } else if (Clock::now() < deadline_) {
                changed_.wait_until(lock, deadline_);
            } else {
                std::fprintf(stderr, "\n%s ran longer than its %d s\n", name_.c_str(), seconds_);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const int seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    Clock::time_point deadline_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread watcher_;
};

#ifdef STW_TEST_GUI
// The tests of a suite run one after another in one process. Each test puts back what it changed; what every
// screen test shares goes back here after each test to what the process started with, as a process of its own
// would have it: the device (a test that turns it to a tablet leaves the next one a phone), the status bar (a
// reader left in full screen hides it) and the user defaults (settings a test stored, marks such as "the list
// was fetched" or "the what's-new page was seen").
class SharedStateReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        ui::Device::configure(m_kind, m_scale);
        ui::Screen::main().setStatusBarHidden(m_statusBarHidden);
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        QStringList added = defaults.dictionaryRepresentation().keys();
        added.removeIf([this](const QString& key) { return m_defaults.contains(key); });
        defaults.update(m_defaults, added);
    }

private:
    const ui::Device::Kind m_kind = ui::Device::current().kind();
    const double m_scale = ui::Device::current().scale();
    const bool m_statusBarHidden = ui::Screen::main().isStatusBarHidden();
    const QVariantMap m_defaults = UserDefaults::standardUserDefaults().dictionaryRepresentation();
};
#endif

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/stw-test-XXXXXX");
    if (!home.isValid()) {
        fprintf(stderr, "cannot make a temporary application home\n");
        return 2;
    }
    qputenv("STW_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("STW_KEYCHAIN", "file");      // never a developer's real keychain
    qputenv("STW_REACHABILITY", "wifi");  // connectivity does not depend on the machine
    // Nor do the other applications a test sees (each test's scheme registry says which are there): the desktop's
    // handlers are never asked, which would also cost a dozen shell scripts per program start.
    qputenv("STW_URL_DESKTOP_QUERY", "0");
    // Never a developer's desktop session: its notifications and its dock. A test that needs a session bus
    // starts a private one (test::handedToChildOnPrivateBus).
    if (qEnvironmentVariableIsEmpty("STW_TEST_PRIVATE_BUS"))
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    ::testing::InitGoogleMock(&argc, argv);
    SanitizedApplication app(argc, argv);

    // GoogleTest owns the listeners: they live until the process ends, by a return from main or by exit().
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
#ifdef STW_TEST_GUI
    listeners.Append(new SharedStateReset);
#endif
    if (const int seconds = qEnvironmentVariableIntValue("STW_TEST_TIMEOUT"); seconds > 0)
        listeners.Append(new TestDeadline(seconds));
    return RUN_ALL_TESTS();
}
