#pragma once
// Shared pieces of the list web-app host's tests: a web-app folder made for the test (the fixture pages next
// to the shipped bridge script and jQuery) installed as the app cache's folder, a window with a navigation
// stack, hosts made on it, and the page's recorded answers.
#include "screens/ScreenFixtures.h"
#include "support/Wait.h"
#include "webapp/MGNAppController.h"

#include "offline/AppCache.h"
#include "platform/ui/Screen.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace webapptest {

// The shipped web-app folder (staged in the build tree).
inline QString shippedFolder()
{
    return QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache");
}

// A page script that keeps the web view from taking the page's messages, as a web view without them would: the
// page's commands then go by the signal and the host's drain.
inline constexpr char kWithoutMessages[] =
    "window.addEventListener('stw-message', function (e) { e.stopImmediatePropagation(); }, true);";

class PagesFolder {
public:
    // The fixture page under each of `names`, and the shipped js/ folder.
    explicit PagesFolder(const QStringList& names = {QStringLiteral("fixture.html"), QStringLiteral("second.html"),
                                                           QStringLiteral("login.html"), QStringLiteral("splash-tablet.html")})
    {
        const QString source = QStringLiteral(STW_TEST_SOURCE_DIR "/webapp/pages/fixture.html");
        for (const QString& name : names)
            QFile::copy(source, m_dir.filePath(name));
        QDir().mkpath(m_dir.filePath(QStringLiteral("js")));
        for (const char* file : {"app.js", "jquery.min.js"})
            QFile::copy(shippedFolder() + QStringLiteral("/js/") + QLatin1String(file),
                        m_dir.filePath(QStringLiteral("js/") + QLatin1String(file)));
        QDir().mkpath(m_dir.filePath(QStringLiteral("config/toolbars")));
        const QDir toolbars(shippedFolder() + QStringLiteral("/config/toolbars"));
        for (const QString& file : toolbars.entryList(QDir::Files))
            QFile::copy(toolbars.filePath(file), m_dir.filePath(QStringLiteral("config/toolbars/") + file));
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(m_dir.path() + QLatin1Char('/')));
    }
    ~PagesFolder() { AppCache::mainCache()->setBaseURL(Url()); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

class HostTest : public ::testing::Test {
protected:
    // The engine draws (and measures its pages) only for a shown screen.
    explicit HostTest(ui::Device::Kind kind = ui::Device::Kind::Phone) : window(kind) { ui::Screen::main().widget()->show(); }

    // A host for `file`, its load started.
    std::shared_ptr<MGNAppController> makeHost(const QString& file, const QVariantMap& options = {})
    {
        auto host = MGNViewController::make<MGNAppController>();
        host->setPageOptions(options);
        host->loadFileNamed(file);
        return host;
    }
    // A host shown as the root of the window's stack, its page booted and ready.
    std::shared_ptr<MGNAppController> showHost(const QString& file, const QVariantMap& options = {})
    {
        auto host = makeHost(file, options);
        window.nav->pushViewController(host, false);
        EXPECT_TRUE(test::waitUntil([&] { return host->pageReady(); }, 30000)) << file.toStdString();
        return host;
    }
    static QString js(MGNAppController& host, const QString& script)
    {
        return host.stringByEvaluatingJavaScriptFromString(script);
    }
    // The argument lists the page's callbacks recorded under `tag`, as JSON.
    static QString answers(MGNAppController& host, const QString& tag)
    {
        return js(host, QStringLiteral("answersFor(%1)").arg(jsonString(tag)));
    }
    static QVariantList answerList(MGNAppController& host, const QString& tag)
    {
        return jsonValue(answers(host, tag).toUtf8()).toList();
    }
    static bool waitForAnswer(MGNAppController& host, const QString& tag, int count = 1, int ms = 20000)
    {
        return test::waitUntil([&] { return answerList(host, tag).size() >= count; }, ms);
    }

    PagesFolder pages;
    screens_test::WindowFixture window;
};

} // namespace webapptest
