// The main of every test program: a Qt application on the offscreen platform, with the application home
// (Documents, support, caches, defaults, keychain file) in a temporary folder owned by this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef STW_TEST_GUI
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

    ::testing::InitGoogleMock(&argc, argv);
    SanitizedApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
