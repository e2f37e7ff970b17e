// Reference images of the article view: a long article with its pictures on a phone and a tablet, in the light,
// dark and sepia themes and in paging mode, compared with the stored images within a small tolerance. With
// STW_UPDATE_UI_REFERENCES=1 the test writes the references instead (look at every one before keeping it).
#include "ReaderPageHarness.h"
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace readerpages;

namespace {

struct ReferenceCase {
    const char* name;
    bool tablet;
    int theme;
    int fontType;
    bool paging;
    const char* scrollTo = nullptr; // an element brought near the top of the view, after `above` points of text
    int above = 0;
};

QString referenceFolder()
{
    return QStringLiteral(STW_READER_PAGES_DIR "/reference");
}

// The page (without the native scroll indicator) once two pictures in a row are the same (images decoded,
// transitions ended).
QImage settledSnapshot(Harness& h)
{
    // The page has drawn a frame after the last change...
    h.js(QStringLiteral("window.stwFramed = false; requestAnimationFrame(function () {"
                        " requestAnimationFrame(function () { window.stwFramed = true; }); });"));
    test::waitUntil([&] { return h.js(QStringLiteral("String(window.stwFramed)")) == QLatin1String("true"); }, 8000);
    // ...and three pictures in a row agree (a busy machine may be slow to hand over the new frame).
    QImage last;
    QImage now;
    int same = 0;
    test::waitUntil([&] {
        test::runEventsFor(200);
        now = h.web->pageSnapshot().convertToFormat(QImage::Format_ARGB32);
        same = (!last.isNull() && now == last) ? same + 1 : 0;
        last = now;
        return same >= 2;
    }, 15000);
    return now;
}

class ArticleReferenceImage : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ArticleReferenceImage, MatchesTheStoredImage)
{
    const ReferenceCase& c = GetParam();
    QTemporaryDir dir;
    Harness h(c.tablet);
    Styles styles;
    styles.fontSize = c.tablet ? 16 : 15;
    styles.theme = c.theme;
    styles.fontType = c.fontType;
    ASSERT_TRUE(h.openArticle(fixturePath(QStringLiteral("long.html")), styles));
    h.loadImages(dir, {1, 2, 3});
    if (c.scrollTo)
        h.js(QStringLiteral("window.scrollTo(0, document.querySelector(%1).getBoundingClientRect().top + scrollY - %2)")
                 .arg(literal(QString::fromLatin1(c.scrollTo)))
                 .arg(c.above));
    if (c.paging) {
        h.js(QStringLiteral("document.querySelector('#MGN_article h2').scrollIntoView()"));
        h.js(QStringLiteral("window.scrollBy(0, -40)"));
        h.js(QStringLiteral("article.swipedLeft()"));
        ASSERT_TRUE(h.waitFor(QStringLiteral("UNFREEZE")));
        h.js(QStringLiteral("article.swipedLeft()"));
    }
    const QImage actual = settledSnapshot(h);
    // Text in a real engine antialiases a little differently from run to run: one percent of the pixels may differ.
    reference::compareWithReference(referenceFolder(), QString::fromLatin1(c.name), actual, QStringLiteral("stw-reader-"), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ArticleReferenceImage,
    ::testing::Values(ReferenceCase{"phone-light", false, 0, 1, false}, ReferenceCase{"phone-dark", false, 1, 1, false, "pre", 150},
                      ReferenceCase{"phone-sepia", false, 2, 1, false, ".MGN_img[data-image-id='2']", 110}, ReferenceCase{"phone-paging", false, 0, 1, true},
                      ReferenceCase{"phone-sans", false, 0, 0, false, "blockquote", 170},
                      ReferenceCase{"tablet-light", true, 0, 1, false}, ReferenceCase{"tablet-dark", true, 1, 0, false},
                      ReferenceCase{"tablet-sepia", true, 2, 1, false, "table", 300}, ReferenceCase{"tablet-paging", true, 2, 1, true}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

} // namespace
