#pragma once
// The screens demo: a VorodIvevor window holding an MGNNavigationController whose root is a scroll screen with
// both toolbars, filled from the device's toolbar configuration (which inherits the common one), in the light,
// dark or sepia theme; the table screens (a plain table, a grouped variable-height table of label cells) that
// the scroll screen pushes; the custom status bar at a job's progress; the rotation-lock button. The demo program
// writes the pictures to PNG files; the screens' tests compare them with the stored references.
#include "data/services/DeviceServices.h"
#include "platform/app/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNStatusBar.h"
#include "screens/STWScrollViewController.h"
#include "screens/Styles.h"
#include "screens/VorodIvevor.h"
#include "support/screens/TableGallery.h"
#include "support/screens/ToolbarGallery.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

namespace demo {

// The themes, their names and page colours are the toolbar gallery's.
using gallery::Theme;
using gallery::pageColor;
using gallery::themeName;

inline ui::Color inkColor(Theme t)
{
    return t == Theme::Dark ? MGNColor::gray(187) : t == Theme::Sepia ? MGNColor::r(91, 70, 54) : MGNColor::gray(46);
}

inline ui::Color noteColor(Theme t)
{
    return t == Theme::Dark ? MGNColor::gray(136) : t == Theme::Sepia ? MGNColor::r(150, 128, 104) : MGNColor::gray(136);
}

// The toolbar style of each theme: light, dark and sepia bars.
inline int toolbarStyle(Theme t)
{
    return t == Theme::Dark ? 2 : t == Theme::Sepia ? 3 : 0;
}

class Shell : public ui::ApplicationDelegate, public MGNApplicationShell {
public:
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return root; }
    bool customStatusBarOn() const override { return statusBarOn; }
    void setCustomStatusBarOn(bool on) override { statusBarOn = on; }
    std::shared_ptr<ui::NavigationController> root;
    bool statusBarOn = false;
};

// A list of saved articles between the configured toolbars ("list" on top, "listBottom" below).
class DemoScrollScreen : public STWScrollViewController {
public:
    explicit DemoScrollScreen(Theme theme) : m_theme(theme) {}

    void loadScrollView() override
    {
        auto container = std::make_shared<ui::View>(view()->bounds());
        container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        auto scroll = std::make_shared<ui::ScrollView>(container->bounds());
        scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        scroll->setBackgroundColor(pageColor(m_theme));
        container->addSubview(scroll);
        view()->addSubview(container);
        setScrollViewContainer(container);
        setScrollView(scroll);
        fillList();
    }
    void loadToolbars() override
    {
        STWScrollViewController::loadToolbars();
        topToolbar()->updateWithDictionary(toolbarSettingsNamed(QStringLiteral("list")));
        bottomToolbar()->updateWithDictionary(toolbarSettingsNamed(QStringLiteral("listBottom")));
        topToolbar()->setStyle(toolbarStyle(m_theme));
        bottomToolbar()->setStyle(toolbarStyle(m_theme));
    }
    void loadView() override
    {
        STWScrollViewController::loadView();
        view()->setBackgroundColor(pageColor(m_theme));
        setBottomToolbarHidden(false, false);
    }
    // Shows a screen the way a list shows one of its rows: pushed on this screen's navigation controller.
    void showScreen(const std::shared_ptr<ui::ViewController>& screen)
    {
        navigationController()->pushViewController(screen, false);
    }

private:
    void fillList()
    {
        static const char* const articles[][2] = {
            {"Small screens, long reads", "longform.example · 12 min"},
            {"How trains became libraries", "essays.example · 8 min"},
            {"The quiet return of the newsletter", "media.example · 6 min"},
            {"Notes on reading in the dark", "design.example · 4 min"},
            {"A field guide to saving things", "weekend.example · 15 min"},
            {"Why we keep tabs open", "psych.example · 7 min"},
            {"Offline first, again", "engineering.example · 10 min"},
            {"The art of the slow morning", "life.example · 5 min"},
            {"Maps that fold themselves", "atlas.example · 9 min"},
            {"What the margins remember", "books.example · 11 min"},
        };
        auto scroll = scrollView();
        const double width = scroll->bounds().width();
        const double rowHeight = 66;
        double y = 0;
        for (const auto& article : articles) {
            auto title = std::make_shared<ui::Label>(ui::Rect(16, y + 14, width - 32, 20));
            title->setText(QString::fromUtf8(article[0]));
            title->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(16));
            title->setTextColor(inkColor(m_theme));
            title->setBackgroundColor(ui::Color::clear());
            title->setAutoresizingMask(ui::FlexibleWidth);
            auto note = std::make_shared<ui::Label>(ui::Rect(16, y + 36, width - 32, 16));
            note->setText(QString::fromUtf8(article[1]));
            note->setFont(ProximaNova::proximaNovaFontWithSize(13));
            note->setTextColor(noteColor(m_theme));
            note->setBackgroundColor(ui::Color::clear());
            note->setAutoresizingMask(ui::FlexibleWidth);
            auto rule = std::make_shared<ui::View>(ui::Rect(16, y + rowHeight - 1, width - 16, 1));
            rule->setBackgroundColor(m_theme == Theme::Dark ? MGNColor::gray(60) : MGNColor::gray(222));
            rule->setAutoresizingMask(ui::FlexibleWidth);
            scroll->addSubview(title);
            scroll->addSubview(note);
            scroll->addSubview(rule);
            y += rowHeight;
        }
        scroll->setContentSize(ui::Size(width, y));
    }
    Theme m_theme;
};

// The demo's window, navigation controller and scroll screen on the configured device.
struct Demo {
    std::shared_ptr<Shell> shell;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<MGNNavigationController> nav;
    std::shared_ptr<DemoScrollScreen> screen;
    std::shared_ptr<STWTableViewController> table; // pushed from the scroll screen, when one is

    ~Demo()
    {
        if (window)
            window->setHidden(true);
        ui::Application::sharedApplication().setDelegate(nullptr);
        DeviceServices::setShared(nullptr);
    }
};

inline void configureDevice(bool tablet, double scale)
{
    ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, scale);
    auto device = std::make_shared<HeadlessDevice>();
    device->setPad(tablet);
    device->setScreenScale(scale);
    DeviceServices::setShared(device);
}

inline std::unique_ptr<Demo> openDemo(Theme theme, bool tablet, double scale = 1)
{
    configureDevice(tablet, scale);
    UserDefaults::standardUserDefaults().setObject(int(theme), QStringLiteral("textStyle"));
    STWStyles::evictSharedStyles();
    auto demo = std::make_unique<Demo>();
    demo->shell = std::make_shared<Shell>();
    ui::Application::sharedApplication().setDelegate(demo->shell);
    demo->window = std::make_shared<VorodIvevor>();
    demo->nav = std::make_shared<MGNNavigationController>();
    demo->nav->setNavigationBarHidden(true, false);
    demo->shell->root = demo->nav;
    demo->screen = MGNViewController::make<DemoScrollScreen>(theme);
    demo->nav->pushViewController(demo->screen, false);
    demo->window->setRootViewController(demo->nav);
    demo->window->makeKeyAndVisible();
    ui::View::runLayoutPass();
    return demo;
}

// The table screen the scroll screen pushes: a plain table of base cells or a grouped variable-height table of
// label cells (no scroll indicator, so the pictures hold still).
inline void pushTableScreen(Demo& demo, bool grouped)
{
    if (grouped)
        demo.table = MGNViewController::make<tables::GroupedLabelTable>();
    else
        demo.table = MGNViewController::make<tables::PlainTable>();
    demo.screen->showScreen(demo.table);
    ui::View::runLayoutPass();
    demo.table->tableView()->setShowsVerticalScrollIndicator(false);
}

// The screen as it shows, animations ended, of a demo `open` makes.
template <typename Open>
QImage renderDemo(Open open)
{
    const bool immediate = ui::Animations::completesImmediately();
    ui::Animations::setCompletesImmediately(true);
    QImage image;
    {
        std::unique_ptr<Demo> demo = open();
        QCoreApplication::processEvents();
        ui::View::runLayoutPass();
        image = ui::Screen::main().snapshot();
    }
    QCoreApplication::processEvents();
    ui::Animations::setCompletesImmediately(immediate);
    return image;
}

// The scroll screen as it shows (scale 1).
inline QImage renderScrollScreen(Theme theme, bool tablet)
{
    return renderDemo([&] { return openDemo(theme, tablet); });
}

// A table screen pushed from the scroll screen, on a phone at scale 2 or a tablet at scale 1.
inline QImage renderTableScreen(Theme theme, bool tablet, bool grouped)
{
    return renderDemo([&] {
        auto demo = openDemo(theme, tablet, tablet ? 1 : 2);
        pushTableScreen(*demo, grouped);
        return demo;
    });
}

using gallery::renderView;

class Job : public STWStatusBarDelegate {
public:
    bool showNumbersInStatusBar() const override { return true; }
    QString verbForStatusBar() const override { return QStringLiteral("Downloading"); }
    int processedForStatusBar() const override { return processed; }
    int totalForStatusBar() const override { return total; }
    int processed = 0, total = 0;
};

// The custom status bar (20 points high, the screen's width) at `processed` of `total`, at scale 2.
inline QImage renderStatusBar(bool tablet, int processed, int total)
{
    configureDevice(tablet, 2);
    const double width = tablet ? 768 : 320;
    auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, width, 20));
    auto bar = MGNStatusBar::create(ui::Rect(0, 0, width, 20));
    strip->addSubview(bar);
    Job job;
    job.processed = processed;
    job.total = total;
    bar->setDelegate(&job);
    QImage image = renderView(*strip, 2);
    bar->setDelegate(nullptr);
    DeviceServices::setShared(nullptr);
    return image;
}

// The rotation-lock button unlocked and locked, side by side over the light and the dark page, at scale 2.
inline QImage renderRotationLock()
{
    configureDevice(false, 2);
    auto sheet = std::make_shared<ui::View>(ui::Rect(0, 0, 2 * 86 + 3 * 12, 2 * (86 + 24)));
    sheet->setBackgroundColor(pageColor(Theme::Light));
    auto button = MGNViewController::createRotateLock();
    const bool wasHidden = button->isHidden(), wasSelected = button->isSelected();
    for (int row = 0; row < 2; ++row) {
        auto band = std::make_shared<ui::View>(ui::Rect(0, row * (86 + 24), sheet->bounds().width(), 86 + 24));
        band->setBackgroundColor(pageColor(row ? Theme::Dark : Theme::Light));
        sheet->addSubview(band);
    }
    QImage image(int(sheet->bounds().width() * 2), int(sheet->bounds().height() * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(2, 2);
        ui::GraphicsContext context(painter);
        ui::View::runLayoutPass();
        sheet->render(context);
        button->setHidden(false);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col) {
                button->setSelected(col == 1);
                painter.save();
                painter.translate(12 + col * (86 + 12), 12 + row * (86 + 24));
                ui::Rect f = button->frame();
                painter.translate(-f.origin.x, -f.origin.y);
                ui::View::runLayoutPass();
                button->render(context);
                painter.restore();
            }
    }
    button->setSelected(wasSelected);
    button->setHidden(wasHidden);
    DeviceServices::setShared(nullptr);
    return image;
}

} // namespace demo
