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
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
