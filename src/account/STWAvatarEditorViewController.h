#pragma once
// The avatar crop editor: the new picture on a zooming scroll view under a circular frame. The user moves it
// with one finger and zooms it with two (0.2 to 10 times the size at which it just covers the circle's
// square; a turning gesture does nothing). Done renders the square under the circle at the picture's width
// and hands it to the done callback on the main queue; Cancel hands nothing over. Pictures larger than
// kMaxPictureSide on their longer side are reduced to it first. Main thread only.
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

class STWAvatarEditorFrameView;

class STWAvatarEditorViewController : public ui::ViewController {
public:
    STWAvatarEditorViewController();
    ~STWAvatarEditorViewController() override;

    static constexpr double kMinimumZoomScale = 0.2;
    static constexpr double kMaximumZoomScale = 10;
    static constexpr int kMaxPictureSide = 1280;

    ui::ImagePtr sourceImage() const { return m_sourceImage; }
    // The picture to crop (reduced to kMaxPictureSide when larger); shown at zoom 1, centred under the circle.
    void setSourceImage(ui::ImagePtr image);
    // Turning the picture by a gesture is off and stays off.
    bool rotationEnabled() const { return false; }

    void setDoneCallback(std::function<void(ui::ImagePtr cropped)> callback) { m_done = std::move(callback); }
    void setCancelCallback(std::function<void()> callback) { m_cancel = std::move(callback); }

    // Done: crops and calls the done callback on the main queue (once per tap; nothing without a picture).
    void doneAction();
    // Cancel: calls the cancel callback on the main queue; no picture is made.
    void cancelAction();

    // The part of the source picture (its pixels) under the circle's square now.
    ui::Rect cropRectInImage() const;
    // The square under the circle rendered at the source picture's width (outside the picture: black).
    ui::ImagePtr croppedImage() const;

    std::shared_ptr<ui::ScrollView> scrollView() const { return m_scrollView; }
    std::shared_ptr<ui::ImageView> imageView() const { return m_imageView; }
    std::shared_ptr<STWAvatarEditorFrameView> frameView() const { return m_frameView; }

    void loadView() override;
    void viewDidUnload() override;

private:
    class RootView;
    class ZoomDelegate;
    friend class RootView;
    friend class ZoomDelegate;
    // Fits the scroll view to the crop square: zoom 1 covers it, the picture centred (again after the crop
    // square or the picture changed).
    void layoutEditor(bool force);
    // Insets that let each edge of the picture reach the matching edge of the crop square, and keep a picture
    // smaller than the square centred in it.
    void updateInsets();
    // Points of the zooming view per source pixel at zoom 1.
    double fillFactor() const;

    ui::ImagePtr m_sourceImage;
    std::function<void(ui::ImagePtr)> m_done;
    std::function<void()> m_cancel;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<STWAvatarEditorFrameView> m_frameView;
    std::shared_ptr<ZoomDelegate> m_zoomDelegate;
    ui::Rect m_laidOutCrop;
    ui::ImagePtr m_laidOutImage;
};
