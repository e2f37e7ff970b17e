/*
 * Shows a picture in a scroll view under a crop frame and converts the scroll position into a
 * pixel rectangle of that picture. layoutEditor sets the picture's size at zoom 1, the zoom limits
 * and the centred start; updateInsets then follows each zoom so the picture's edges can meet the
 * crop square. cropRectInImage inverts that geometry, and croppedImage draws the result. All of
 * them read the same cropRect from the frame view and the same fillFactor, so a change to one side
 * of the conversion must be matched on the other.
 */
#include "account/STWAvatarEditorViewController.h"

#include "account/STWAvatarEditorFrameView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/GraphicsContext.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// Passes layout passes on to the controller. The pointer back is raw, and the controller's
// destructor clears it because the view may outlive the controller.
class STWAvatarEditorViewController::RootView : public ui::View {
public:
    explicit RootView(STWAvatarEditorViewController* owner)
        : m_owner(owner)
    {
    }
    void layoutSubviews() override
    {
        if (m_owner)
            m_owner->layoutEditor(false);
    }
    QString className() const override { return QStringLiteral("STWAvatarEditorView"); }
    STWAvatarEditorViewController* m_owner;
};

// Names the picture as the view to zoom and refreshes the insets as the content size changes. Its
// raw owner pointer is cleared by the controller's destructor as well.
class STWAvatarEditorViewController::ZoomDelegate : public ui::ScrollViewDelegate {
public:
    explicit ZoomDelegate(STWAvatarEditorViewController* owner)
        : m_owner(owner)
    {
    }
    ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView*) override
    {
        return m_owner ? m_owner->m_imageView : nullptr;
    }
    void scrollViewDidZoom(ui::ScrollView*) override
    {
        if (m_owner)
            m_owner->updateInsets();
    }
    STWAvatarEditorViewController* m_owner;
};

STWAvatarEditorViewController::STWAvatarEditorViewController() = default;

STWAvatarEditorViewController::~STWAvatarEditorViewController()
{
    if (m_zoomDelegate)
        m_zoomDelegate->m_owner = nullptr;
    // isViewLoaded is asked first so that destroying a controller that was never shown does not
    // build its view.
    if (auto root = std::dynamic_pointer_cast<RootView>(isViewLoaded() ? view() : nullptr))
        root->m_owner = nullptr;
}

void STWAvatarEditorViewController::setSourceImage(ui::ImagePtr image)
{
    // Reduction keeps the proportions: 4000 x 3000 pixels become 1280 x 960. Pictures at or below
    // the limit are used unchanged.
    if (image && std::max(image->pixelSize().width(), image->pixelSize().height()) > kMaxPictureSide) {
        const QImage reduced = image->qimage().scaled(QSize(kMaxPictureSide, kMaxPictureSide), Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation);
        image = std::make_shared<ui::Image>(reduced, 1.0);
    }
    m_sourceImage = std::move(image);
    if (m_imageView)
        m_imageView->setImage(m_sourceImage);
    if (isViewLoaded())
        layoutEditor(true);
}

void STWAvatarEditorViewController::loadView()
{
    auto root = std::make_shared<RootView>(this);
    root->setFrame(ui::Rect(0, 0, 320, 355));
    root->setBackgroundColor(ui::Color::black());
    root->setClipsToBounds(true);
    m_zoomDelegate = std::make_shared<ZoomDelegate>(this);
    m_scrollView = std::make_shared<ui::ScrollView>(root->bounds());
    m_scrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setMultipleTouchEnabled(true);
    m_scrollView->setAlwaysBounceHorizontal(true);
    m_scrollView->setAlwaysBounceVertical(true);
    m_scrollView->setDelegate(m_zoomDelegate);
    m_imageView = std::make_shared<ui::ImageView>();
    m_imageView->setContentMode(ui::ContentMode::ScaleToFill);
    m_imageView->setImage(m_sourceImage);
    m_scrollView->addSubview(m_imageView);
    root->addSubview(m_scrollView);
    m_frameView = std::make_shared<STWAvatarEditorFrameView>(root->bounds());
    m_frameView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(m_frameView);
    setView(root);
    layoutEditor(true);
}

// The source picture is kept, so a later loadView can show it again. Clearing the laid-out state
// makes the next layout start afresh instead of comparing with views that are gone.
void STWAvatarEditorViewController::viewDidUnload()
{
    m_scrollView.reset();
    m_imageView.reset();
    m_frameView.reset();
    m_laidOutImage.reset();
    m_laidOutCrop = ui::Rect();
}

double STWAvatarEditorViewController::fillFactor() const
{
    if (!m_sourceImage || !m_frameView)
        return 1;
    const QSize px = m_sourceImage->pixelSize();
    const ui::Rect crop = m_frameView->cropRect();
    if (px.isEmpty() || crop.width() <= 0 || crop.height() <= 0)
        return 1;
    // The larger ratio makes the picture cover the square on both axes. For a 266-point square and
    // 1280 x 960 pixels the ratios are 0.208 and 0.277; 0.277 gives about 354.7 x 266 points,
    // whereas 0.208 would leave the height short.
    return std::max(crop.width() / px.width(), crop.height() / px.height());
}

void STWAvatarEditorViewController::layoutEditor(bool force)
{
    if (!m_scrollView || !m_frameView)
        return;
    const ui::Rect crop = m_frameView->cropRect();
    // Without this return an ordinary layout pass would throw away the user's zoom and position.
    // Layout starts over when the crop square or the picture differs from last time, or when
    // forced.
    if (!force && crop == m_laidOutCrop && m_sourceImage == m_laidOutImage)
        return;
    m_laidOutCrop = crop;
    m_laidOutImage = m_sourceImage;
    // Unscaled first, so the picture's own size is set as it is.
    m_imageView->setTransform(ui::AffineTransform());
    if (!m_sourceImage) {
        m_imageView->setFrame(ui::Rect());
        m_scrollView->setContentSize(ui::Size());
        return;
    }
    const double k = fillFactor();
    const QSize px = m_sourceImage->pixelSize();
    const ui::Size size(px.width() * k, px.height() * k);
    m_imageView->setFrame(ui::Rect(0, 0, size.width, size.height));
    m_scrollView->setContentSize(size);
    m_scrollView->setMinimumZoomScale(kMinimumZoomScale);
    m_scrollView->setMaximumZoomScale(kMaximumZoomScale);
    m_scrollView->setZoomScale(1);
    // Called before the offset is set, so the insets already allow the negative offsets that
    // centring can need.
    updateInsets();
    // Centred: the middle of the picture under the middle of the crop square.
    m_scrollView->setContentOffset(
        ui::Point(size.width / 2 - crop.midX(), size.height / 2 - crop.midY()));
}

void STWAvatarEditorViewController::updateInsets()
{
    if (!m_scrollView || !m_frameView)
        return;
    const ui::Rect crop = m_frameView->cropRect();
    const ui::Size b = m_scrollView->bounds().size;
    const ui::Size content = m_scrollView->contentSize();
    // A picture smaller than the square gets half the missing length on both sides. At a content
    // width of 71 in a 266-point square that is 97.5 points left and right, which holds it in the
    // middle; a larger picture gets 0.
    const double extraX = std::max(0.0, (crop.width() - content.width) / 2);
    const double extraY = std::max(0.0, (crop.height() - content.height) / 2);
    m_scrollView->setContentInset(ui::EdgeInsets(crop.minY() + extraY, crop.minX() + extraX,
                                                 b.height - crop.maxY() + extraY, b.width - crop.maxX() + extraX));
}

ui::Rect STWAvatarEditorViewController::cropRectInImage() const
{
    if (!m_sourceImage || !m_scrollView || !m_frameView)
        return ui::Rect();
    const double pointsPerPixel = fillFactor() * m_scrollView->zoomScale();
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // values, before the divisions below.
    if (!(pointsPerPixel > 0))
        return ui::Rect();
    const ui::Rect crop = m_frameView->cropRect();
    const ui::Point offset = m_scrollView->contentOffset();
    // The crop square in the scroll view's content, then in the picture's pixels.
    return ui::Rect((offset.x + crop.minX()) / pointsPerPixel, (offset.y + crop.minY()) / pointsPerPixel,
                    crop.width() / pointsPerPixel, crop.height() / pointsPerPixel);
}

ui::ImagePtr STWAvatarEditorViewController::croppedImage() const
{
    const ui::Rect area = cropRectInImage();
    if (!m_sourceImage || area.width() <= 0 || area.height() <= 0)
        return nullptr;
    const int side = m_sourceImage->pixelSize().width();
    if (side <= 0)
        return nullptr;
    // The width is the source's own and the height follows the area's proportions. An area of 960
    // x 960 pixels in a 1280-wide picture is therefore drawn at 1280 x 1280, scaled up by 1.33.
    QImage out(side, int(std::lround(side * area.height() / area.width())), QImage::Format_ARGB32_Premultiplied);
    // The area may reach past the picture when it is zoomed out, and drawImage leaves those pixels
    // untouched, so they need a colour first.
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scale comes before translate because QPainter applies the later call to the coordinates
    // first: the area's corner moves to the origin, then is enlarged.
    painter.scale(out.width() / area.width(), out.height() / area.height());
    painter.translate(-area.minX(), -area.minY());
    painter.drawImage(QPointF(0, 0), m_sourceImage->qimage());
    painter.end();
    return std::make_shared<ui::Image>(std::move(out), 1.0);
}

void STWAvatarEditorViewController::doneAction()
{
    if (m_scrollView) {
        // Stopped where it is, but never beside the picture (a bounce may not be over).
        m_scrollView->stopScrolling();
        const ui::Point min = m_scrollView->minimumContentOffset();
        const ui::Point max = m_scrollView->maximumContentOffset();
        const ui::Point o = m_scrollView->contentOffset();
        // The inner max guards std::clamp, whose behaviour is undefined when the upper bound lies
        // below the lower one.
        m_scrollView->setContentOffset(
            ui::Point(std::clamp(o.x, min.x, std::max(min.x, max.x)), std::clamp(o.y, min.y, std::max(min.y, max.y))));
    }
    ui::ImagePtr cropped = croppedImage();
    if (!cropped) {
        qCWarning(lcAccount) << "crop editor: no picture to crop";
        return;
    }
    // The callback is copied into the block, so it can still run if this controller is released
    // before the main queue gets to it.
    auto done = m_done;
    dispatchMain([done, cropped] {
        if (done)
            done(cropped);
    });
}

void STWAvatarEditorViewController::cancelAction()
{
    auto cancel = m_cancel;
    dispatchMain([cancel] {
        if (cancel)
            cancel();
    });
}
