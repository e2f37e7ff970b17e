/*
 * Runs a two-page share sheet by sliding one content view, twice as wide as the sheet, sideways.
 * viewDidLoad builds the pages, the pan and the tab bar; the composer's view is attached only when
 * its page is first needed. A tap on the bar, the send-to-friend row and a finished pan all go
 * through the tab bar, which reports back to tabBarDidSelectItem, where the index is stored and
 * the content moved. m_selectedTabIndex is the settled page that layout and didPan start from;
 * during a pan only the transform differs from it.
 */
#include "friends/STWShareViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "friends/STWMailComposeViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNViewController.h"
#include "sharing/ui/STWShareServicesViewController.h"

#include <algorithm>
#include <cmath>

STWShareViewController::STWShareViewController(const ItemPtr& item)
    : m_item(item)
    , m_shareItem(item ? item->shareItem() : nullptr)
{
}

std::shared_ptr<STWShareViewController> STWShareViewController::initWithItem(const ItemPtr& item)
{
    return std::make_shared<STWShareViewController>(item);
}

// Works before and after the view has loaded: text set early is kept here and given to the
// composer in viewDidLoad.
void STWShareViewController::setQuotedText(const QString& text)
{
    m_quotedText = text;
    if (m_composerView)
        m_composerView->setQuotedText(text);
}

void STWShareViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto view = this->view();
    const ui::Rect b = view->bounds();
    // The tables' own background in each theme: it shows above the tab bar's strip, where the caret rises.
    view->setBackgroundColor(isDarkTextStyle() ? MGNColor::gray(37) : ui::Color::white(0.91015625));
    // The page beside the shown one stays out of sight (a form sheet on a tablet shows what is around it).
    view->setClipsToBounds(true);
    const ui::Rect band(0, b.height() - kTabBarHeight, b.width(), kTabBarHeight);

    m_contentView = std::make_shared<ui::View>(ui::Rect(0, 0, 2 * b.width(), b.height()));
    m_contentView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(m_contentView);

    // The pages, the recognizer and the bar are owned by this controller, so their callbacks hold
    // it weakly; a strong reference would form a cycle and keep the sheet alive.
    std::weak_ptr<STWShareViewController> weak = sharedAs<STWShareViewController>();
    m_composerView = MGNViewController::make<STWMailComposeViewController>();
    m_composerView->setItem(m_item);
    m_composerView->setQuotedText(m_quotedText);
    m_composerView->setOutcomeObserver([weak](bool sent) {
        if (auto self = weak.lock())
            self->mailComposeControllerDidSend(sent);
    });

    m_shareServicesView = MGNViewController::make<STWShareServicesViewController>();
    m_shareServicesView->setShowSendToFriendAtTop(true);
    m_shareServicesView->setItem(m_shareItem);
    // The send-to-friend row shows the composer's page.
    m_shareServicesView->setSendToFriendOpener([weak] {
        // The opener is set before the tab bar exists, hence the check. Selecting the tab, instead
        // of moving the content directly, keeps the caret and the remembered index in step with
        // the page.
        if (auto self = weak.lock(); self && self->m_tabBar)
            self->m_tabBar->selectTabAtIndex(0);
    });
    addChildViewController(m_shareServicesView);
    m_contentView->addSubview(m_shareServicesView->view());

    // Horizontal movements page; vertical ones stay the pages' own (their tables scroll).
    m_panGesture = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock())
            self->didPan();
    });
    // Compares the movement so far: 30 sideways and 10 down starts the pan, while 10 sideways and
    // 30 down, or an exact diagonal, does not.
    m_panGesture->shouldBeginHandler = [weak](ui::GestureRecognizer* recognizer) {
        auto self = weak.lock();
        auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(recognizer);
        if (!self || !pan)
            return false;
        const ui::Point moved = pan->translationInView(self->m_contentView.get());
        return std::abs(moved.x) > std::abs(moved.y);
    };
    // The pages' own scrolling goes on beside it: a sideways movement moves no table.
    m_panGesture->shouldRecognizeSimultaneouslyHandler = [](ui::GestureRecognizer*, ui::GestureRecognizer*) { return true; };
    m_contentView->addGestureRecognizer(m_panGesture);

    m_tabBar = std::make_shared<STWSharingTabBar>(band);
    m_tabBar->setUp();
    m_tabBar->setDelegate(std::static_pointer_cast<STWSharingTabBarDelegate>(sharedAs<STWShareViewController>()));
    m_tabBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_tabBar->setItems({STWSharingTabBarItem::themedItem(QStringLiteral("share-email"), QStringLiteral("To Friend")),
                        STWSharingTabBarItem::themedItem(QStringLiteral("share-services"), QStringLiteral("Services"))});
    // Added after the content view so that it lies in front; the services page has the full height
    // and runs on beneath it.
    view->addSubview(m_tabBar);
    layout();
}

// Can be called again at no cost: once the composer is a child of this controller it returns at
// once. didPan relies on this and calls it at each step.
void STWShareViewController::showComposerPage()
{
    if (!m_composerView || m_composerView->parentViewController() == this)
        return;
    // Made when its page first comes into sight (the services tab may be the remembered one).
    addChildViewController(m_composerView);
    const ui::Rect b = view()->bounds();
    m_composerView->view()->setFrame(ui::Rect(0, 0, b.width(), b.height() - kTabBarHeight));
    m_contentView->addSubview(m_composerView->view());
}

void STWShareViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    const qint64 remembered = UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kSTWShareViewSelectedTabKey));
    // Any stored value other than 1, including none at all, opens the composer's page.
    const std::size_t index = remembered == 1 ? 1 : 0;
    if (index == 0)
        showComposerPage();
    if (m_tabBar) {
        m_tabBar->selectTabAtIndex(index);
        // The bar tells only of a change: the content follows the remembered tab either way.
        m_selectedTabIndex = index;
        m_contentView->setTransform(ui::AffineTransform::translation(-double(index) * view()->bounds().width(), 0));
    }
    layout();
}

// With a sheet 320 by 480 the content is 640 by 480, the composer 320 by 432 and the services page
// 320 by 480 at x = 320. With tab 1 selected the content is then shifted by -320.
void STWShareViewController::layout()
{
    if (!isViewLoaded())
        return;
    // The sheet's size may change after it loaded (a form sheet on a tablet): the two pages follow it.
    const ui::Rect b = view()->bounds();
    ui::View::performWithoutAnimation([&] {
        // The shift is taken off before the frame is set and put back afterwards, so that it does
        // not get mixed into the new frame.
        m_contentView->setTransform(ui::AffineTransform::identity());
        m_contentView->setFrame(ui::Rect(0, 0, 2 * b.width(), b.height()));
        if (m_composerView->parentViewController() == this)
            m_composerView->view()->setFrame(ui::Rect(0, 0, b.width(), b.height() - kTabBarHeight));
        m_shareServicesView->view()->setFrame(ui::Rect(b.width(), 0, b.width(), b.height()));
        m_contentView->setTransform(ui::AffineTransform::translation(-double(m_selectedTabIndex) * b.width(), 0));
    });
}

void STWShareViewController::viewDidLayoutSubviews()
{
    ui::ViewController::viewDidLayoutSubviews();
    // Runs layout only when the size has changed. layout returns the content to the settled tab,
    // so calling it on every pass could undo a pan that is still under way.
    if (m_laidOutWidth != view()->bounds().width() || m_laidOutHeight != view()->bounds().height()) {
        m_laidOutWidth = view()->bounds().width();
        m_laidOutHeight = view()->bounds().height();
        layout();
    }
}

double STWShareViewController::contentOffset() const
{
    return m_contentView ? m_contentView->transform().tx : 0;
}

void STWShareViewController::tabBarDidSelectItem(STWSharingTabBar& tabBar, STWSharingTabBarItem& item)
{
    // An item the bar does not know counts as the first tab.
    const std::size_t index = tabBar.indexOfTab(item).value_or(0);
    if (index == 0)
        showComposerPage();
    UserDefaults::standardUserDefaults().setObject(qint64(index), QString::fromLatin1(kSTWShareViewSelectedTabKey));
    m_selectedTabIndex = index;
    m_contentView->setTransform(ui::AffineTransform::translation(-double(index) * view()->bounds().width(), 0));
}

// Turns the finger's movement into a position between 0 (composer) and 1 (services). In a sheet
// 320 wide, a drag of 200 to the left from tab 0 gives 200 / 320 = 0.625 and snaps to 1 when it
// ends; a drag of 100 gives 0.3125 and snaps back to 0. Nothing moves while the composer shows its
// autocomplete list.
void STWShareViewController::didPan()
{
    if (!m_panGesture || !m_contentView || (m_composerView && m_composerView->isShowingAutocompleteView()))
        return;
    // The composer may not be attached yet if the services tab was the remembered one, and the pan
    // is about to bring its page into sight.
    showComposerPage();
    const ui::GestureState state = m_panGesture->state();
    const double dx = -m_panGesture->translationInView(m_contentView.get()).x;
    const double width = view()->frame().width();
    if (width <= 0)
        return;
    const double current = double(m_selectedTabIndex);
    const bool cancelled = state == ui::GestureState::Cancelled || state == ui::GestureState::Failed;
    const bool finishing = state == ui::GestureState::Ended || cancelled;
    // A cancelled pan goes back to the tab it started from, however far it had come.
    double position = cancelled ? current : current + dx / width;
    if (state == ui::GestureState::Ended)
        position = std::round(position);
    // Stops the content at its outer edges: a drag to the right from tab 0 gives a negative
    // position and stays at 0.
    position = std::clamp(position, 0.0, 1.0);
    std::weak_ptr<STWShareViewController> weak = sharedAs<STWShareViewController>();
    // Steps during the drag take no time, so the content stays under the finger; only the final
    // snap is animated. The first block captures locals by reference and must run before didPan
    // returns, while the completion runs later and therefore holds copies and a weak reference.
    ui::View::animate(
        finishing ? 0.3 : 0, 0, ui::AnimationCurveEaseOut,
        [&] {
            m_contentView->setTransform(ui::AffineTransform::translation(roundToScreenPixel(-position * width), 0));
            m_tabBar->moveCaretToOffset(position, finishing);
        },
        [weak, finishing, position](bool) {
            // The tab is selected only after the snap. By then the position is a whole number, 0
            // or 1, so the cast loses nothing.
            if (auto self = weak.lock(); self && finishing)
                self->m_tabBar->selectTabAtIndex(std::size_t(position));
        });
}

void STWShareViewController::mailComposeControllerDidSend(bool)
{
    close();
}

void STWShareViewController::close()
{
    if (m_closed)
        return;
    // Set before the dismissal, so a second outcome arriving while the sheet is leaving does not
    // dismiss again.
    m_closed = true;
    if (ui::ViewController* presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

unsigned STWShareViewController::supportedInterfaceOrientations() const
{
    return ui::OrientationMaskPortrait;
}

ui::ModalPresentationStyle STWShareViewController::modalPresentationStyle() const
{
    return isPadDevice() ? ui::ModalPresentationStyle::FormSheet : ui::ModalPresentationStyle::FullScreen;
}
