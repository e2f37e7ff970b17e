// The article template on the real engine, driven as the reader drives it: READY once the text is laid out,
// the reading position kept on the same text through style changes and late images, positions that round-trip
// within a line, paging with its commands, taps that send the image, link and full-screen commands, errors, and
// an article file that tries to run script or forge the page's own elements.
#include "ReaderPageHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace readerpages;

namespace {

struct DeviceCase {
    const char* name;
    bool tablet;
};
const DeviceCase kDevices[] = {{"Phone", false}, {"Tablet", true}};

std::string deviceName(const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; }

class ArticlePage : public ::testing::TestWithParam<DeviceCase> {
protected:
    void SetUp() override { h = std::make_unique<Harness>(GetParam().tablet); }

    void scrollToShare(double share)
    {
        h->js(QStringLiteral("window.scrollTo(0, Math.round((document.documentElement.scrollHeight - innerHeight) * %1));")
                  .arg(share));
    }
    int topText() { return h->js(QStringLiteral("String(article.topTextIndex())")).toInt(); }
    // Where the line holding character `ch` of the article's text shows, from the view's top (CSS pixels).
    double lineTopOf(int ch)
    {
        return h->number(QStringLiteral(
            "(function (ch) { var w = document.createTreeWalker(document.getElementById('MGN_container'),"
            " NodeFilter.SHOW_TEXT, {acceptNode: function (t) { return t.parentNode.closest('.MGN_img, .MGN_video') ? 2 : 1; }}); var t; while ((t = w.nextNode())) { if (ch < t.data.length) {"
            " var r = document.createRange(); r.setStart(t, ch); r.setEnd(t, ch + 1);"
            " return r.getClientRects()[0].top; } ch -= t.data.length; } return 1e9; })(%1)").arg(ch));
    }
    // The text of the paragraph (or other block) that holds character `ch`.
    QString blockOf(int ch)
    {
        return h->js(QStringLiteral(
            "(function (ch) { var w = document.createTreeWalker(document.getElementById('MGN_container'),"
            " NodeFilter.SHOW_TEXT, {acceptNode: function (t) { return t.parentNode.closest('.MGN_img, .MGN_video') ? 2 : 1; }}); var t; while ((t = w.nextNode())) { if (ch < t.data.length)"
            " return t.parentNode.closest('p, li, h1, h2, h3, blockquote, pre, td, th, figcaption').textContent;"
            " ch -= t.data.length; } return ''; })(%1)").arg(ch));
    }
    // The template loaded with no article yet.
    bool loadTemplate()
    {
        return h->loadPage(GetParam().tablet ? QStringLiteral("article-mobile-tablet.html") : QStringLiteral("article-mobile.html"));
    }
    // The call that hands the template the long fixture's text, as the reader does (empty if it cannot be read).
    QString loadLongArticleCall()
    {
        QFile fixture(fixturePath(QStringLiteral("long.html")));
        if (!fixture.open(QIODevice::ReadOnly))
            return QString();
        return QStringLiteral("article.loadMarkup(%1, 15, 1, 0, 0, 1, %2);")
            .arg(literal(QString::fromUtf8(fixture.readAll())))
            .arg(GetParam().tablet ? 1 : 0);
    }
    double lineHeight() { return h->number(QStringLiteral("parseFloat(getComputedStyle(document.querySelector('#MGN_article p')).lineHeight)")); }

    std::unique_ptr<Harness> h;
    QTemporaryDir dir;
};

// ---- loading ---------------------------------------------------------------------------------------------------

TEST_P(ArticlePage, SaysReadyOnceWhenTheTextIsLaidOutAndShowsTheTitle)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    EXPECT_EQ(h->recorder->count(QStringLiteral("READY")), 1);
    EXPECT_TRUE(h->recorder->last(QStringLiteral("READY"))->args.isEmpty()); // no publisher message
    EXPECT_EQ(h->js(QStringLiteral("document.fonts.status")), QStringLiteral("loaded"));
    // The reader reads the title of an unsaved article through the page's jQuery, which comes once the article
    // has said it is ready (the article itself does not need it, and its first paint does not wait for it).
    ASSERT_TRUE(test::waitUntil([&] { return h->js(QStringLiteral("typeof $")) == QLatin1String("function"); }, 10000));
    EXPECT_EQ(h->js(QStringLiteral("$(\"#MGN_container #MGN_header h1\").text()")),
              QStringLiteral("The Quiet Return of the Night Train"));
    EXPECT_GT(h->number(QStringLiteral("document.documentElement.scrollHeight")), 4 * h->web->frame().height());

    h->js(QStringLiteral("article.newFontSize(22); article.newTextStyle(2); article.newFontType(0);"));
    h->loadImages(dir, {1, 2, 3});
    test::runEventsFor(300);
    EXPECT_EQ(h->recorder->count(QStringLiteral("READY")), 1);
    EXPECT_EQ(h->recorder->count(QStringLiteral("ERROR")), 0);
}

// The article says READY as soon as its text is laid out, with no animation frame in between: the reader's
// answers (the saved position, the media) are not held back a frame.
TEST_P(ArticlePage, SaysReadyWithoutWaitingForAFrame)
{
    const QString loadArticle = loadLongArticleCall();
    ASSERT_FALSE(loadArticle.isEmpty());
    ASSERT_TRUE(loadTemplate());
    // What the page had sent when the callbacks of the frame after the load ran.
    h->js(QStringLiteral("window.stwSentAtFrame = null; ") + loadArticle +
          QStringLiteral(" requestAnimationFrame(function () { window.stwSentAtFrame = article.sent.join(' '); }); 'ok'"));
    ASSERT_TRUE(test::waitUntil([&] { return h->js(QStringLiteral("String(window.stwSentAtFrame !== null)")) == QLatin1String("true"); }, 10000));
    EXPECT_TRUE(h->js(QStringLiteral("window.stwSentAtFrame")).contains(QLatin1String("ismgn:READY")));
    EXPECT_TRUE(h->waitFor(QStringLiteral("READY")));
}

// The reader hands the article over as soon as the template's document is in, which can be before the page's
// script has run: the start it leaves waiting is run by the script, once, as soon as it runs.
TEST_P(ArticlePage, RunsAStartHandedOverBeforeItsScriptRan)
{
    const QString loadArticle = loadLongArticleCall();
    ASSERT_FALSE(loadArticle.isEmpty());
    ASSERT_TRUE(loadTemplate());
    // As before the script ran: no `article` yet, and the reader's start waiting for it.
    h->js(QStringLiteral("window.article = undefined; window.stwStarts = 0;"
                         " window.articleStart = function () { ++window.stwStarts; ") + loadArticle +
          QStringLiteral(" }; 'ok'"));
    test::runEventsFor(100);
    EXPECT_EQ(h->recorder->count(QStringLiteral("READY")), 0);
    // The page's script runs and starts on the article.
    h->js(QStringLiteral("var s = document.createElement('script'); s.src = 'article/article.js'; document.body.appendChild(s); 'ok'"));
    ASSERT_TRUE(h->waitFor(QStringLiteral("READY")));
    EXPECT_EQ(h->js(QStringLiteral("String(window.stwStarts)")), QStringLiteral("1"));
    EXPECT_EQ(h->js(QStringLiteral("String(window.articleStart)")), QStringLiteral("null"));
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('#MGN_container #MGN_header h1').textContent")),
              QStringLiteral("The Quiet Return of the Night Train"));
    test::runEventsFor(100);
    EXPECT_EQ(h->recorder->count(QStringLiteral("READY")), 1);
}

TEST_P(ArticlePage, ReportsAnErrorForAMissingFileAndReadsAFoldersTextFile)
{
    ASSERT_FALSE(h->openArticle(dir.filePath(QStringLiteral("missing/text.html"))));
    EXPECT_EQ(h->recorder->count(QStringLiteral("ERROR")), 1);
    EXPECT_EQ(h->recorder->count(QStringLiteral("READY")), 0);

    // A live article's download is handed over as its folder.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("live"))));
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("short.html")), dir.filePath(QStringLiteral("live/text.html"))));
    h->recorder->commands.clear();
    ASSERT_TRUE(h->openArticle(dir.filePath(QStringLiteral("live"))));
    ASSERT_TRUE(test::waitUntil([&] { return h->js(QStringLiteral("typeof $")) == QLatin1String("function"); }, 10000));
    EXPECT_EQ(h->js(QStringLiteral("$(\"#MGN_container #MGN_header h1\").text()")), QStringLiteral("A Short Note on Sleepers"));
}

// ---- keeping the reading position --------------------------------------------------------------------------------

struct StyleChange {
    const char* name;
    const char* script;
};

class ArticleStyleChange : public ArticlePage {
public:
    static const StyleChange kChanges[];
};
const StyleChange ArticleStyleChange::kChanges[] = {
    {"Larger", "article.newFontSize(26)"},     {"Smaller", "article.newFontSize(9)"},
    {"Sans", "article.newFontType(0)"},         {"LeftAligned", "article.newTextAlign(1)"},
    {"FullScreen", "article.changedFullscreen(true)"}};

TEST_P(ArticleStyleChange, KeepsTheSameTextAtTheTop)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    for (const StyleChange& change : kChanges) {
        SCOPED_TRACE(change.name);
        scrollToShare(0.45);
        const int before = topText();
        ASSERT_GT(before, 0);
        const QString block = blockOf(before);
        const double scrollBefore = h->number(QStringLiteral("scrollY"));
        h->js(QString::fromLatin1(change.script));
        test::runEventsFor(200); // the web view's scroll model settles on the new offset
        const double line = lineHeight();
        // The line that was at the top is at the top again (within a line), in the same paragraph.
        const double top = lineTopOf(before);
        EXPECT_GT(top, -line - 1);
        EXPECT_LT(top, line + 1);
        const int after = topText();
        EXPECT_LE(after, before);
        EXPECT_EQ(blockOf(after), block);
        if (QByteArray(change.name).startsWith("Larger") || QByteArray(change.name).startsWith("Smaller")) {
            EXPECT_NE(h->number(QStringLiteral("scrollY")), scrollBefore); // the text did move under the view
        }
    }
}

TEST_P(ArticlePage, LateImagesKeepTheSameTextAtTheTop)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    scrollToShare(0.5);
    const int before = topText();
    const double topBefore = lineTopOf(before);
    const double scrollBefore = h->number(QStringLiteral("scrollY"));
    h->loadImages(dir, {1, 2});
    ASSERT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('.MGN_figure').length)")), QStringLiteral("2"));
    EXPECT_GT(h->number(QStringLiteral("scrollY")), scrollBefore + 100); // pictures arrived above the view
    EXPECT_NEAR(lineTopOf(before), topBefore, 2.0);
    EXPECT_EQ(topText(), before);
    // The web view's scroll model takes the page's new offset and does not move it back.
    test::runEventsFor(400);
    EXPECT_NEAR(lineTopOf(before), topBefore, 2.0);
}

TEST_P(ArticlePage, PositionsHaveSixFieldsAndRestoreWithinALine)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    // At the top the node index is 0, so the reader stores the top.
    QStringList top = h->js(QStringLiteral("article.saveScroll(); article.getPosition()")).split(QLatin1Char('|'));
    ASSERT_EQ(top.size(), 6);
    EXPECT_EQ(top[2], QStringLiteral("0"));
    EXPECT_EQ(top[3], QStringLiteral("0"));

    scrollToShare(0.62);
    const double y = h->number(QStringLiteral("scrollY"));
    const QStringList fields = h->js(QStringLiteral("article.saveScroll(); article.getPosition()")).split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 6);
    for (const QString& f : fields) {
        bool ok = false;
        f.toDouble(&ok);
        EXPECT_TRUE(ok) << f.toStdString();
    }
    EXPECT_GT(fields[0].toDouble(), fields[1].toDouble());
    EXPECT_EQ(fields[1].toDouble(), h->web->frame().height());
    EXPECT_NEAR(fields[2].toDouble(), y, 1.0);
    EXPECT_GT(fields[3].toInt(), 0);
    EXPECT_EQ(fields[5], QStringLiteral("1"));
    const double line = lineHeight();

    // A new load of the template (the next time the item opens), then the reader restores by node index.
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    ASSERT_NEAR(h->number(QStringLiteral("scrollY")), 0, 1);
    h->js(QStringLiteral("article.scrollToNodeIndex(1, %1, %2)").arg(fields[5], fields[3]));
    EXPECT_NEAR(h->number(QStringLiteral("scrollY")), y, line);
    // Node 0 goes to the top.
    h->js(QStringLiteral("article.scrollToNodeIndex(1, 1, 0)"));
    EXPECT_EQ(h->number(QStringLiteral("scrollY")), 0);
}

// ---- paging -----------------------------------------------------------------------------------------------------

TEST_P(ArticlePage, PagingTurnsPagesAndReportsPagination)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    scrollToShare(0.3);
    const int reading = topText();
    h->js(QStringLiteral("article.swipedLeft()")); // the swipe hands the article over to pages
    ASSERT_TRUE(h->waitFor(QStringLiteral("PAGINATION")));
    EXPECT_EQ(h->recorder->last(QStringLiteral("PAGINATION"))->args, QStringList{QStringLiteral("true")});
    ASSERT_TRUE(h->waitFor(QStringLiteral("UNFREEZE")));
    EXPECT_EQ(h->recorder->count(QStringLiteral("FREEZE")), 1);
    EXPECT_EQ(h->recorder->count(QStringLiteral("PAGETOREALTOP")), 1);
    EXPECT_EQ(h->number(QStringLiteral("scrollY")), 0);

    const QJsonObject state = QJsonDocument::fromJson(h->js(QStringLiteral("article.state()")).toUtf8()).object();
    EXPECT_TRUE(state.value(QStringLiteral("paging")).toBool());
    const int pages = state.value(QStringLiteral("pages")).toInt();
    EXPECT_GT(pages, 4);
    // The page shown holds the text that was at the top.
    const int page = state.value(QStringLiteral("page")).toInt();
    EXPECT_GT(page, 0);
    const double x = h->number(QStringLiteral(
        "(function (ch) { var w = document.createTreeWalker(document.getElementById('MGN_container'),"
        " NodeFilter.SHOW_TEXT, {acceptNode: function (t) { return t.parentNode.closest('.MGN_img, .MGN_video') ? 2 : 1; }}); var t; while ((t = w.nextNode())) { if (ch < t.data.length) {"
        " var r = document.createRange(); r.setStart(t, ch); r.setEnd(t, ch + 1); return r.getClientRects()[0].left; }"
        " ch -= t.data.length; } return -1; })(%1)").arg(reading));
    EXPECT_GE(x, 0);
    EXPECT_LT(x, h->web->frame().width());

    const int first = topText();
    h->js(QStringLiteral("article.swipedLeft()"));
    EXPECT_EQ(QJsonDocument::fromJson(h->js(QStringLiteral("article.state()")).toUtf8()).object().value(QStringLiteral("page")).toInt(),
              page + 1);
    EXPECT_GT(topText(), first);
    QStringList position = h->js(QStringLiteral("article.saveScroll(); article.getPosition()")).split(QLatin1Char('|'));
    ASSERT_EQ(position.size(), 6);
    EXPECT_EQ(position[5].toInt(), page + 2);

    // Past the last page the page says so; back past the first it leaves paging.
    h->js(QStringLiteral("for (var i = 0; i < 400; ++i) article.swipedLeft();"));
    ASSERT_TRUE(h->waitFor(QStringLiteral("TOAST")));
    h->js(QStringLiteral("for (var i = 0; i < 400; ++i) article.swipedRight();"));
    ASSERT_TRUE(h->waitFor(QStringLiteral("PAGINATION"), 2));
    EXPECT_EQ(h->recorder->last(QStringLiteral("PAGINATION"))->args, QStringList{QStringLiteral("false")});
    EXPECT_FALSE(QJsonDocument::fromJson(h->js(QStringLiteral("article.state()")).toUtf8()).object().value(QStringLiteral("paging")).toBool());
}

TEST_P(ArticlePage, ASidewaysScrollingBlockKeepsItsSwipes)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("long.html"))));
    h->js(QStringLiteral("document.querySelector('pre').scrollIntoView({block: 'center'})"));
    const QString pre = h->js(QStringLiteral(
        "(function () { var r = document.querySelector('pre').getBoundingClientRect(); return article.isElementAtPointScrollable(r.left + 10, r.top + 10); })()"));
    const QString text = h->js(QStringLiteral("article.isElementAtPointScrollable(5, 5)"));
    EXPECT_EQ(text, QStringLiteral("false"));
    // The timetable is wider than a phone's column; on a tablet it fits.
    EXPECT_EQ(pre, GetParam().tablet ? QStringLiteral("false") : QStringLiteral("true"));
}

// ---- taps ------------------------------------------------------------------------------------------------------

TEST_P(ArticlePage, TapsSendImageLinkAndFullScreenCommands)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("short.html"))));
    h->loadImages(dir, {7, 8});
    auto tap = [&](const QString& selector) {
        h->js(QStringLiteral("document.querySelector(%1).scrollIntoView({block: 'center'})").arg(literal(selector)));
        return webtest::tapElement(*h->web, selector);
    };
    ASSERT_TRUE(tap(QStringLiteral(".MGN_figure[data-image-id='7'] img")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("IMG")));
    EXPECT_EQ(h->recorder->last(QStringLiteral("IMG"))->args, QStringList{QStringLiteral("7")});

    ASSERT_TRUE(tap(QStringLiteral(".MGN_figure[data-image-id='8'] img")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("LINKIMG")));
    EXPECT_EQ(h->recorder->last(QStringLiteral("LINKIMG"))->args,
              (QStringList{QStringLiteral("8"), QStringLiteral("https://railjournal.example/photo")}));
    EXPECT_TRUE(h->recorder->others.isEmpty()); // the image's link is not followed as well

    ASSERT_TRUE(tap(QStringLiteral("a[href^='mailto:']")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("FORCEBROWSER")));
    EXPECT_EQ(h->recorder->last(QStringLiteral("FORCEBROWSER"))->args,
              QStringList{QStringLiteral("mailto:editor@railjournal.example")});

    ASSERT_TRUE(tap(QStringLiteral("#MGN_article p")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("TOGGLEFULLSCREEN")));

    ASSERT_TRUE(tap(QStringLiteral("#MGN_viewOriginal")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("WEB")));
    ASSERT_TRUE(tap(QStringLiteral("#MGN_login")));
    ASSERT_TRUE(h->waitFor(QStringLiteral("LOGIN")));
    EXPECT_EQ(h->recorder->count(QStringLiteral("TOGGLEFULLSCREEN")), 1);

    // An ordinary link is a navigation the reader's link rules decide.
    ASSERT_TRUE(tap(QStringLiteral("a[href='https://railjournal.example/more']")));
    ASSERT_TRUE(test::waitUntil([&] { return h->recorder->others.contains(QStringLiteral("https://railjournal.example/more")); }));
}

// ---- untrusted input -------------------------------------------------------------------------------------------

TEST_P(ArticlePage, AnArticleFileKeepsOnlyAllowedElementsAndRunsNothing)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("hostile.html"))));
    h->js(QStringLiteral("document.querySelectorAll('#MGN_container *').forEach(function (e) {"
                         " e.dispatchEvent(new MouseEvent('mouseover')); if (e.onclick) e.onclick(); });"));
    test::runEventsFor(300);
    EXPECT_EQ(h->js(QStringLiteral("typeof window.pwned")), QStringLiteral("undefined"));
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('#MGN_container').length)")), QStringLiteral("1"));
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('#MGN_container :is(script, style, iframe, object, embed,"
                                   " form, input, button, svg, math, template, noscript, custom-tag, #fake)').length)")),
              QStringLiteral("0"));
    EXPECT_EQ(h->js(QStringLiteral("String([].filter.call(document.querySelectorAll('#MGN_container *'), function (e) {"
                                   " return [].some.call(e.attributes, function (a) { return /^on|^style$/i.test(a.name); }); }).length)")),
              QStringLiteral("0"));
    EXPECT_EQ(h->js(QStringLiteral("[].map.call(document.querySelectorAll('#MGN_container a[href]'), function (a) {"
                                   " return a.getAttribute('href'); }).join(' ')")),
              QString());
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('#MGN_container img').length)")), QStringLiteral("1"));
    // (The page puts soft hyphens into long words.)
    const QString text = h->js(QStringLiteral("document.getElementById('MGN_container').textContent.replace(/\\u00ad/g, '')"));
    EXPECT_TRUE(text.contains(QStringLiteral("Plain text survives.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Unknown wrapper keeps its text.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Nested container")));
    EXPECT_FALSE(text.contains(QStringLiteral("pwned")));
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('.MGN_img').className + '|' +"
                                   " document.querySelector('.MGN_img').hasAttribute('data-image-id')")),
              QStringLiteral("MGN_img|false"));
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('td').getAttribute('colspan')")), QStringLiteral("2"));
    EXPECT_EQ(h->js(QStringLiteral("getComputedStyle(document.body).display")), QStringLiteral("block"));
}

TEST_P(ArticlePage, CaptionsAndCreditsAreSetAsText)
{
    ASSERT_TRUE(h->openArticle(fixturePath(QStringLiteral("short.html"))));
    const QString picture = writePicture(dir, QStringLiteral("p.png"), 400, 300, 200);
    const QString caption = QStringLiteral("<img src=x onerror=\"window.pwned=1\"> it's a 'quote' </figcaption>");
    const QString credit = QStringLiteral("');window.pwned=2;('");
    h->js(QStringLiteral("article.loadImage(%1, %2, %3, %4);")
              .arg(literal(QStringLiteral("7")), literal(picture), literal(caption), literal(credit)));
    ASSERT_TRUE(test::waitUntil([&] { return h->js(QStringLiteral("String(!!document.querySelector('.MGN_figure'))")) == QLatin1String("true"); }));
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('.MGN_caption').textContent")), caption);
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('.MGN_credit').textContent")), credit);
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('figcaption img').length)")), QStringLiteral("0"));
    EXPECT_EQ(h->js(QStringLiteral("typeof window.pwned")), QStringLiteral("undefined"));
    // An id that names no slot, and one that tries to be a selector, change nothing.
    h->js(QStringLiteral("article.loadImage(%1, %2, '', '');").arg(literal(QStringLiteral("7'] , body, [x='")), literal(picture)));
    test::runEventsFor(200);
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('.MGN_figure').length)")), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Devices, ArticlePage, ::testing::ValuesIn(kDevices), deviceName);
INSTANTIATE_TEST_SUITE_P(Devices, ArticleStyleChange, ::testing::ValuesIn(kDevices), deviceName);

} // namespace
