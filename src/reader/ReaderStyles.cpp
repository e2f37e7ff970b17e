// The reader's text styles (size, family, alignment, theme), the styles panel with the brightness slider, and
// the theme applied to the reader's own chrome. Every change is stored at once and handed to the article page
// through its entry points, so the page restyles in place (no reload; the page keeps its reading position).
#include "reader/Reader.h"
#include "reader/ReaderSupport.h"

#include "reader/MGNTextStylesView.h"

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

int storedInt(const char* key)
{
    return getDefault(QString::fromLatin1(key)).toInt();
}

// The toast's distance from the bottom: clear of the open panel.
double toastOffset(const std::shared_ptr<MGNTextStylesView>& panel)
{
    return (panel ? panel->frame().height() : 0) + 8;
}

} // namespace

void Reader::openTextStyles()
{
    closeOpenSheet(true);
    if (m_textStylesView && m_textStylesView->open())
        return;
    const bool tablet = readersupport::isTablet();
    auto root = view();
    if (!m_textStylesView) {
        const double width = tablet ? 320 : root->bounds().width();
        m_textStylesView = MGNTextStylesView::create(ui::Rect(0, 0, width, 100));
        if (!tablet)
            m_textStylesView->setAutoresizingMask(ui::FlexibleWidth);
        m_textStylesView->setStyle(storedInt("textStyle"));
        root->addSubview(m_textStylesView);
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        m_textStylesView->slider()->addTarget(this, QStringLiteral("brightnessSliderChanged"), ui::ControlEventValueChanged,
                                              [weak](ui::Control&, const ui::Event*) {
                                                  if (auto self = readersupport::locked<Reader>(weak))
                                                      self->brightnessSliderChanged();
                                              });
    }
    auto panel = m_textStylesView;
    // The styles act on the article only; brightness works in every view.
    for (const auto& item : panel->toolbar()->items())
        item->setEnabled(m_selectedViewType == 1);
    panel->slider()->setValue(AppDelegateServices::shared()->getBrightness());
    panel->setOpen(true);

    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    if (tablet) {
        auto popover = MGNBasicViewPopover::create(panel);
        popover->setCanShowSepiaMode(true);
        popover->setCloseCallback([weak] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->closeTextStylesAction();
        });
        const auto& from = m_selectedViewType == 3 ? m_buttonBrightness : m_buttonTextStyles;
        popover->showFromBarButtonItem(*from, root);
        if (from->button())
            from->button()->setSelected(true);
        return;
    }
    const double height = root->bounds().height();
    ui::Rect frame = panel->frame();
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
                self->closeTextStyles();
            return true;
        });
    }
}

void Reader::closeTextStyles()
{
    if (readersupport::isTablet()) {
        if (auto popover = MGNBasicViewPopover::openPopover(); popover && m_textStylesView &&
                                                               m_textStylesView->superview() == popover->container()) {
            popover->hide(); // its close callback removes the panel
            return;
        }
    }
    closeTextStylesAction();
}

void Reader::closeTextStylesAction()
{
    auto panel = m_textStylesView;
    if (!panel)
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto removal = [weak, panel] {
        auto self = readersupport::locked<Reader>(weak);
        if (auto window = std::dynamic_pointer_cast<VorodIvevor>(panel->window()))
            window->removeBlockingView(panel.get());
        panel->setOpen(false);
        panel->removeFromSuperview();
        if (self && self->m_textStylesView == panel)
            self->m_textStylesView.reset();
    };
    if (readersupport::isTablet()) {
        for (const auto& b : {m_buttonTextStyles, m_buttonBrightness})
            if (b && b->button())
                b->button()->setSelected(false);
        removal();
        return;
    }
    const double height = view()->bounds().height();
    ui::View::animate(0.3, [panel, height] {
        ui::Rect f = panel->frame();
        f.origin.y = height;
        panel->setFrame(f);
    }, [removal](bool) { removal(); });
}

void Reader::brightnessSliderChanged()
{
    if (m_textStylesView)
        AppDelegateServices::shared()->changeBrightness(m_textStylesView->slider()->value());
}

void Reader::decreaseFontSize()
{
    incFontSize(-1);
}

void Reader::increaseFontSize()
{
    incFontSize(1);
}

void Reader::incFontSize(int step)
{
    setFontSize(storedInt("fontSize") + step);
}

void Reader::setFontSize(int s)
{
    const int current = storedInt("fontSize");
    const int maximum = readersupport::isTablet() ? 55 : 45;
    auto panel = m_textStylesView;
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
    if (s != current) {
        js(QStringLiteral("article.newFontSize(%1)").arg(s));
        setDefault(QStringLiteral("fontSize"), s);
    }
}

// Flips a two-valued style, names the new value in a toast and tells the page.
void Reader::toggleStyle(const QString& key, const QString& entryPoint, const QString& offName, const QString& onName)
{
    const int value = getDefault(key).toInt() == 0 ? 1 : 0;
    MGNToast::currentToast()->displayMessage(value == 1 ? onName : offName, view().get(), toastOffset(m_textStylesView));
    js(QStringLiteral("%1(%2)").arg(entryPoint).arg(value));
    setDefault(key, value);
}

void Reader::toggleFont()
{
    toggleStyle(QStringLiteral("fontType"), QStringLiteral("article.newFontType"), QStringLiteral("Sans-Serif"),
                QStringLiteral("Serif"));
}

void Reader::toggleAlign()
{
    toggleStyle(QStringLiteral("textAlign"), QStringLiteral("article.newTextAlign"), QStringLiteral("Justified"),
                QStringLiteral("Left-Aligned"));
}

void Reader::toggleTheme()
{
    const int a = storedInt("textStyle");
    const int b = (a + 1 > 2 || a < 0) ? 0 : a + 1;
    if (m_textStylesView)
        m_textStylesView->setStyle(b);
    js(QStringLiteral("article.newTextStyle(%1)").arg(b));
    setDefault(QStringLiteral("textStyle"), b);
    UserDefaults::standardUserDefaults().synchronize();
    setTextBgColor();
    setToolbarStyle();
    postWebNotification(QStringLiteral("appStyleChanged"), QString(), QVariantMap{{QStringLiteral("style"), b == 1 ? 1 : 0}});
    NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
    static const char* names[] = {"Light", "Dark", "Sepia"};
    MGNToast::currentToast()->displayMessage(QString::fromLatin1(names[b]), view().get(), toastOffset(m_textStylesView));
    if (auto popover = MGNBasicViewPopover::openPopover())
        popover->updateBackgroundImage();
}

void Reader::setTextBgColor()
{
    if (!m_webView)
        return;
    auto scroll = m_webView->scrollView();
    if (!m_textBg) {
        m_textBg = std::make_shared<ui::ImageView>(m_webView->bounds());
        m_textBg->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_textBg->setUserInteractionEnabled(false);
        m_webView->insertSubviewBelow(m_textBg, scroll);
    }
    struct Row {
        std::optional<ui::Color> background; // none: hidden, or shown without a colour
        bool shown;
        ui::ScrollIndicatorStyle indicator;
        int toolbar, pageBar;
    };
    Row row{std::nullopt, false, ui::ScrollIndicatorStyle::Default, 0, 4};
    if (m_viewTypeLoading == 1) {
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
    } else if (m_viewTypeLoading == 3) {
        row = {ui::Color::black(), true, ui::ScrollIndicatorStyle::White, 7, 7};
    }
    m_textBg->setHidden(!row.shown);
    m_textBg->setBackgroundColor(row.background.value_or(ui::Color::clear()));
    scroll->setIndicatorStyle(row.indicator);
    if (m_toolbar)
        m_toolbar->setStyle(row.toolbar);
    if (m_pageBar)
        m_pageBar->setStyle(row.pageBar);
}

void Reader::setToolbarStyle()
{
    const int code = m_selectedViewType == 3 ? 7 : m_selectedViewType == 1 ? styleCodeForTextStyle(true) : 0;
    if (m_toolbar)
        m_toolbar->setStyle(code, true);
    if (m_pageBar)
        m_pageBar->setStyle(styleCodeForTextStyle(false), true);
    if (m_loadingBar)
        m_loadingBar->updateStyle();
    if (auto popover = MGNBasicViewPopover::openPopover()) {
        popover->setCanShowDarkMode(code == 2 || code == 5);
        popover->updateBackgroundImage();
    }
}
