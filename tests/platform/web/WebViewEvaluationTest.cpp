// A synchronous evaluation made while the main loop delivers one of its posted events (the host answers a page's
// boot signal on a next-turn call) gets the page's answer, when the engine's own work is queued behind that
// event. The engine runs its main-thread work from one posted event at a time and posts no second one while one
// waits; the page here answers through such an engine.
#include "platform/foundation/MainQueue.h"
#include "platform/web/RecordedWebPage.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <optional>
#include <utility>

using namespace ui;

namespace {

// The engine's main-thread work: tasks run from one posted event; a task added while that event waits joins it.
class EngineWork : public QObject {
public:
    void add(std::function<void()> task)
    {
        m_tasks.push_back(std::move(task));
        if (m_posted)
            return;
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_posted = false;
        for (auto& task : std::exchange(m_tasks, {}))
            task();
        return true;
    }

private:
    std::vector<std::function<void()>> m_tasks;
    bool m_posted = false;
};

// A page that answers scripts as the recorded fake does, through the engine's work.
class PageBehindEngineWork : public RecordedWebPage {
public:
    explicit PageBehindEngineWork(EngineWork& work) : m_work(work) {}
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        m_work.add([this, script, done = std::move(done)]() mutable { RecordedWebPage::runScript(script, std::move(done)); });
    }

private:
    EngineWork& m_work;
};

class EvaluationInsideAPostedEvent : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebView::setBackendFactory([this] {
            auto page = std::make_unique<PageBehindEngineWork>(work);
            page->answer(QStringLiteral("app.setup({})"), QStringLiteral("ok"));
            return page;
        });
        web = std::make_shared<WebView>(Rect(0, 0, 768, 1024)); // in no window, as a held screen's page
    }
    void TearDown() override
    {
        web.reset();
        WebView::setBackendFactory({});
    }

    EngineWork work;
    std::shared_ptr<WebView> web;
};

TEST_F(EvaluationInsideAPostedEvent, GetsThePagesAnswerWithTheEnginesWorkQueuedBehindIt)
{
    // One main loop, as the application's: nothing else wakes it (a test's polling loop would, and hide the
    // fault).
    QEventLoop main;
    std::optional<QString> answer;
    nextTurn([&] { // as the host answers a page's boot signal
        answer = web->stringByEvaluatingJavaScriptFromString(QStringLiteral("app.setup({})"));
        main.quit();
    });
    work.add([] {}); // the engine's work posted behind the evaluation's turn; the page's answer joins it
    QTimer::singleShot(30000, &main, &QEventLoop::quit);
    main.exec();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("ok")) << "the evaluation ran into its bound";
}

} // namespace
