// Which document the reader takes template commands from, in the real engine: the template document of the
// current load once it committed, nothing else, whether a command comes as a navigation or as a message posted
// to the web view. A saved page that keeps sending commands while the reader switches from it to the article
// opens nothing (it holds the frame until the template commits); the commands of the template of an earlier load
// (its "ready" above all) do not end the next load, whose article then shows.
#include "ReaderTestSupport.h"

#include "platform/services/UrlOpener.h"

#include <gtest/gtest.h>

namespace {

using readertest::ReaderScreen;
using readertest::savedItem;
using readertest::writeFile;

// How a page sends a command: the script defining `send(address)`.
struct Channel {
    const char* name;
    const char* send;
};
const Channel kChannels[] = {
    {"navigation", "function send(u) { location.href = u; }"},
    {"message", "function send(u) { document.dispatchEvent(new CustomEvent('stw-message', { detail: u, cancelable: true })); }"},
};

class ReaderCommandTrust : public ::testing::TestWithParam<Channel> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override { UrlOpener::setDesktopOpener(nullptr); }

    // An item with its article and its saved page written to the offline store.
    static ItemPtr saved(qint64 uniqueId, const QByteArray& article, const QByteArray& page)
    {
        AssetManager* store = AssetManager::generalManager();
        EXPECT_TRUE(writeFile(store->pathForText(uniqueId), article));
        EXPECT_TRUE(writeFile(store->pathForWeb(uniqueId, "text/html"), page));
        return savedItem(uniqueId, 3000 + uniqueId, "https://example.org/story-" + QString::number(uniqueId), true, true);
    }

    QStringList opened; // what the reader handed to the desktop
};

// The saved page sends "open in the browser" as fast as it can from the moment the switch begins: none of it is
// the template's, so nothing opens, and the article shows each time.
TEST_P(ReaderCommandTrust, ASavedPagesCommandsWhileTheArticleLoadsOpenNothing)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    const ItemPtr item = saved(301, "<p>The article of the story.</p>",
                               QByteArray("<html><head><title>Saved</title></head><body><p>The saved page.</p><script>(function () { ") + GetParam().send + " var n = 0; function go() { send('ismgn:FORCEBROWSER|_stw_|https://elsewhere.example/' + n); n += 1; if (n < 150) setTimeout(go, 1); } new MutationObserver(function () { if (n === 0 && document.body.style.display === 'none') go(); }).observe(document.body, { attributes: true, attributeFilter: ['style'] }); })();</script></body></html>");
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 2));
    ASSERT_TRUE(screen.waitShown(2, 301));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);

        reader->actions().switchToArticleView();
        ASSERT_TRUE(screen.waitShown(1, 301)) << "the article did not show; " << opened.size() << " opened";
        ASSERT_TRUE(test::waitUntil([&] { return screen.js("document.body.textContent").contains("The article of the story."); }));
        reader->actions().switchToWebView();
        ASSERT_TRUE(screen.waitShown(2, 301));
        ASSERT_TRUE(test::waitUntil([&] { return screen.js("document.body.textContent").contains("The saved page."); }));
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.size() << " opened, the first " << opened.value(0).toStdString();
}

// The article's template keeps saying "ready" until the next item's load replaces it: that load still waits for
// its own template's word, so its article is laid out and shows. (The engine lets a frame navigate at most about
// 200 times in 10 s, the new template's own word included: the old one stops at 100.)
TEST_P(ReaderCommandTrust, AReadyOfAnEarlierLoadDoesNotEndTheNextOne)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    const QByteArray page = "<html><body><p>Saved.</p></body></html>";
    ASSERT_TRUE(reader->showWithItem(saved(311, "<p>First story.</p>", page), false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, 311));
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("document.body.textContent").contains("First story."); }));

    screen.js(QStringLiteral("(function () { %1 var n = 0; (function go() { send('ismgn:READY'); if (++n < 100) setTimeout(go, 2); })(); })(); 'ok'")
                  .arg(QString::fromUtf8(GetParam().send)));
    ASSERT_TRUE(reader->showWithItem(saved(312, "<p>Second story.</p>", page), false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, 312));
    EXPECT_TRUE(test::waitUntil([&] { return screen.js("document.body.textContent").contains("Second story."); }))
        << "the next article stayed blank";
}

INSTANTIATE_TEST_SUITE_P(Channels, ReaderCommandTrust, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
