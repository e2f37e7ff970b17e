#pragma once
// The reader on the offscreen screen: a shown application window whose root is a navigation controller (the
// application delegate answers it, as the shell will), the reader pushed on it by its own entry point, and
// waits on the reader's load state. The web view is the real engine.
#include "reader/Reader.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderHeader.h"
#include "reader/ReaderHistory.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderMedia.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderVideoOverlay.h"
#include "reader/ReaderWebView.h"
#include "reader/Scrollbar.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/GetItemOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "offline/AssetManager.h"
#include "platform/app/Application.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/ErrorView.h"
#include "screens/MGNNavigationController.h"
#include "screens/VorodIvevor.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace readertest {

class ShellDelegate : public HeadlessAppDelegate {
public:
    MGNNavigationController* navigationController() override { return nav.get(); }
    std::shared_ptr<MGNNavigationController> nav;
};

class ReaderScreen {
public:
    explicit ReaderScreen(bool tablet)
    {
        ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 1);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(true);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        window = std::make_shared<VorodIvevor>();
        root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<MGNNavigationController>();
        nav->setNavigationBarHidden(true, false);
        nav->pushViewController(root, false);
        shell = std::make_shared<ShellDelegate>();
        shell->nav = nav;
        AppDelegateServices::setShared(shell);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
    }
    ~ReaderScreen()
    {
        if (Reader::mainReaderExists()) {
            auto reader = Reader::mainReader();
            if (auto page = reader->errorView())
                page->removeFromSuperview();
        }
        // The shared reader leaves with the test (nothing of it may outlive the application object).
        if (Reader::mainReaderExists()) {
            if (Reader::mainReader()->inModal())
                Reader::mainReader()->closeModal();
        }
        nav->popToRootViewControllerAnimated(false);
        if (Reader::mainReaderExists()) {
            auto reader = Reader::mainReader();
            if (reader->parentViewController() && reader->parentViewController() != nav.get())
                reader->removeFromParentViewController(); // the modal's own navigation controller
        }
        Reader::releaseIfNotInUse();
        window->setHidden(true);
        AppDelegateServices::setShared(nullptr);
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
        ui::Animations::setCompletesImmediately(false);
    }

    std::shared_ptr<Reader> reader() { return Reader::mainReader(); }

    // Waits until the reader has shown `viewType` for the item with `uniqueId` (0: any item).
    bool waitShown(int viewType, qint64 uniqueId = 0, int ms = 30000)
    {
        return test::waitUntil([&] {
            auto r = reader();
            return r->loaded() && !r->errorView() && r->viewTypeLoaded() == viewType &&
                   (uniqueId == 0 || (r->itemLoaded() && r->itemLoaded()->uniqueId() == uniqueId));
        }, ms);
    }

    // The shown error page's title, once it has one.
    QString errorTitle(int ms = 15000)
    {
        QString title;
        test::waitUntil([&] {
            auto page = std::dynamic_pointer_cast<ErrorView>(reader()->errorView());
            if (!page || !page->loaded())
                return false;
            title = page->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.getElementById('title').textContent"));
            return !title.isEmpty();
        }, ms);
        return title;
    }

    QString js(const QString& script) { return reader()->webView()->stringByEvaluatingJavaScriptFromString(script); }

    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<MGNNavigationController> nav;
    std::shared_ptr<ShellDelegate> shell;
};

// A list host standing in for the application's: it counts its appearances.
class ListBehind : public ui::ViewController, public WebAppHostServices {
public:
    void viewWillAppear(bool animated) override
    {
        ui::ViewController::viewWillAppear(animated);
        ++willAppear;
    }
    void viewDidAppear(bool animated) override
    {
        ui::ViewController::viewDidAppear(animated);
        ++didAppear;
    }
    void postNotification(const QString&, const QVariant&) override {}
    QVariantMap itemsToWatch() const override { return {}; }
    QList<PageCallback>& reappearCallbacks() override { return callbacks; }
    void setPostReadyFunction(PageCallback) override {}
    bool isPageReady() const override { return true; }
    QString notificationName() const override { return QStringLiteral("list"); }
    QString fileName() const override { return QStringLiteral("mobile.html"); }
    void evaluateJavaScript(const QString&) override {}
    void handleToolbarItem(const QVariantMap&, const QString&) override {}
    QList<PageCallback> callbacks;
    int willAppear = 0, didAppear = 0;
};

// The item of the list database with `arguments` ("unique_id", "item_id" or "url").
inline ItemPtr readItem(const QVariantMap& arguments)
{
    auto operation = std::make_shared<GetItemOperation>();
    operation->setArguments(arguments);
    DataOperationQueue::mainQueue()->addOperation(operation);
    operation->waitUntilFinished();
    test::waitUntil([] { return false; }, 10); // lets the operation's report reach the main thread
    return operation->response().value(QStringLiteral("item")).value<ItemPtr>();
}

// Runs statements on the database queue, then answers the first column of `select` (empty without one).
class TestSql : public DataOperation {
public:
    QStringList statements;
    QString select;
    QVariantList arguments;
    QString answer;
    bool operation() override
    {
        for (const QString& statement : statements)
            addQuery(statement, arguments);
        if (!select.isEmpty())
            answer = getQueryValue(select, arguments).value_or(QString());
        return true;
    }
};

inline QString runSql(const QStringList& statements, const QString& select = {}, const QVariantList& arguments = {})
{
    auto op = std::make_shared<TestSql>();
    op->statements = statements;
    op->select = select;
    op->arguments = arguments;
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    return op->answer;
}

inline bool databaseIdle()
{
    return DataOperationQueue::mainQueue()->operationCount() == 0;
}

// The queued actions named `name`, as their stored texts (one a line), and how many there are.
inline QString queuedActionTexts(const QString& name)
{
    return runSql({}, "SELECT group_concat(action, char(10)) FROM action_queue WHERE action LIKE ?",
                  {QStringLiteral("%\"action\":\"") + name + QStringLiteral("\"%")});
}

inline int queuedActions(const QString& name)
{
    return runSql({}, "SELECT COUNT(*) FROM action_queue WHERE action LIKE ?",
                  {QStringLiteral("%\"action\":\"") + name + QStringLiteral("\"%")})
        .toInt();
}

// A JavaScript string literal of a text (as JSON).
inline QString literalFor(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An item of the list with downloaded views, made here (no database row).
inline ItemPtr savedItem(qint64 uniqueId, qint64 itemId, const QString& url, bool text, bool web)
{
    auto item = std::make_shared<Item>();
    item->setUniqueId(uniqueId);
    item->setItemId(itemId);
    item->setGivenURL(Url(url));
    item->setUrl(Url(url));
    item->setStatus(0);
    item->setIsArticle(1);
    item->setIsVideo(0);
    item->setOfflineText(text ? 1 : 0);
    item->setOfflineWeb(web ? 1 : 0);
    item->setMimeType(QStringLiteral("text/html"));
    return item;
}

// A reader fixture's text ("long.html"...).
inline QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(STW_READER_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves `text` as the article (and as the saved web page) of an item made here and opens it in `view`; true
// once it shows.
inline bool openSavedArticle(ReaderScreen& screen, qint64 uniqueId, const QByteArray& text, int view = 1)
{
    AssetManager* store = AssetManager::generalManager();
    if (!writeFile(store->pathForText(uniqueId), text) ||
        !writeFile(store->pathForWeb(uniqueId, "text/html"),
                   "<html><head><title>Saved</title></head><body>" + text + "</body></html>"))
        return false;
    auto item = savedItem(uniqueId, 2000 + uniqueId, "https://railjournal.example/night-" + QString::number(uniqueId),
                          true, true);
    return screen.reader()->showWithItem(item, false, std::nullopt, view) && screen.waitShown(view, uniqueId);
}

// The article page's own report of its styles, paging and page.
inline QVariantMap articleState(ReaderScreen& screen)
{
    return QJsonDocument::fromJson(screen.js("article.state()").toUtf8()).toVariant().toMap();
}

// A fresh list database and the reading styles a phone starts with (serif, 15, justified, light).
class ReaderArticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        setDefault("fontSize", 15);
        setDefault("fontType", 1);
        setDefault("textAlign", 0);
        setDefault("textStyle", 0);
    }
    void TearDown() override { setDefault("textStyle", 0); }
};

// The phone's own status bar is drawn by the system over the screen (the kit's screen leaves it out): a picture
// of the screen shows it where a person sees it.
inline QImage withStatusBar(QImage picture)
{
    const ui::Rect bar = ui::Application::sharedApplication().statusBarFrame();
    if (bar.isEmpty())
        return picture;
    QPainter p(&picture);
    const double scale = ui::Screen::main().scale();
    const QRectF strip(0, 0, bar.width() * scale, bar.height() * scale);
    p.fillRect(strip, Qt::black);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(int(12 * scale));
    font.setBold(true);
    p.setFont(font);
    p.drawText(strip, Qt::AlignCenter, QStringLiteral("9:41"));
    return picture;
}

} // namespace readertest
