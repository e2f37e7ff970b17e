// The error page in the real engine, on a phone and a tablet, by day and by night: the texts show exactly as
// given (a quote, a backslash and a CR included; they are set as text, not markup), the night look applies,
// the screen behind the page shows through it (dark at night) on the screen and in its snapshot alike, the page
// matches its reference image, its button runs the callback, and a link in it is refused (the page
// stays the error page).
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/ColorAdditions.h"
#include "screens/ErrorView.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>

namespace {

struct PageCase {
    const char* name;
    bool tablet;
    bool night;
};

class ErrorPageInEngine : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override
    {
        const PageCase c = GetParam();
        ui::Device::configure(c.tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 1);
        content = std::make_shared<ui::View>(ui::Screen::main().bounds());
        content->setBackgroundColor(c.night ? MGNColor::r(41, 40, 39) : MGNColor::gray(250));
        window = webtest::showInWindow(content);
    }
    void TearDown() override
    {
        if (auto page = ErrorView::existingMainView())
            page->removeFromSuperview();
        window->setHidden(true);
        QCoreApplication::processEvents();
    }
    QString js(const QString& script) { return page->stringByEvaluatingJavaScriptFromString(script); }
    QString text(const char* id)
    {
        return js(QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)));
    }

    // The page once it has drawn its latest state (three pictures in a row agree).
    QImage settledScreen()
    {
        js(QStringLiteral("window.stwFramed = false; requestAnimationFrame(function () {"
                          " requestAnimationFrame(function () { window.stwFramed = true; }); });"));
        test::waitUntil([&] { return js(QStringLiteral("String(window.stwFramed)")) == QLatin1String("true"); }, 8000);
        return uitest::settledScreenshot();
    }

    std::shared_ptr<ui::View> content;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ErrorView> page;
};

TEST_P(ErrorPageInEngine, ShowsTheTextsAsGivenRunsItsButtonAndRefusesLinks)
{
    const PageCase c = GetParam();
    const QString title = QStringLiteral("Can't open \"news\\today\"\rright now");
    const QString description =
        QStringLiteral("The server said: <b>unavailable</b> ');alert(1);// Check your connection and try again.");
    int taps = 0;
    page = mgn::showError(*content, title, description, QStringLiteral("Try Again"), c.night, [&] { ++taps; });
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return text("button") == QLatin1String("Try Again"); }, 10000));
    EXPECT_FALSE(page->showsBuiltInPage());
    EXPECT_EQ(text("title"), title);
    EXPECT_EQ(text("description"), description);
    EXPECT_EQ(js(QStringLiteral("String(document.querySelectorAll('b').length)")), QStringLiteral("0"));
    EXPECT_EQ(js(QStringLiteral("document.body.className")), c.night ? QStringLiteral("night") : QString());
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.body).backgroundColor")), QStringLiteral("rgba(0, 0, 0, 0)"));

    const QImage shown = settledScreen();
    // Around the texts the page is see-through: the view behind it shows, in the snapshot and on the screen.
    const QColor behind = c.night ? QColor(41, 40, 39) : QColor(250, 250, 250);
    const ui::Rect bounds = ui::Screen::main().bounds();
    const QList<QPoint> around{QPoint(8, 8), QPoint(int(bounds.width()) - 8, int(bounds.height() / 2)),
                               QPoint(int(bounds.width() / 2), int(bounds.height()) - 8)};
    for (const QPoint& p : around)
        EXPECT_EQ(shown.pixelColor(p), behind) << webtest::describe(shown.pixelColor(p));
    QImage onScreen;
    EXPECT_TRUE(test::waitUntil([&] {
        onScreen = ui::Screen::main().widget()->grab().toImage();
        return std::all_of(around.begin(), around.end(), [&](const QPoint& p) { return onScreen.pixelColor(p) == behind; });
    }, 8000)) << webtest::describe(onScreen.pixelColor(around.front()));
    uitest::expectMatchesReference(shown, QStringLiteral("screens_web/reference"),
                                   QStringLiteral("error-page-") + QLatin1String(c.name));

    ASSERT_TRUE(webtest::tapElement(*page, QStringLiteral("#button")));
    ASSERT_TRUE(test::waitUntil([&] { return taps == 1; }, 10000));
    const QString here = js(QStringLiteral("location.href"));
    EXPECT_TRUE(here.endsWith(QLatin1String("content/error.html"))) << here.toStdString();

    // A link in the page (none of the texts can make one) leads nowhere: the error page stays.
    js(QStringLiteral("var a = document.createElement('a'); a.id = 'away'; a.href = 'https://example.com/';"
                      " a.textContent = 'Elsewhere'; a.style.display = 'block'; a.style.padding = '12px';"
                      " document.getElementById('box').appendChild(a); 'ok'"));
    ASSERT_TRUE(webtest::tapElement(*page, QStringLiteral("#away")));
    EXPECT_FALSE(test::waitUntil([&] { return js(QStringLiteral("location.href")) != here; }, 1500));
    EXPECT_EQ(text("title"), title);
    EXPECT_EQ(taps, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, ErrorPageInEngine,
                         ::testing::Values(PageCase{"phone-day", false, false}, PageCase{"phone-night", false, true},
                                           PageCase{"tablet-day", true, false}, PageCase{"tablet-night", true, true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
