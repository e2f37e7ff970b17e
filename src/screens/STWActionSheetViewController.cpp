/*
 * Builds a sheet around a subclass's content view and shows and hides it along one of two paths,
 * chosen by isPadDevice(). loadView() nests the content in a container, the container in the popup
 * and the popup in the root view. showFromRect() then hands the root to a popover, or adds it to
 * the presenting screen and slides the popup by its transform. hide() takes the same path back,
 * and cancel() posts its notification before hiding. The slide's blocks hold the screen strongly,
 * so it outlives its removal from the parent until they are done.
 */
#include "screens/STWActionSheetViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Accessibility.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/ViewAdditions.h"

#include <QDebug>
#include <QPainterPath>

#include <cmath>

const QString RLYDidCancelNotification = QStringLiteral("RLYDidCancel");

void STWActionSheetViewController::load()
{
    MGNViewController::load();
    // A subclass that wants another value must set it after this load() has run.
    m_hidesWhenTappedOutside = true;
}

bool STWActionSheetViewController::hasBackgroundView() const
{
    return !isPadDevice();
}

void STWActionSheetViewController::loadView()
{
    // Comes first because the sheet takes its height from the content view's frame, so a subclass
    // must have sized the view by the time this returns. Later changes of height go through
    // popupHeightDidChange().
    loadContentView();
    if (!m_contentView) {
        // A subclass that forgot its content: a programming error, shown as an empty sheet.
        qWarning() << "No content view for action sheet";
        Q_ASSERT_X(false, "STWActionSheetViewController::loadView", "No content view for action sheet");
        // Where asserts are compiled out the code goes on, and this view of height 0 keeps the
        // frame() call below off a null pointer.
        m_contentView = std::make_shared<ui::View>(ui::Rect(0, 0, kSheetWidth, 0));
    }
    const bool tablet = isPadDevice();
    const bool dark = isDarkTextStyle();
    const double height = m_contentView->frame().height();
    m_popupView = std::make_shared<ui::View>(ui::Rect(0, 0, kSheetWidth, height));
    m_popupView->setBackgroundColor(dark ? MGNColor::gray(68) : ui::Color::white(0.92578125));
    if (!tablet) {
        m_popupView->layer().setShadowColor(ui::Color::black());
        m_popupView->layer().setShadowOffset(ui::Size(0, 0));
        m_popupView->layer().setShadowRadius(18);
        m_popupView->layer().setShadowOpacity(0.3);
        QPainterPath path;
        path.addRect(QRectF(0, 0, kSheetWidth, height));
        m_popupView->layer().setShadowPath(path);
    }
    // Without a shade m_backgroundView stays null, which is why its later uses test it first.
    if (hasBackgroundView()) {
        m_backgroundView = std::make_shared<ui::View>(ui::Screen::main().bounds());
        m_backgroundView->setBackgroundColor(ui::Color::black().withAlpha(0.35));
    }
    ui::ViewPtr root;
    if (tablet) {
        // The root is just as large as the popup, which then stretches with whatever size the
        // popover gives the root.
        root = std::make_shared<ui::View>(m_popupView->frame());
        m_popupView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(m_popupView);
    } else {
        // A subclass may turn the shade off on a phone; the root then covers the screen by itself.
        // It is clear, so the presenting screen shows around the sheet.
        const ui::Rect shade = m_backgroundView ? m_backgroundView->frame() : ui::Screen::main().bounds();
        root = std::make_shared<ui::View>(shade);
        root->setBackgroundColor(ui::Color::clear());
        root->setOpaque(false);
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        if (m_backgroundView) {
            m_backgroundView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
            root->addSubview(m_backgroundView);
        }
        // The bottom margin is the one that does not flex, so the popup stays on the root's bottom
        // edge when the keyboard makes the root shorter.
        m_popupView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                         ui::FlexibleTopMargin);
        // Centred: a phone in landscape is wider than the sheet.
        m_popupView->setFrame(ui::Rect(std::round((shade.width() - kSheetWidth) / 2), shade.height() - height,
                                       kSheetWidth, height));
        root->addSubview(m_popupView);
    }
    setView(root);

    m_containerView = std::make_shared<ui::View>(ui::Rect(0, 0, kSheetWidth, height));
    // The container keeps its size while all its margins flex, so a popup that grows wider does
    // not stretch the content.
    m_containerView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                         ui::FlexibleBottomMargin);
    m_containerView->setBackgroundColor(ui::Color::clear());
    m_containerView->setOpaque(false);
    m_popupView->addSubview(m_containerView);
    m_containerView->addSubview(m_contentView);

    if (!tablet) {
        mgn::strokeViewWithColor(dark ? MGNColor::gray(68) : MGNColor::gray(188), 0, *m_popupView);
        mgn::strokeViewWithColor(dark ? ui::Color::black() : ui::Color::whiteColor(), roundToScreenPixel(0.5),
                                 *m_popupView);
    }
}

void STWActionSheetViewController::showFromRect(const ui::Rect& rect,
                                                const std::shared_ptr<ui::ViewController>& presenting, bool animated)
{
    if (!presenting)
        return;
    m_visible = true;
    // Asked for before anything else is touched, because loadView() makes the popup and the shade
    // used below.
    const ui::ViewPtr sheetView = view();
    if (isPadDevice()) {
        m_popover = MGNBasicViewPopover::create(sheetView, true);
        m_popover->setHidesWhenTappedOutsideView(m_hidesWhenTappedOutside);
        // One flag rules both: a sheet that must not close on an outside tap does not close on
        // rotation either.
        m_popover->setHidesOnRotate(m_hidesWhenTappedOutside);
        // Nothing else holds the screen of a popover: it keeps itself until the popover closes.
        m_keepWhileInPopover = sharedAs<STWActionSheetViewController>();
        std::weak_ptr<STWActionSheetViewController> weak = m_keepWhileInPopover;
        m_popover->setCloseCallback([weak] {
            // The locked pointer keeps the screen alive to the end of the callback, since cancel()
            // reaches hide(), which already drops m_keepWhileInPopover.
            if (auto self = weak.lock()) {
                self->cancel();
                self->m_keepWhileInPopover.reset();
            }
        });
        m_popover->presentPopoverFromRect(rect, presenting->view());
        return;
    }

    const ui::ViewPtr host = presenting->view();
    // The frame is set before the transform, since resizing the root also moves the popup through
    // its margins.
    sheetView->setFrame(host->bounds());
    // Starts the popup one sheet height lower: a sheet 200 high is moved down by 200, so its top
    // edge lies on the host's bottom edge.
    m_popupView->setTransform(ui::AffineTransform::translation(0, m_popupView->frame().height()));
    if (m_backgroundView)
        m_backgroundView->setAlpha(0);
    m_sentWillAppear = false;
    // Decides who reports the appearance. If the presenting screen does not forward it, the sheet
    // calls viewWillAppear() and viewDidAppear() itself; otherwise beginAppearanceTransition() and
    // endAppearanceTransition() do it. Using both would report it twice.
    const bool forwards = presenting->shouldAutomaticallyForwardAppearanceMethods();
    if (!forwards) {
        viewWillAppear(animated);
        m_sentWillAppear = true;
    }
    willMoveToParentViewController(presenting.get());
    presenting->addChildViewController(sharedAs<ui::ViewController>());
    host->addSubview(sheetView);
    fitToKeyboardNow();
    if (forwards)
        beginAppearanceTransition(true, animated);

    auto self = sharedAs<STWActionSheetViewController>();
    ui::ViewController* parent = presenting.get();
    ui::View::animate(kSlideDuration, 0, ui::AnimationAllowUserInteraction, [self] {
        self->m_popupView->setTransform(ui::AffineTransform::identity());
        if (self->m_backgroundView)
            self->m_backgroundView->setAlpha(1.0);
    }, [self, parent, animated, forwards](bool finished) {
        // A slide that was cut short ends here, so viewFinishedAppearing() runs only after a
        // complete one.
        if (!finished)
            return;
        self->didMoveToParentViewController(parent);
        self->fitToKeyboardNow();
        if (self->m_sentWillAppear)
            self->viewDidAppear(animated);
        else if (forwards)
            self->endAppearanceTransition();
        // Runs last, so a subclass finds the parent set, the keyboard's room taken and the
        // appearance calls made.
        self->viewFinishedAppearing();
    });
}

// A keyboard that is up already, or that came or went while the sheet slid in, sends the sheet no notification
// (its observers start once it has appeared): the sheet takes the room the keyboard leaves now.
void STWActionSheetViewController::fitToKeyboardNow()
{
    const ui::Keyboard& keyboard = ui::Keyboard::shared();
    // Shaped like the keyboard's own notification, so the rect calculation and
    // keyboardWillChangeAnimation() serve this case too, including a subclass's override.
    const Notification now{keyboard.isVisible() ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification,
                           nullptr, {{UIKeyboardFrameEndUserInfoKey, keyboard.frame().toQt()}}};
    // The sheet's frame follows its screen's through its margins, which a slide's offset would upset.
    const ui::AffineTransform slide = m_popupView->transform();
    m_popupView->setTransform(ui::AffineTransform::identity());
    keyboardWillChangeAnimation(nonOverlappedRectWithNotification(now), now);
    m_popupView->setTransform(slide);
}

void STWActionSheetViewController::hide()
{
    if (isPadDevice()) {
        // Holds the screen through this branch: resetting m_keepWhileInPopover may drop the last
        // other reference, and m_visible is written after that.
        auto self = sharedAs<STWActionSheetViewController>();
        if (m_popover) {
            m_popover->hide();
            // Hiding is not cancelling.
            m_popover->setCloseCallback([] {});
        }
        m_keepWhileInPopover.reset();
        m_visible = false;
        Accessibility::postNotification(Accessibility::Kind::ScreenChanged);
        return;
    }
    ui::ViewController* parent = parentViewController();
    // Worked out now and captured below, because the completion block needs it after the screen
    // has left its parent. Without a parent it is false and no appearance calls are made.
    const bool forwards = parent && parent->shouldAutomaticallyForwardAppearanceMethods();
    m_sentWillDisappear = false;
    if (parent && !forwards) {
        viewWillDisappear(true);
        m_sentWillDisappear = true;
    } else if (forwards) {
        beginAppearanceTransition(false, true);
    }
    auto self = sharedAs<STWActionSheetViewController>();
    const double height = m_popupView->frame().height();
    ui::View::animate(kSlideDuration, 0, ui::AnimationAllowUserInteraction, [self, height] {
        self->m_popupView->setTransform(ui::AffineTransform::translation(0, height));
        if (self->m_backgroundView)
            self->m_backgroundView->setAlpha(0);
    }, [self, forwards](bool) {
        // The block ignores whether the slide finished, so a slide cut short still takes the sheet
        // out of its parent.
        self->view()->removeFromSuperview();
        self->removeFromParentViewController();
        if (self->m_sentWillDisappear)
            self->viewDidDisappear(true);
        else if (forwards)
            self->endAppearanceTransition();
        // On a phone the sheet counts as visible until the slide is over, while the tablet path
        // clears the flag at once.
        self->m_visible = false;
        Accessibility::postNotification(Accessibility::Kind::ScreenChanged);
    });
}

void STWActionSheetViewController::cancel()
{
    // Posted before hiding, while isVisible() has not yet been cleared.
    NotificationCenter::defaultCenter().post(RLYDidCancelNotification);
    hide();
}

void STWActionSheetViewController::popupHeightDidChange(double height)
{
    // Before loadView() there is nothing to resize, and loadView() reads the content's height
    // itself.
    if (!m_containerView || !m_popupView)
        return;
    const ui::Rect c = m_containerView->frame();
    const ui::Rect p = m_popupView->frame();
    m_containerView->setFrame(ui::Rect(c.minX(), c.minY(), c.width(), height));
    // The shift uses the container's old height, so the bottom edge stays only while popup and
    // container are equally high, as loadView() makes them. From top 300 and height 200, a new
    // height of 260 gives top 240, and the bottom stays at 500.
    m_popupView->setFrame(ui::Rect(p.minX(), p.minY() + (c.height() - height), p.width(), height));
}

void STWActionSheetViewController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification&)
{
    // The popup follows through its flexible top margin: on a phone, a root cut from 568 to 352
    // high moves a sheet 200 high from top 368 to 152.
    view()->setFrame(nonOverlapped);
}
