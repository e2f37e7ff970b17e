// The article goes to the document the engine commits for a load's template, and to a second one should the
// engine commit that template again within the same load (it gave the load up for a navigation of the page
// being left, was given the load again, and went on with both): the second document starts without the
// article, even when the first one's word that it was laid out had ended the load already.
#include "ReaderTestSupport.h"

#include "platform/web/RecordedWebPage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using readertest::ReaderScreen;
using readertest::savedItem;
using readertest::writeFile;

int articleHandOvers(const ui::RecordedWebPage& page, const QString& text)
{
    const QStringList& scripts = page.evaluations();
    return int(std::count_if(scripts.begin(), scripts.end(), [&](const QString& script) {
        return script.contains(QLatin1String("article.loadMarkup")) && script.contains(text);
    }));
}

class ReaderTemplateDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::RecordedWebPage::install();
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    }
    void TearDown() override { ui::RecordedWebPage::uninstall(); }
};

TEST_F(ReaderTemplateDocument, ASecondDocumentOfTheTemplateGetsTheArticleAgain)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(writeFile(AssetManager::generalManager()->pathForText(401), "<p>The story.</p>"));
    const ItemPtr item = savedItem(401, 3401, QStringLiteral("https://example.org/story"), true, false);
    ASSERT_TRUE(reader->webView());
    ui::RecordedWebPage& page = ui::RecordedWebPage::of(*reader->webView());
    page.setAutoFinishLoads(false);

    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 1));
    ASSERT_TRUE(test::waitUntil([&] { return page.isLoadOpen() && page.url().fileName().startsWith("article"); }));
    page.commitLoad();
    ASSERT_TRUE(test::waitUntil([&] { return articleHandOvers(page, "The story.") == 1; }));
    page.navigate(QUrl(QStringLiteral("ismgn:READY")), ui::WebViewNavigationType::Other); // the template says it is laid out
    ASSERT_TRUE(screen.waitShown(1, 401));

    page.commitLoadAgain();
    EXPECT_TRUE(test::waitUntil([&] { return articleHandOvers(page, "The story.") == 2; }))
        << "the template's second document was left without the article";
    page.finishLoad();
    test::runEventsFor(50);
    EXPECT_EQ(articleHandOvers(page, "The story."), 2) << "the article went to the page more often than a template document came";
}

} // namespace
