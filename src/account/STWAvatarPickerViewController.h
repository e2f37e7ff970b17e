#pragma once
// The screen on which the user picks a new avatar and uploads it. A round preview sits on top of a grouped
// table: the photo row ("From Library", and "Take a Photo" when there is a camera) and one row per avatar source
// (Facebook, Twitter — one row per system account once they are known —, Gravatar). A source's loaded picture
// goes into the preview when its row is tapped; a new photo is cropped into the circle first.
//
// The camera and the crop editor never show in the picker the user opened (the main picker): they run in a
// second picker with `onlyViewfinder` set, presented modally in its own navigation stack, whose "Done" hands
// the cropped square back to the main picker's preview and goes.
//
// "Save" is enabled once a new picture was chosen; it uploads the preview's picture ("setAvatar", fitted into
// 650 x 650, JPEG 0.8, prepared off the main thread) under the upload overlay. One upload runs at a time, from
// the tap on. Success stores the reply's "url" as the avatar, marks the avatar as set, posts
// STWUserMetadataChangedNotification and closes the screen 1.5 s later; a failure takes the overlay away and
// keeps the picture for another try. The screen closes once, however many ways ask for it; closing the main
// picker posts the page message "avatarScreenClosed". Main thread only (the upload's preparation and the
// pictures' decoding run on workers and come back to the main queue).
#include "account/STWAvatarService.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientView.h"
#include "screens/STWVariableHeightTableViewController.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class CaptureSession;
class MGNBarButtonItem;
class STWAvatarEditorViewController;
class STWAvatarPreviewView;
class STWUploadProgressViewController;
namespace sheets {
class PhotoLibraryViewController;
}
namespace ui {
class TapGestureRecognizer;
}

class STWAvatarPickerViewController : public STWVariableHeightTableViewController {
public:
    STWAvatarPickerViewController();
    ~STWAvatarPickerViewController() override;

    static constexpr double kPreviewHeight = 100;
    // The viewfinder's preview on a phone; on a tablet it is the height between the bars.
    static constexpr double kViewfinderPreviewHeight = 355;
    // The bottom bar with the shutter.
    static constexpr double kShutterBarHeight = 54;
    static constexpr double kShadowHeight = 3;
    // Seconds between a library pick and the editor, and between a successful upload and the close.
    static constexpr double kEditorDelay = 0.5;
    static constexpr double kCloseDelay = 1.5;

    // The sources in the order they are made (Facebook, Twitter, Gravatar), and any picker's own.
    static std::vector<std::shared_ptr<STWAvatarService>> makeServices();

    void load() override;

    std::shared_ptr<STWAvatarPreviewView> avatarPreview() const { return m_avatarPreview; }
    const std::vector<std::shared_ptr<STWAvatarService>>& services() const { return m_services; }
    bool onlyViewfinder() const { return m_onlyViewfinder; }
    void setOnlyViewfinder(bool only) { m_onlyViewfinder = only; }
    // Whether the device has a camera for the photo row's "Take a Photo".
    static bool hasCamera();

    // Camera.
    void openCamera();
    void closeCamera();
    void openViewfinder(bool animated);
    void closeViewfinder(bool animated);
    // The session, made on first use; none when no camera input could be made.
    CaptureSession* captureSession();
    void takePicture();
    bool isCameraOpen() const { return m_isCameraOpen; }

    // Crop editor.
    void openEditorWithImage(const ui::ImagePtr& image);
    void closeEditor();
    void chooseEditedImage();
    void imageFinishedCropping(const ui::ImagePtr& cropped);
    std::shared_ptr<STWAvatarEditorViewController> editor() const { return m_editor; }

    // Photo library: a popover pointed at `anchor` on tablets, a modal sheet on phones. While another screen
    // is still up (or going), the sheet is tried again every kPickerRetrySeconds, kPickerRetries times at most.
    static constexpr double kPickerRetrySeconds = 0.15;
    static constexpr int kPickerRetries = 20;
    void openImagePicker(ui::View* anchor, int tries = 0);
    std::shared_ptr<sheets::PhotoLibraryViewController> imagePicker() const { return m_imagePicker; }

    // The picture the preview shows becomes the one to upload (a source's, or a crop handed back).
    void chooseNewImage(const ui::ImagePtr& image);
    bool hasNewPicture() const { return m_hasNewPicture; }

    // Upload.
    void save();
    bool isUploading() const { return m_uploading; }
    std::shared_ptr<STWUploadProgressViewController> progressView() const { return m_progressView; }
    std::shared_ptr<MGNBarButtonItem> saveButton() const { return m_saveButton; }
    // The upload's answer (main thread): success with the reply's address, or failure.
    void uploadFinished(bool succeeded, const QVariant& url);

    // Toolbars.
    void showDefaultToolbar();
    void showOpenCameraToolbar();
    void showImageEditorToolbar();
    std::shared_ptr<ui::Button> takePictureButton() const { return m_takePictureButton; }

    // Twitter's per-account sources replace the source that found them.
    void replaceServicesFromNotification(const Notification& notification);
    void updateShadowOpacity();
    std::shared_ptr<ui::GradientView> scrollShadowView() const { return m_scrollShadowView; }

    // Closes the screen once (later requests do nothing); the main picker posts "avatarScreenClosed" first.
    void close();
    bool isClosed() const { return m_closed; }
    // The viewfinder-only picker this one presented last (tests).
    std::shared_ptr<STWAvatarPickerViewController> viewfinderPicker() const { return m_viewfinderPicker.lock(); }

    // The screen framework's hooks.
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void loadScrollView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void updateStyle() override;
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    void didCreateCell(ui::TableViewCell& cell) override;
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    double bottomToolbarAnimationDuration() const override { return 0.6; }
    bool shouldShowRotatationLock() const override { return false; }
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    int numberOfSectionsInTableView(ui::TableView*) override { return int(m_services.size()) + 1; }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int section) override;
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;

private:
    // A viewfinder-only picker for this one, loaded, made ready by `prepare` and presented in its own stack.
    void presentViewfinderPicker(const std::function<void(STWAvatarPickerViewController&)>& prepare);
    void updateSaveButton();
    void stopCamera();
    void libraryPicked(const QString& path);
    void showError(const QString& title, const QString& message);
    void setTopItems(const std::vector<ui::BarButtonItemPtr>& items, const QString& title);

    bool m_onlyViewfinder = false;
    bool m_isCameraOpen = false;
    bool m_hasNewPicture = false;
    bool m_uploading = false;
    bool m_closed = false;
    bool m_editorPending = false;
    std::vector<std::shared_ptr<STWAvatarService>> m_services;
    std::shared_ptr<STWAvatarPreviewView> m_avatarPreview;
    std::unique_ptr<CaptureSession> m_cameraSession;
    bool m_sessionTried = false;
    ui::ImagePtr m_selectedImageBeforeEdit;
    std::shared_ptr<ui::TapGestureRecognizer> m_cameraTapRecognizer;
    std::shared_ptr<ui::Button> m_takePictureButton;
    std::shared_ptr<ui::GradientView> m_scrollShadowView;
    std::shared_ptr<STWUploadProgressViewController> m_progressView;
    std::shared_ptr<STWAvatarEditorViewController> m_editor;
    std::shared_ptr<sheets::PhotoLibraryViewController> m_imagePicker;
    std::shared_ptr<MGNBarButtonItem> m_saveButton;
    std::weak_ptr<STWAvatarPickerViewController> m_mainPicker;
    std::weak_ptr<STWAvatarPickerViewController> m_viewfinderPicker;
    QString m_closeKey;
};
