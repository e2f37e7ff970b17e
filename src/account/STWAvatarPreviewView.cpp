/*
 * Shows a round picture that can give way to live camera frames or to an editor's view, and keeps
 * them sized to the view. The geometry starts from imageRect, which layoutSubviews turns into the
 * frame, border, shadow and masks, and editorFrame into the editor's place on a tablet. Loading an
 * address is asynchronous: m_avatarRequest holds the one request whose answer still counts, and
 * clearing it gives the load up. Showing or dropping a session replaces the camera view, whose
 * presence decides whether the still picture is hidden.
 */
#include "account/STWAvatarPreviewView.h"

#include "data/extras/DeviceHelpers.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/services/Camera.h"
#include "screens/ColorAdditions.h"

#include <QPainterPath>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

QPainterPath ellipseIn(const ui::Rect& r)
{
    QPainterPath path;
    path.addEllipse(QRectF(r.minX(), r.minY(), r.width(), r.height()));
    return path;
}

// A round content view inside the frame: clipped to the circle, its picture filling it.
ui::ViewPtr makeRoundContent()
{
    auto view = std::make_shared<ui::View>();
    view->setClipsToBounds(true);
    view->layer().setContentsGravity(ui::ContentsGravity::ResizeAspectFill);
    view->setUserInteractionEnabled(false);
    return view;
}

} // namespace

STWAvatarPreviewView::STWAvatarPreviewView(const ui::Rect& frame) : ui::View(frame)
{
    m_container = std::make_shared<ui::View>();
    m_container->setBackgroundColor(ui::Color::black());
    m_container->layer().setBorderColor(ui::Color::white(1));
    m_container->layer().setBorderWidth(1);
    m_container->layer().setShadowColor(MGNColor::rgb(50, 0.5));
    m_container->layer().setShadowOffset(ui::Size(0, 0));
    m_container->layer().setShadowOpacity(1);
    m_container->layer().setShadowRadius(4);
    m_container->setUserInteractionEnabled(false);
    m_imageView = makeRoundContent();
    m_container->addSubview(m_imageView);
    addSubview(m_container);
    setBackgroundColor(ui::Color::clear());
    layoutSubviews();
}

STWAvatarPreviewView::~STWAvatarPreviewView()
{
    // The session can outlive this view, so its handler is taken off here.
    if (m_session)
        m_session->setFrameHandler({});
    NotificationCenter::defaultCenter().removeObserver(this);
}

void STWAvatarPreviewView::didMoveToWindow()
{
    // The orientation is followed from the first time the preview is shown until it goes away.
    if (m_observing || !window())
        return;
    // Moving to another window later must not register a second observer.
    m_observing = true;
    // The block holds the view weakly, so the registration does not keep it alive; the destructor
    // removes it.
    std::weak_ptr<STWAvatarPreviewView> weak = sharedAs<STWAvatarPreviewView>();
    NotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto self = weak.lock())
                                                            self->updateCameraOrientation();
                                                    });
}

void STWAvatarPreviewView::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    // Laid out at once, so the circle does not wait for the next layout pass after a size change.
    layoutSubviews();
}

ui::Rect STWAvatarPreviewView::imageRect() const
{
    // While the height animates the circle follows what is shown.
    const ui::Rect b = presentationBounds();
    // A tall preview (a tablet's viewfinder) leaves room at the sides still.
    const double side = std::min(b.height() * 0.75, b.width() * 0.9);
    const double x = b.midX() - side / 2, y = b.midY() - side / 2;
    // The edges are rounded outwards, so the circle is never cut short. At 320 x 100 the side is
    // 75 and the origin (122.5, 12.5), which gives left 122, top 12 and a size of 76 x 76.
    const double left = std::floor(x), top = std::floor(y);
    return ui::Rect(left, top, std::ceil(x + side) - left, std::ceil(y + side) - top);
}

void STWAvatarPreviewView::layoutSubviews()
{
    if (!m_container)
        return;
    // One point more on each side makes room for the border outside the picture's rect: 76 x 76
    // becomes 78 x 78, with a corner radius of 39.
    const ui::Rect frame = imageRect().insetBy(-1, -1);
    m_container->setFrame(frame);
    m_container->layer().setCornerRadius(frame.height() / 2);
    m_container->layer().setShadowPath(ellipseIn(m_container->bounds()));
    // The content reaches half a point under the one-point border, so no gap shows between the
    // two.
    const ui::Rect inner = m_container->bounds().insetBy(0.5, 0.5);
    for (const ui::ViewPtr& content : {m_imageView, m_cameraView}) {
        if (!content)
            continue;
        content->setFrame(inner);
        // This mask is what makes the content round, and it must be set again whenever the size
        // changes.
        content->layer().setMaskPath(ellipseIn(content->bounds()));
    }
    m_imageView->setHidden(m_cameraView != nullptr);
    // An editor whose view is not loaded, or has moved to another parent, is left alone.
    if (m_editor && m_editor->isViewLoaded() && m_editor->view()->superview().get() == this)
        m_editor->view()->setFrame(editorFrame());
}

ui::Rect STWAvatarPreviewView::editorFrame() const
{
    if (!isPadDevice())
        return bounds();
    // Adds about 59 points to the width and to the height of the circle's rect, half on each side.
    const double grow = roundToScreenPixel(29.5);
    return imageRect().insetBy(-grow, -grow);
}

void STWAvatarPreviewView::setImage(ui::ImagePtr image)
{
    if (!image)
        image = ui::Image::named(QStringLiteral("ShareRecents_PlainAvatar"));
    // The plain avatar is stored like any other picture, so image() does not tell whether the user
    // has one.
    m_image = image;
    m_imageView->layer().setContents(image);
}

void STWAvatarPreviewView::setImageURL(const QUrl& url)
{
    m_imageURL = url;
    // Dropped before the address is looked at, so a late answer for the previous one fails the
    // check in the block below.
    m_avatarRequest.reset();
    // Without an address of its own the user has the plain avatar.
    if (url.isEmpty() || !url.isValid()) {
        setImage(nullptr);
        return;
    }
    auto request = ImageRequest::requestWithDictionary({{QStringLiteral("width"), kThumbnailSide},
                                                        {QStringLiteral("height"), kThumbnailSide},
                                                        {QStringLiteral("src"), url.toString()},
                                                        {QStringLiteral("notificationKey"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                        {QStringLiteral("allowUpScale"), 1},
                                                        {QStringLiteral("tryToFetchFromSource"), 1},
                                                        {QStringLiteral("wantsPNG"), true}});
    // Without a request the picture shown so far stays.
    if (!request)
        return;
    request->setGetUIImage(true);
    std::weak_ptr<STWAvatarPreviewView> weak = sharedAs<STWAvatarPreviewView>();
    // The request owns this block, so a strong reference to itself would keep it alive for good.
    std::weak_ptr<ImageRequest> weakRequest = request;
    request->setImageLoadedBlock([weak, weakRequest](const QImage& picture) {
        auto self = weak.lock();
        // Only the request of the address shown now; a picture chosen meanwhile stays.
        if (!self || picture.isNull() || !self->m_avatarRequest || weakRequest.lock() != self->m_avatarRequest)
            return;
        self->m_avatarRequest.reset();
        self->setImage(std::make_shared<ui::Image>(picture, picture.devicePixelRatio()));
    });
    // Stored before the cache is asked: an answer delivered during that call would otherwise fail
    // the block's check.
    m_avatarRequest = request;
    ImageCache::mainCache()->makeImageRequest(request);
}

void STWAvatarPreviewView::showCaptureSession(CaptureSession* session)
{
    // The session is held by a plain pointer and used again here and in the destructor, so it must
    // stay alive until another or none is shown, or this view is gone.
    if (m_session)
        m_session->setFrameHandler({});
    m_session = nullptr;
    if (m_cameraView) {
        m_cameraView->removeFromSuperview();
        m_cameraView.reset();
    }
    if (session) {
        m_session = session;
        m_cameraView = makeRoundContent();
        m_container->addSubview(m_cameraView);
        // The handler knows only the camera view made for this session, so a late frame from an
        // earlier session cannot paint over a newer one. Null frames are skipped and leave the
        // last picture standing.
        std::weak_ptr<ui::View> weakCamera = m_cameraView;
        auto show = [weakCamera](const QImage& frame) {
            if (auto camera = weakCamera.lock(); camera && !frame.isNull())
                camera->layer().setContents(std::make_shared<ui::Image>(frame));
        };
        // The latest frame fills the circle until the next one arrives; otherwise the black
        // container would show through.
        if (!session->lastFrame().isNull())
            show(session->lastFrame());
        session->setFrameHandler(show);
        updateCameraOrientation();
    }
    // A picture from the camera replaces the avatar being loaded.
    m_avatarRequest.reset();
    // Gives a new camera view its frame and mask, and hides or shows the still picture to match.
    layoutSubviews();
}

void STWAvatarPreviewView::updateCameraOrientation()
{
    // The sessions hand over upright frames; the circle only needs the new layout.
    setNeedsLayout();
}

void STWAvatarPreviewView::showEditor(const std::shared_ptr<ui::ViewController>& editor)
{
    if (m_editor && m_editor->isViewLoaded() && m_editor->view()->superview().get() == this)
        m_editor->view()->removeFromSuperview();
    // Comes before the early return, so passing no editor brings the circle back.
    m_container->setHidden(false);
    m_editor = editor;
    if (!editor)
        return;
    ui::ViewPtr view = editor->view();
    view->setFrame(editorFrame());
    addSubview(view);
    m_container->setHidden(true);
}
