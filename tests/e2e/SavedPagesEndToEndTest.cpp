// Pages with the shapes of real sites, saved together and downloaded, end to end: the real program, offscreen,
// signed in with the demo account of a loopback product server that this test runs itself. The devserver's
// corpus pages are added with one send; once the download pass is over, every row the list has loaded shows its
// offline mark and its page's title without a refresh; with the server gone, every one of them opens in the
// reader from its saved copy, and the saved states the list database holds are the same after opening them as
// before.
#include "E2ESession.h"
#include "support/Wait.h"

#include "devserver/DevServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using e2e::rowsOf;

// `value` as JSON text, to be read by a page script (as a literal of it).
QString jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

class SavedPages : public e2e::Session {
protected:
    QString screenshotFolder() const override { return QStringLiteral("saved-pages"); }
    QString startServer(QString* error) override
    {
        return e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
    }
    void TearDown() override
    {
        Session::TearDown();
        m_devserver.reset();
    }

    QString appDatabase() const { return m_home.filePath("app/Documents/marginote3.sqlite"); }
    // Rows of `columns` of the corpus pages' items in the list database, in id order.
    QStringList corpusItems(const QString& columns) const
    {
        return rowsOf(appDatabase(),
                      QStringLiteral("SELECT %1 FROM items WHERE given_url LIKE ? ORDER BY unique_id").arg(columns),
                      {m_devserver->baseUrl() + "/corpus/%"});
    }
    // Evaluates `script` in the front page; its value, or an empty one with a test failure.
    QJsonValue eval(const QString& script)
    {
        const std::optional<QJsonValue> value = m_driver.eval(script);
        EXPECT_TRUE(value.has_value()) << script.toStdString() << ": " << m_driver.error().toStdString();
        return value.value_or(QJsonValue());
    }

    std::unique_ptr<devserver::DevServer> m_devserver;
};

TEST_F(SavedPages, AddedInOneSendTheyShowTheirMarksAndOpenFromTheirSavedCopies)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    keepOnlyScreenshotsStartingWith("saved-pages");

    // The pages, saved from the list page at once: one change of the list, one send.
    const QStringList pages = m_devserver->corpusPageUrls();
    ASSERT_GE(pages.size(), 30);
    QJsonArray actions;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& url : pages)
        actions.append(QJsonObject{{"action", "add"}, {"url", url}, {"time", now}});
    const int itemsBefore = int(m_devserver->items("demo").size());
    const int sendsBefore = m_devserver->requestCount("send");
    eval(QStringLiteral("app.call('requestData.actions', {data: {actions: %1}})")
             .arg(jsonText(QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact)))));
    ASSERT_TRUE(e2e::waitUntil([&] { return m_devserver->items("demo").size() >= itemsBefore + pages.size(); }, 60000));
    EXPECT_EQ(m_devserver->requestCount("send"), sendsBefore + 1) << "the pages went with one send";

    // A pull to refresh syncs, and the download pass that follows the sync saves the pages: a view of every page
    // done with.
    const int getsBefore = m_devserver->requestCount("get");
    ASSERT_TRUE(m_driver.swipe(160, 240, 160, 470)) << m_driver.error().toStdString();
    ASSERT_TRUE(e2e::waitUntil([&] { return m_devserver->requestCount("get") > getsBefore; }, 60000)) << "no sync";
    ASSERT_TRUE(e2e::waitUntil(
        [&] {
            const QStringList states = corpusItems("offline_web, offline_text");
            return states.size() == pages.size() && !states.contains("0|0");
        },
        300000))
        << corpusItems("given_url, offline_web, offline_text").join(", ").toStdString();
    QJsonObject titles; // unique id -> the title the list database holds
    for (const QString& row : corpusItems("unique_id, offline_web, offline_text, title, given_url")) {
        const QStringList columns = row.split('|');
        EXPECT_TRUE(columns.value(1) == "1" || columns.value(2) == "1") << "saved in neither view: " << row.toStdString();
        EXPECT_FALSE(columns.value(3).isEmpty() || columns.value(3) == columns.value(4)) << "no title: " << row.toStdString();
        titles.insert(columns.value(0), columns.value(3));
    }

    // Without a refresh, every row loaded shows its mark and its page's title (the pages, the newest, fill the
    // first rows).
    const QString rowsInStep = QStringLiteral(
        "(function (titles) { var rows = Array.from(document.querySelectorAll('#rows .row'));"
        " return rows.length >= 25 && rows.every(function (r) {"
        " return r.querySelector('.title').textContent === titles[r.dataset.key] && !!r.querySelector('.offline-ok'); });"
        " })(%1)").arg(jsonText(titles));
    EXPECT_TRUE(m_driver.waitForScript(rowsInStep, 20000))
        << eval("JSON.stringify(Array.from(document.querySelectorAll('#rows .row')).map(function (r) {"
                " return r.dataset.key + ' ' + r.querySelector('.title').textContent"
                " + (r.querySelector('.offline-ok') ? ' (saved)' : ''); }))")
               .toString()
               .toStdString();
    ASSERT_TRUE(m_driver.screenshot(m_shots + "/saved-pages-list.png"));

    // The server goes: every page opens from its saved copy, its rows loaded by scrolling down the list.
    const QStringList before = corpusItems("unique_id, offline_web, offline_text");
    m_devserver->stop();
    for (auto it = titles.begin(); it != titles.end(); ++it) {
        const QString row = QStringLiteral("#rows .row[data-key=\"%1\"]").arg(it.key());
        ASSERT_TRUE(m_driver.waitForScript(QStringLiteral("!!document.querySelector('%1') ||"
                                                          " (window.scrollTo(0, document.body.scrollHeight), false)")
                                               .arg(row)))
            << it.key().toStdString() << " has no row";
        eval(QStringLiteral("document.querySelector('%1').scrollIntoView({block: 'center'})").arg(row));
        ASSERT_TRUE(m_driver.tapPageElement(row + " .title")) << m_driver.error().toStdString();
        ASSERT_TRUE(m_driver.waitForLabel("Return to List")) << m_driver.error().toStdString();
        // The saved article view or web view: the page's own heading in it, which the error pages lack.
        EXPECT_TRUE(m_driver.waitForScript(
            QStringLiteral("!!document.body && document.body.textContent.indexOf(%1) >= 0").arg(jsonText(it.value())), 20000))
            << it.value().toString().toStdString() << ": " << eval("location.href").toString().toStdString() << " "
            << eval("document.body ? document.body.textContent.slice(0, 300) : ''").toString().toStdString();
        ASSERT_TRUE(m_driver.tapLabel("Return to List")) << m_driver.error().toStdString();
        ASSERT_TRUE(m_driver.waitForScript("location.pathname.endsWith('/mobile.html')")) << m_driver.error().toStdString();
    }
    EXPECT_EQ(corpusItems("unique_id, offline_web, offline_text"), before) << "opening them changed no saved state";
}

} // namespace
