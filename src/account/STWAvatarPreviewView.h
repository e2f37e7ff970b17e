#pragma once
// The round preview at the top of the avatar picker. It shows one of three looks: the picture (a circle with a
// white border and a soft shadow, filled by the picture), the live camera (the session's picture in the same
// circle, the still picture hidden) or the crop editor (the editor's view over the preview, the circle hidden).
// The circle is three quarters of the view's height across (at most nine tenths of its width), centred, and
// follows the size as the picker changes it (100 high normally; in the viewfinder 355 on a phone, and on a
// tablet all the height between the bars, the circle in its middle). Main thread only.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <QUrl>

#include <memory>

class CaptureSession;
class ImageRequest;

class STWAvatarPreviewView : public ui::View {
public:
    explicit STWAvatarPreviewView(const ui::Rect& frame);
    ~STWAvatarPreviewView() override;

    // The side of the thumbnail asked for the current avatar.
    static constexpr int kThumbnailSide = 88;

    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;

    // The circle's square: three quarters of the height across (at most nine tenths of the width), centred, on
    // whole points.
    ui::Rect imageRect() const;
    // Where the crop editor's view goes: the whole preview on a phone, a square a little larger than the
    // circle around it on a tablet.
    ui::Rect editorFrame() const;

    ui::ImagePtr image() const { return m_image; }
    // No picture shows the plain avatar.
    void setImage(ui::ImagePtr image);
    QUrl imageURL() const { return m_imageURL; }
    // Loads an 88-point thumbnail of the avatar at `url` into the preview; no address shows the plain avatar.
    void setImageURL(const QUrl& url);

    // Shows the session's live picture in the circle (none shows the picture again). The preview does not own
    // the session; it stops receiving its frames when another (or none) is shown.
    void showCaptureSession(CaptureSession* session);
    CaptureSession* captureSession() const { return m_session; }
    // The device's orientation changed: the live picture is upright already, only the circle is laid out.
    void updateCameraOrientation();

    // Hosts the editor's view over the preview (none removes it and shows the circle again).
    void showEditor(const std::shared_ptr<ui::ViewController>& editor);
    std::shared_ptr<ui::ViewController> editor() const { return m_editor; }

    // The views of the circle (tests).
    ui::ViewPtr containerView() const { return m_container; }
    ui::ViewPtr imageLayerView() const { return m_imageView; }
    ui::ViewPtr cameraLayerView() const { return m_cameraView; }

    QString className() const override { return QStringLiteral("STWAvatarPreviewView"); }

private:
    void didMoveToWindow() override;

    ui::ImagePtr m_image;
    QUrl m_imageURL;
    std::shared_ptr<ImageRequest> m_avatarRequest;
    ui::ViewPtr m_container;  // the round frame: border, black fill, shadow
    ui::ViewPtr m_imageView;  // the picture, aspect-filled in the circle
    ui::ViewPtr m_cameraView; // the live picture while a session is shown
    CaptureSession* m_session = nullptr;
    std::shared_ptr<ui::ViewController> m_editor;
    bool m_observing = false;
};
