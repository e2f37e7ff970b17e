/*
 * Keeps the reader's text settings in the user defaults and carries each change to the article
 * page, the styles panel and the bars around it. A change starts from the stored value, works out
 * the new one, sends it to the page as a script call and stores it. The panel lives from
 * openTextStyles until the removal in closeTextStylesAction, in a popover on tablets and as a
 * sliding view behind a touch blocker on phones. A theme change must be stored before
 * setTextBgColor runs, because that reads the theme back from the defaults. setToolbarStyle
 * follows it, since both set the toolbar's style and the later call wins.
 */
#include "reader/ReaderStyles.h"

#include "reader/MGNTextStylesView.h"
#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"

#include "screens/MGNLoadingIndicator.h"
#include "screens/MGNToolbar.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/WebHelpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "data/services/AppDelegateServices.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNToast.h"
#include "screens/Styles.h"
#include "screens/VorodIvevor.h"

namespace {

// A stored value that is not a number reads as 0, which for "textStyle" is the light theme.
int storedInt(const char* key)
{
    return getDefault(QString::fromLatin1(key)).toInt();
}

// The toast's distance from the bottom: clear of the open panel.
double toastOffset(const std::shared_ptr<MGNTextStylesView>& panel)
{
    // With a panel 100 high the toast sits 108 above the bottom, without one 8.
    return (panel ? panel->frame().height() : 0) + 8;
}

} // namespace

// Both start null. The panel is dropped each time it closes, while the background stays once
// setTextBgColor has made it.
struct ReaderStyles::Private {
    std::shared_ptr<MGNTextStylesView> panel;
    std::shared_ptr<ui::ImageView> background;
};

ReaderStyles::ReaderStyles(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderStyles::~ReaderStyles() = default;

std::shared_ptr<MGNTextStylesView> ReaderStyles::textStylesView() const
{
    return d->panel;
}

std::shared_ptr<ui::ImageView> ReaderStyles::textBg() const
{
    return d->background;
}

void ReaderStyles::openTextStyles()
{
    Reader& r = m_reader;
    r.controls().closeOpenSheet(true);
    // The panel is marked closed only in the removal that ends the phone's slide, so a call during
    // that slide also returns here.
    if (d->panel && d->panel->open())
        return;
    const bool tablet = readersupport::isTablet();
    auto root = r.view();
    if (!d->panel) {
        // Tablets give the panel a fixed width for the popover; phones give it the full width, and
        // the mask below keeps it so when the root view is resized.
        const double width = tablet ? 320 : root->bounds().width();
        d->panel = MGNTextStylesView::create(ui::Rect(0, 0, width, 100));
        if (!tablet)
            d->panel->setAutoresizingMask(ui::FlexibleWidth);
        d->panel->setStyle(storedInt("textStyle"));
        root->addSubview(d->panel);
        // Registered only when the panel is made, so reopening adds no second target. The handler
        // goes through the weak reader, as the slider may outlive it.
        d->panel->slider()->addTarget(&r, QStringLiteral("brightnessSliderChanged"), ui::ControlEventValueChanged,
                                      [weak = r.weakSelf()](ui::Control&, const ui::Event*) {
                                          if (auto self = readersupport::locked<Reader>(weak))
                                              self->styles().brightnessSliderChanged();
                                      });
    }
    auto panel = d->panel;
    // The styles act on the article only; brightness works in every view.
    for (const auto& item : panel->toolbar()->items())
        item->setEnabled(r.selectedViewType() == 1);
    // Set at every opening, not just the first, because the brightness can change while the panel
    // is away.
    panel->slider()->setValue(AppDelegateServices::shared()->getBrightness());
    panel->setOpen(true);

    const auto weak = r.weakSelf();
    if (tablet) {
        auto popover = MGNBasicViewPopover::create(panel);
        popover->setCanShowSepiaMode(true);
        // However the popover closes, the panel is taken down here, so closeTextStyles only has to
        // hide the popover.
        popover->setCloseCallback([weak] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->styles().closeTextStylesAction();
        });
        // View type 3 anchors the popover to the brightness button, other views to the text styles
        // button. The button stays selected until closeTextStylesAction clears it.
        const auto from = r.selectedViewType() == 3 ? r.controls().buttonBrightness() : r.controls().buttonTextStyles();
        popover->showFromBarButtonItem(*from, root);
        if (from->button())
            from->button()->setSelected(true);
        return;
    }
    const double height = root->bounds().height();
    ui::Rect frame = panel->frame();
    // The panel starts just below the visible area and slides up by its own height: in a root view
    // 800 high, a panel of 100 goes from y 800 to y 700.
    frame.origin = ui::Point(0, height);
    panel->setFrame(frame);
    ui::View::animate(0.3, [panel, height] {
        ui::Rect f = panel->frame();
        f.origin.y = height - f.height();
        panel->setFrame(f);
    });
    // The first touch outside the panel closes it and reaches nothing else.
    if (auto window = std::dynamic_pointer_cast<VorodIvevor>(root->window())) {
        window->addBlockingView(panel, [weak] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->styles().closeTextStyles();
            return true;
        });
    }
}

// On tablets the popover is hidden rather than the panel removed directly, so both go together.
// The container check leaves a popover that shows something else alone.
void ReaderStyles::closeTextStyles()
{
    if (readersupport::isTablet()) {
        if (auto popover = MGNBasicViewPopover::openPopover(); popover && d->panel &&
                                                               d->panel->superview() == popover->container()) {
            popover->hide(); // its close callback removes the panel
            return;
        }
    }
    closeTextStylesAction();
}

// Does nothing without a panel, so a repeated close is harmless.
void ReaderStyles::closeTextStylesAction()
{
    auto panel = d->panel;
    if (!panel)
        return;
    // The closure owns the panel, so the slide can finish and the window can be cleaned up even
    // when the reader has gone meanwhile.
    auto removal = [weak = m_reader.weakSelf(), panel] {
        auto self = readersupport::locked<Reader>(weak);
        // The blocking view must go before removeFromSuperview, after which the panel no longer
        // has a window to ask.
        if (auto window = std::dynamic_pointer_cast<VorodIvevor>(panel->window()))
            window->removeBlockingView(panel.get());
        panel->setOpen(false);
        panel->removeFromSuperview();
        // Two closes during one slide run this twice. The comparison keeps the second run from
        // forgetting a panel opened in between.
        if (self && self->styles().d->panel == panel)
            self->styles().d->panel.reset();
    };
    if (readersupport::isTablet()) {
        // Either button may have been the popover's anchor, so both are cleared instead of
        // remembering which one it was.
        for (const auto& b : {m_reader.controls().buttonTextStyles(), m_reader.controls().buttonBrightness()})
            if (b && b->button())
                b->button()->setSelected(false);
        removal();
        return;
    }
    const double height = m_reader.view()->bounds().height();
    // The slide down mirrors the one in openTextStyles, and the panel is removed only when it
    // ends.
    ui::View::animate(0.3, [panel, height] {
        ui::Rect f = panel->frame();
        f.origin.y = height;
        panel->setFrame(f);
    }, [removal](bool) { removal(); });
}

void ReaderStyles::brightnessSliderChanged()
{
    if (d->panel)
        AppDelegateServices::shared()->changeBrightness(d->panel->slider()->value());
}

void ReaderStyles::decreaseFontSize()
{
    setFontSize(storedInt("fontSize") - 1);
}

void ReaderStyles::increaseFontSize()
{
    setFontSize(storedInt("fontSize") + 1);
}

// Holds the size between 8 and 45, or 55 on tablets. Reaching a limit disables the button that
// leads past it, and a size in between enables both.
void ReaderStyles::setFontSize(int s)
{
    const int current = storedInt("fontSize");
    const int maximum = readersupport::isTablet() ? 55 : 45;
    auto panel = d->panel;
    auto enable = [](const MGNBarButtonItemPtr& b, bool on) {
        if (b)
            b->setEnabled(on);
    };
    if (s >= maximum) {
        if (panel)
            enable(panel->buttonFontUp(), false);
        s = maximum;
    } else if (s <= 8) {
        if (panel)
            enable(panel->buttonFontDown(), false);
        s = 8;
    } else if (panel) {
        enable(panel->buttonFontUp(), true);
        enable(panel->buttonFontDown(), true);
    }
    // At 45 on a phone, one step up asks for 46, is held at 45 and equals the stored size, so the
    // page is not called and nothing is written.
    if (s != current) {
        m_reader.js(QStringLiteral("article.newFontSize(%1)").arg(s));
        setDefault(QStringLiteral("fontSize"), s);
    }
}

// Flips a two-valued style, names the new value in a toast and tells the page.
void ReaderStyles::toggleStyle(const QString& key, const QString& entryPoint, const QString& offName, const QString& onName)
{
    // A stored 0 becomes 1 and anything else becomes 0. onName belongs to 1 and offName to 0, so
    // the toast names the style just chosen.
    const int value = getDefault(key).toInt() == 0 ? 1 : 0;
    MGNToast::currentToast()->displayMessage(value == 1 ? onName : offName, m_reader.view().get(), toastOffset(d->panel));
    m_reader.js(QStringLiteral("%1(%2)").arg(entryPoint).arg(value));
    setDefault(key, value);
}

void ReaderStyles::toggleFont()
{
    // Stored 0 is Sans-Serif and 1 is Serif: a tap at 0 stores 1 and shows "Serif".
    toggleStyle(QStringLiteral("fontType"), QStringLiteral("article.newFontType"), QStringLiteral("Sans-Serif"),
                QStringLiteral("Serif"));
}

void ReaderStyles::toggleAlign()
{
    toggleStyle(QStringLiteral("textAlign"), QStringLiteral("article.newTextAlign"), QStringLiteral("Justified"),
                QStringLiteral("Left-Aligned"));
}

void ReaderStyles::toggleTheme()
{
    const int a = storedInt("textStyle");
    // Steps 0, 1, 2 and back to 0. A stray stored value such as 7 or -3 also gives 0, so b always
    // fits the three names below.
    const int b = (a + 1 > 2 || a < 0) ? 0 : a + 1;
    if (d->panel)
        d->panel->setStyle(b);
    m_reader.js(QStringLiteral("article.newTextStyle(%1)").arg(b));
    setDefault(QStringLiteral("textStyle"), b);
    UserDefaults::standardUserDefaults().synchronize();
    setTextBgColor();
    setToolbarStyle();
    // Web pages are told only dark or not dark: sepia, 2, is sent as 0.
    postWebNotification(QStringLiteral("appStyleChanged"), QString(), QVariantMap{{QStringLiteral("style"), b == 1 ? 1 : 0}});
    NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
    static const char* names[] = {"Light", "Dark", "Sepia"};
    MGNToast::currentToast()->displayMessage(QString::fromLatin1(names[b]), m_reader.view().get(), toastOffset(d->panel));
    if (auto popover = MGNBasicViewPopover::openPopover())
        popover->updateBackgroundImage();
}

// Chooses by the view type being loaded, where setToolbarStyle goes by the selected one, so the
// colours can change before the new view shows.
void ReaderStyles::setTextBgColor()
{
    const auto web = m_reader.webView();
    if (!web)
        return;
    auto scroll = web->scrollView();
    // Made once and put beneath the scroll view, so it shows behind the page. It takes no touches.
    if (!d->background) {
        d->background = std::make_shared<ui::ImageView>(web->bounds());
        d->background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        d->background->setUserInteractionEnabled(false);
        web->insertSubviewBelow(d->background, scroll);
    }
    struct Row {
        std::optional<ui::Color> background; // none: hidden, or shown without a colour
        bool shown;
        ui::ScrollIndicatorStyle indicator;
        int toolbar, pageBar;
    };
    // The row for views other than 1 and 3: no background, the default indicator and plain bars.
    Row row{std::nullopt, false, ui::ScrollIndicatorStyle::Default, 0, 4};
    const int loading = m_reader.viewTypeLoading();
    if (loading == 1) {
        // Only view type 1 follows the theme. A stored 2, for example, gives the cream background,
        // a black indicator, toolbar style 3 and page bar style 6.
        switch (storedInt("textStyle")) {
        case 0:
            row = {ui::Color::whiteColor(), true, ui::ScrollIndicatorStyle::Black, 1, 4};
            break;
        case 1:
            row = {MGNColor::r(37, 37, 37), true, ui::ScrollIndicatorStyle::White, 2, 2};
            break;
        case 2:
            row = {MGNColor::r(251, 240, 217), true, ui::ScrollIndicatorStyle::Black, 3, 6};
            break;
        default:
            row = {std::nullopt, true, ui::ScrollIndicatorStyle::Black, 0, 4};
            break;
        }
    } else if (loading == 3) {
        // View type 3 is black whatever the theme.
        row = {ui::Color::black(), true, ui::ScrollIndicatorStyle::White, 7, 7};
    }
    d->background->setHidden(!row.shown);
    d->background->setBackgroundColor(row.background.value_or(ui::Color::clear()));
    scroll->setIndicatorStyle(row.indicator);
    if (const auto toolbar = m_reader.controls().toolbar())
        toolbar->setStyle(row.toolbar);
    if (const auto pageBar = m_reader.controls().pageBar())
        pageBar->setStyle(row.pageBar);
}

void ReaderStyles::setToolbarStyle()
{
    const int selected = m_reader.selectedViewType();
    // The toolbar follows the theme only in view type 1, while the page bar below follows it in
    // every view.
    const int code = selected == 3 ? 7 : selected == 1 ? styleCodeForTextStyle(true) : 0;
    if (const auto toolbar = m_reader.controls().toolbar())
        toolbar->setStyle(code, true);
    if (const auto pageBar = m_reader.controls().pageBar())
        pageBar->setStyle(styleCodeForTextStyle(false), true);
    if (const auto loadingBar = m_reader.controls().loadingBar())
        loadingBar->updateStyle();
    if (auto popover = MGNBasicViewPopover::openPopover()) {
        // Code 2 is the one setTextBgColor gives the toolbar for the dark theme.
        popover->setCanShowDarkMode(code == 2 || code == 5);
        popover->updateBackgroundImage();
    }
}
