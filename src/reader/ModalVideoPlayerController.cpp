/*
 * Builds the view tree of the video panel, slides it in and out, and connects the hosted reader to
 * it. The container view carries the shadow and the slide transform, while the view nested inside
 * it clips the reader to rounded corners. The reader and the item must be set before
 * presentInViewController, which reads both to size the panel and start the load. Closing runs
 * once per controller: m_closing is set there and not cleared again.
 */
#include "reader/ModalVideoPlayerController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "reader/Reader.h"
#include "reader/ReaderVideoOverlay.h"
#include "reader/ReaderSupport.h"

#include <QPainterPath>

#include <cmath>

ModalVideoPlayerController::~ModalVideoPlayerController()
{
    // The observers call back into this object through a plain pointer, so they go before the
    // views change.
    m_frameObservation.reset();
    m_containerObservation.reset();
    // The reader is shared and can outlive this controller, so its view is taken out of the panel.
    // The check avoids creating a view just to remove it.
    if (m_reader && m_reader->isViewLoaded())
        m_reader->view()->removeFromSuperview();
    for (const auto& v : {m_backgroundView, m_overlayView, m_overlayContainerView})
        if (v)
            v->removeFromSuperview();
}

double ModalVideoPlayerController::panelHeightForItem(const ItemPtr& item)
{
    if (!item)
        return 364;
    const QVariant tweet = item->getMeta(1);
    // The tweet is tested before the shares, so an item that has both gets 454, not 664.
    if (tweet.isValid() && !tweet.isNull() && !tweet.toString().isEmpty())
        return 454;
    if (item->shares() && !item->shares()->isEmpty())
        return 664;
    return 364;
}

void ModalVideoPlayerController::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);
    m_backgroundView = std::make_shared<ui::View>(root->bounds());
    m_backgroundView->setBackgroundColor(ui::Color::black());
    m_backgroundView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The controller holds the background view, which holds the recognizer; a strong pointer in
    // the handler would close that circle and keep the controller alive.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    m_backgroundView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = readersupport::locked<ModalVideoPlayerController>(weak))
            self->close();
    }));
    m_overlayContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, 670, 400));
    // Four flexible margins with a fixed size keep the panel centred when the root view is
    // resized.
    m_overlayContainerView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                                ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    m_overlayView = std::make_shared<ui::View>(ui::Rect(0, 0, 670, 400));
    m_overlayView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_overlayView->layer().setCornerRadius(8);
    // Clipping is set on the inner view because on the container it would cut off the shadow,
    // which lies outside the bounds.
    m_overlayView->setClipsToBounds(true);
    m_overlayView->setBackgroundColor(ui::Color::black());
    m_overlayContainerView->addSubview(m_overlayView);
    root->addSubview(m_backgroundView);
    root->addSubview(m_overlayContainerView);
    m_overlayContainerView->layer().setShadowColor(ui::Color::black());
    m_overlayContainerView->layer().setShadowRadius(10);
    m_overlayContainerView->layer().setShadowOpacity(0.75);
    m_overlayContainerView->layer().setShadowOffset(ui::Size(0, 5));
    updateShadowPath();
    m_frameObservation = root->observeValueForKey(QStringLiteral("frame"), [this] { updateShadowPath(); });
    m_containerObservation = m_overlayContainerView->observeValueForKey(QStringLiteral("frame"), [this] { updateShadowPath(); });
}

void ModalVideoPlayerController::updateShadowPath()
{
    if (!m_overlayContainerView)
        return;
    QPainterPath path;
    // An explicit shadow path does not follow the view's size, hence the two frame observers that
    // call this again. The radius of 8 matches the corners of the inner view.
    path.addRoundedRect(m_overlayContainerView->bounds().toQt(), 8, 8);
    m_overlayContainerView->layer().setShadowPath(path);
}

double ModalVideoPlayerController::translationOffset()
{
    if (!isViewLoaded() || !m_overlayView)
        return 0;
    // The distance that puts the panel's top edge on the bottom edge of the screen. With a root
    // 768 high and a panel of 364 at y 202, it is 566.
    return view()->frame().height() - m_overlayContainerView->frame().origin.y;
}

void ModalVideoPlayerController::presentInViewController(ui::ViewController* parent, bool)
{
    if (!parent)
        return;
    // Asking for the view comes first: loadView creates the panel views used below.
    const ui::ViewPtr root = view();
    const ui::Rect parentBounds = parent->view()->bounds();
    root->setFrame(parentBounds);
    const double h = panelHeightForItem(m_item);
    // For a 1024 x 768 parent and a height of 664 this gives x 187 and y 52; rounding keeps the
    // edges on whole points.
    m_overlayContainerView->setFrame(ui::Rect(std::round((parentBounds.width() - 650) / 2),
                                              std::round((parentBounds.height() - h) / 2), 650, h));
    // The offset is computed from the frame just set, so these two steps cannot be swapped.
    m_overlayContainerView->setTransform(ui::AffineTransform::translation(0, translationOffset()));
    m_backgroundView->setAlpha(0);
    if (m_reader) {
        m_reader->view()->setFrame(m_overlayView->bounds());
        m_reader->view()->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleWidth |
                                              ui::FlexibleHeight);
        m_overlayView->addSubview(m_reader->view());
    }
    parent->view()->addSubview(root);
    parent->addChildViewController(sharedAs<ui::ViewController>());
    auto container = m_overlayContainerView;
    auto background = m_backgroundView;
    ui::View::animate(0.3, 0, ui::AnimationCurveEaseOut, [container, background] {
        container->setTransform(ui::AffineTransform());
        background->setAlpha(0.6);
    });
    if (m_reader) {
        // The view type and the container are set before loadItem, so the load starts as video and
        // a close from the reader already reaches this panel.
        m_reader->setSelectedViewType(3);
        m_reader->setViewIsVisible(true);
        m_reader->videoOverlay().setPresentingContainer(this);
        m_reader->loadItem(m_item);
    }
}

void ModalVideoPlayerController::close()
{
    dismissViewControllerAnimated(true);
}

void ModalVideoPlayerController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // A second call returns here, and its completion is not run.
    if (m_closing)
        return;
    m_closing = true;
    if (m_reader) {
        m_reader->stopPlayer();
        m_reader->videoOverlay().setPresentingContainer(nullptr);
    }
    m_frameObservation.reset();
    m_containerObservation.reset();
    // The strong pointer keeps the controller alive until the animation ends, even if the close
    // callback drops the owner's reference.
    auto self = std::dynamic_pointer_cast<ModalVideoPlayerController>(shared_from_this());
    auto container = m_overlayContainerView;
    auto background = m_backgroundView;
    const double offset = translationOffset();
    ui::View::animate(animated ? 0.3 : 0, 0, ui::AnimationCurveEaseIn,
                      [container, background, offset] {
                          container->setTransform(ui::AffineTransform::translation(0, offset));
                          background->setAlpha(0);
                      },
                      [self, completion](bool) {
                          self->removeFromViewHierarchy();
                          if (completion)
                              completion();
                      });
    // A copy is called, so the callback may replace m_onClose or release its owner while it runs.
    if (auto onClose = m_onClose)
        onClose();
    // The list beneath shows again.
    if (const auto list = readersupport::listHost())
        list->viewWillAppear(animated);
}

void ModalVideoPlayerController::removeFromViewHierarchy()
{
    if (isViewLoaded())
        view()->removeFromSuperview();
    if (parentViewController())
        removeFromParentViewController();
}
