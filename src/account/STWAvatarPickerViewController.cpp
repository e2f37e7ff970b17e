/*
 * Lets the user pick a new avatar, crop it and upload it, with one class playing two roles. The
 * main picker lists the sources and owns Save; for the camera and the crop editor it presents a
 * second picker with m_onlyViewfinder set. The cropped picture returns through m_mainPicker to
 * chooseNewImage, while a service's picture goes there directly. save then encodes and sends on a
 * worker, and uploadFinished handles the answer on the main queue. m_closed is set once by close,
 * and late callbacks check it or hold the picker weakly before they touch the screen.
 */
#include "account/STWAvatarPickerViewController.h"

#include "account/AccountToolbar.h"
#include "account/STWAccountNotifications.h"
#include "account/STWAvatarEditorViewController.h"
#include "account/STWAvatarPictures.h"
#include "account/STWAvatarPreviewView.h"
#include "account/STWAvatarServiceCell.h"
#include "account/STWFacebookAvatarService.h"
#include "account/STWGravatarAvatarService.h"
#include "account/STWLibraryOrCameraCell.h"
#include "account/STWTwitterAvatarService.h"
#include "account/STWUploadProgressViewController.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/Camera.h"
#include "platform/sheets/PhotoLibraryViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/ViewAdditions.h"
#include "webapp/ClosePage.h"

#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>

namespace {

const QString kServiceCell = QStringLiteral("ServiceCell");
const QString kLibraryCell = QStringLiteral("LibraryCell");
const QString kLibraryOrCameraCell = QStringLiteral("LibraryOrCameraCell");

// The reply's avatar address: a web address, or nothing.
QUrl avatarAddress(const QVariant& value)
{
    // The type is checked first because QVariant would turn a number or a boolean into text
    // without complaint.
    if (value.typeId() != QMetaType::QString)
        return QUrl();
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A relative path such as photo.jpg has no scheme and yields an empty URL, as do other schemes
    // and addresses without a host. Callers test the result with isEmpty.
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty()
               ? url
               : QUrl();
}

} // namespace

// The key carries a fresh UUID because the main picker and its viewfinder exist at the same time:
// cancelling the delayed close of one must leave the other's alone.
STWAvatarPickerViewController::STWAvatarPickerViewController()
    : m_closeKey(QStringLiteral("avatarPickerClose-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// The preview lets go of the session before it is stopped and destroyed, since the preview was
// given a bare pointer to an object this picker owns.
STWAvatarPickerViewController::~STWAvatarPickerViewController()
{
    cancelPerform(m_closeKey);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_avatarPreview)
        m_avatarPreview->showCaptureSession(nullptr);
    if (m_cameraSession)
        m_cameraSession->stopRunning();
}

// The order here is the order of the table's service sections: the service at index i is shown in
// section i + 1.
std::vector<std::shared_ptr<STWAvatarService>> STWAvatarPickerViewController::makeServices()
{
    return {std::make_shared<STWFacebookAvatarService>(), std::make_shared<STWTwitterAvatarService>(),
            std::make_shared<STWGravatarAvatarService>()};
}

bool STWAvatarPickerViewController::hasCamera() { return Camera::isAvailable(); }

void STWAvatarPickerViewController::load()
{
    STWVariableHeightTableViewController::load();
    m_services = makeServices();
    // The recognizer and the action belong to this picker, so a strong reference inside their
    // handlers would keep the picker alive through itself.
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    m_cameraTapRecognizer = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock())
            self->openCamera();
    });
    setAction(QStringLiteral("MGN_close"), [weak](const QVariant&) {
        if (auto self = weak.lock())
            self->close();
    });
    setTitle(localizedString(QStringLiteral("Photo")));
}

// ---- building the screen -----------------------------------------------------------------------------------------

void STWAvatarPickerViewController::loadScrollView()
{
    STWVariableHeightTableViewController::loadScrollView();
    // The row kinds, known before the table first asks for a row.
    registerClass<STWAvatarServiceCell>(kServiceCell);
    registerClass<STWTableViewCell>(kLibraryCell);
    registerClass<STWLibraryOrCameraCell>(kLibraryOrCameraCell);
    auto table = tableView();
    ui::ViewPtr container = scrollViewContainer();
    if (!table || !container)
        return;
    const double width = table->bounds().width();
    // Created here, after load has made the tap recognizer that is attached to it below. Index 0
    // puts it behind the other views of the container.
    m_avatarPreview = std::make_shared<STWAvatarPreviewView>(ui::Rect(0, 0, width, kPreviewHeight));
    mgn::autoTopBar(*m_avatarPreview);
    m_avatarPreview->addGestureRecognizer(m_cameraTapRecognizer);
    m_avatarPreview->setAccessibilityLabel(localizedString(QStringLiteral("Photo")));
    container->insertSubview(m_avatarPreview, 0);

    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setSectionFooterHeight(1);
    table->setContentInset(ui::EdgeInsets(0, 0, 10, 0));

    // Starts fully transparent; updateShadowOpacity brings it in as the rows scroll under the
    // preview.
    m_scrollShadowView = std::make_shared<ui::GradientView>(ui::Rect(0, kPreviewHeight, width, kShadowHeight));
    m_scrollShadowView->setStops({{0, ui::Color::white(0, 0.145)}, {1, ui::Color::white(0, 0)}});
    m_scrollShadowView->setUserInteractionEnabled(false);
    m_scrollShadowView->setAlpha(0);
    mgn::autoWidth(*m_scrollShadowView);
    container->addSubview(m_scrollShadowView);
    // updateStyle returns early while there is no preview, so it has to run now that the preview
    // and the shadow exist.
    updateStyle();
}

void STWAvatarPickerViewController::updateStyle()
{
    STWVariableHeightTableViewController::updateStyle();
    // The shutter bar follows the theme as the top bar does.
    if (auto bar = bottomToolbar())
        bar->setStyle(isDarkTextStyle() ? 7 : 0);
    auto table = tableView();
    if (!table || !m_avatarPreview)
        return;
    // A table without a background view falls back to a light grey, so the screen and the preview
    // still share one colour.
    const ui::Color background = table->backgroundView() ? table->backgroundView()->backgroundColor() : ui::Color::white(0.91015625);
    view()->setBackgroundColor(background);
    m_avatarPreview->setBackgroundColor(background);
    if (m_scrollShadowView) {
        // The line drawn at the shadow's edge is a subview; old ones are removed first, or each
        // theme change would stack another on top.
        for (const auto& sub : m_scrollShadowView->subviews())
            sub->removeFromSuperview();
        mgn::strokeViewWithColor(isDarkTextStyle() ? MGNColor::rgb(23) : MGNColor::rgb(233), 0, *m_scrollShadowView);
    }
}

void STWAvatarPickerViewController::viewDidLoad()
{
    STWVariableHeightTableViewController::viewDidLoad();
    // Services that already have authorization begin at once, so their rows can show a picture
    // without a tap. The others wait for the user to choose the row.
    for (const auto& service : m_services)
        service->startFetchingImageIfAuthorized();
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    // Registered without a sender filter, so notices from another picker's services arrive too;
    // replaceServicesFromNotification sorts those out by comparing the sender with its own list.
    NotificationCenter::defaultCenter().addObserver(this, STWAvatarServiceFoundMultipleAccountServicesNotification, nullptr,
                                                    [weak](const Notification& n) {
                                                        if (auto self = weak.lock())
                                                            self->replaceServicesFromNotification(n);
                                                    });
    // The table moves down by the preview's height and loses the same height, which leaves its
    // bottom edge where it was.
    if (auto table = tableView()) {
        ui::Rect frame = table->frame();
        frame.origin.y += kPreviewHeight;
        frame.size.height -= kPreviewHeight;
        table->setFrame(frame);
    }
    updateSaveButton();
}

void STWAvatarPickerViewController::viewWillAppear(bool animated)
{
    STWVariableHeightTableViewController::viewWillAppear(animated);
    // The viewfinder keeps the toolbar that openCamera or openEditorWithImage gave it before it
    // was presented.
    if (!m_onlyViewfinder)
        showDefaultToolbar();
    if (auto bar = topToolbar())
        bar->setHasRainbowBar(!isPadDevice());
}

void STWAvatarPickerViewController::viewDidLayoutSubviews()
{
    STWVariableHeightTableViewController::viewDidLayoutSubviews();
    updateShadowOpacity();
}

unsigned STWAvatarPickerViewController::supportedInterfaceOrientations() const
{
    return isPadDevice() ? unsigned(ui::OrientationMaskAll) : unsigned(ui::OrientationMaskPortrait);
}

bool STWAvatarPickerViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    return isPadDevice() || o == ui::InterfaceOrientation::Portrait;
}

// ---- the table ---------------------------------------------------------------------------------------------------

QString STWAvatarPickerViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    // Section 0 holds the new-photo row and later sections hold one service apiece. The identifier
    // for section 0 depends on the camera, because with one the row offers both sources and
    // without one it is a plain library row.
    if (indexPath.section > 0)
        return kServiceCell;
    return hasCamera() ? kLibraryOrCameraCell : kLibraryCell;
}

void STWAvatarPickerViewController::didCreateCell(ui::TableViewCell& cell)
{
    if (dynamic_cast<STWLibraryOrCameraCell*>(&cell))
        return;
    auto background = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(cell.bounds());
    // Marked both first and last because the row stands alone in its section and needs its ends
    // finished at top and bottom. The library-or-camera cell has left already and gets no such
    // background.
    background->setFirst(true);
    background->setLast(true);
    cell.setBackgroundView(background);
}

void STWAvatarPickerViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    if (auto* photo = dynamic_cast<STWLibraryOrCameraCell*>(&cell)) {
        photo->setAvatarPicker(sharedAs<STWAvatarPickerViewController>());
        return;
    }
    if (auto* row = dynamic_cast<STWAvatarServiceCell*>(&cell)) {
        const int index = indexPath.section - 1;
        // An index outside the list sets a null service, so a reused cell does not go on showing
        // the service it had before.
        row->setService(index >= 0 && index < int(m_services.size()) ? m_services[size_t(index)] : nullptr);
        return;
    }
    cell.textLabel()->setText(localizedString(QStringLiteral("From Library")));
    cell.setAccessibilityLabel(cell.textLabel()->text());
}

// A service row either hands over its loaded picture or starts fetching one, and is deselected at
// once. The library row returns earlier and stays selected while the sheet is up; openImagePicker
// deselects it afterwards. With a camera, a tap on the row itself does nothing here.
void STWAvatarPickerViewController::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        if (!hasCamera()) {
            auto cell = table ? table->cellForRowAtIndexPath(indexPath) : nullptr;
            openImagePicker(cell.get());
        }
        return;
    }
    const int index = indexPath.section - 1;
    if (index < int(m_services.size())) {
        const auto& service = m_services[size_t(index)];
        if (service->loadingState() == STWAvatarService::StateLoaded)
            chooseNewImage(service->image());
        else
            service->startFetchingImage(false);
    }
    if (table)
        table->deselectRowAtIndexPath(indexPath, true);
}

std::optional<QString> STWAvatarPickerViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    if (section == 0)
        return localizedString(QStringLiteral("Choose New Photo"));
    if (section == 1)
        return localizedString(QStringLiteral("Use Existing Photo From"));
    return std::nullopt;
}

std::optional<double> STWAvatarPickerViewController::heightForFooterInSection(ui::TableView*, int section)
{
    // Service sections start at 1, so the last one has the number m_services.size(). With three
    // services, sections 0 and 3 get 23 points and sections 1 and 2 get 1.
    return section == 0 || section == int(m_services.size()) ? 23.0 : 1.0;
}

ui::ViewPtr STWAvatarPickerViewController::viewForFooterInSection(ui::TableView* table, int section)
{
    if (section != 0 || !table)
        return nullptr;
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, table->bounds().width(), 1));
    footer->setBackgroundColor(ui::Color::clear());
    footer->setOpaque(false);
    return footer;
}

void STWAvatarPickerViewController::scrollViewDidScroll(ui::ScrollView* scrollView)
{
    STWVariableHeightTableViewController::scrollViewDidScroll(scrollView);
    updateShadowOpacity();
}

void STWAvatarPickerViewController::updateShadowOpacity()
{
    if (!m_scrollShadowView)
        return;
    double alpha = 0;
    auto table = tableView();
    if (!m_editor && !m_isCameraOpen && table) {
        // The shadow fades in between 10 and 20 points of scrolling: an offset of 10 gives 0, 15
        // gives 0.5, and 20 or more gives 1. It stays at 0 while the camera or the editor is open.
        const double t = (table->contentOffset().y - 10) / 10;
        alpha = std::clamp(t, 0.0, 1.0);
    }
    m_scrollShadowView->setAlpha(alpha);
}

// Swaps one service for the ones found in its place, such as one entry for several accounts. A
// sender that is not in this picker's list is ignored.
void STWAvatarPickerViewController::replaceServicesFromNotification(const Notification& notification)
{
    auto found = std::find_if(m_services.begin(), m_services.end(),
                              [&](const auto& s) { return s.get() == notification.object; });
    if (found == m_services.end())
        return;
    const auto twitter = notification.userInfo.value(QStringLiteral("services")).value<STWTwitterAvatarService::Services>();
    // Taken before erase, which invalidates the iterator.
    const int index = int(found - m_services.begin());
    std::vector<std::shared_ptr<STWAvatarService>> replacement(twitter.begin(), twitter.end());
    m_services.erase(found);
    m_services.insert(m_services.begin() + index, replacement.begin(), replacement.end());
    // The list has already changed when the table is told, so cells configured during the update
    // find the new services. Deletions use old section numbers and insertions new ones: replacing
    // index 1 by two services deletes section 2 and inserts 2 and 3, turning four sections into
    // five.
    if (auto table = tableView()) {
        std::vector<int> inserted;
        for (int i = 0; i < int(replacement.size()); ++i)
            inserted.push_back(index + 1 + i);
        table->beginUpdates();
        table->deleteSections({index + 1}, ui::TableViewRowAnimation::Automatic);
        if (!inserted.empty())
            table->insertSections(inserted, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    }
    // The block copies the list of shared pointers, so the services live until their fetch has
    // been started even if the picker goes away.
    dispatchGlobal(DispatchPriority::Default, [replacement] {
        for (const auto& service : replacement)
            service->startFetchingImageIfAuthorized();
    });
}

// ---- toolbars ----------------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::setTopItems(const std::vector<ui::BarButtonItemPtr>& items, const QString& title)
{
    auto bar = topToolbar();
    if (!bar)
        return;
    bar->setItems(items);
    bar->setTitle(title);
}

void STWAvatarPickerViewController::showDefaultToolbar()
{
    if (m_onlyViewfinder)
        return;
    // Made once and reused, so m_saveButton goes on naming the button that is on the bar and
    // updateSaveButton reaches the right one.
    if (!m_saveButton) {
        std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
        m_saveButton = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Save")),
                                                          int(ui::BarButtonItemStyle::Done), [weak](MGNBarButtonItem&) {
                                                              if (auto self = weak.lock())
                                                                  self->save();
                                                          });
    }
    // "Back" rather than the screen below's title, which leaves no room for the centred title on a phone.
    setTopItems({account::shortBackItem(*this), MGNBarButtonItem::spacerItem(), m_saveButton}, localizedString(QStringLiteral("Photo")));
    updateSaveButton();
    setBottomToolbarHidden(true, true);
}

// Sets up the bars for shooting: Cancel at the top and the shutter in a taller bottom bar. Without
// a bottom bar just the top items are set.
void STWAvatarPickerViewController::showOpenCameraToolbar()
{
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    auto cancel = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Cancel")),
                                                     int(ui::BarButtonItemStyle::Bordered), [weak](MGNBarButtonItem&) {
                                                         if (auto self = weak.lock())
                                                             self->closeCamera();
                                                     });
    setTopItems({cancel}, localizedString(QStringLiteral("Take Photo")));
    auto bar = bottomToolbar();
    if (!bar)
        return;
    ui::Rect frame = bar->frame();
    frame.size.height = kShutterBarHeight;
    bar->setFrame(frame);
    // The bar wraps an inner toolbar, and both need the new height. This happens before the
    // shutter is added because the button is centred in the inner toolbar's bounds.
    auto inner = bar->toolbar();
    if (inner) {
        ui::Rect innerFrame = inner->frame();
        innerFrame.size.height = kShutterBarHeight;
        inner->setFrame(innerFrame);
    }
    // Built the first time and kept, so showing the toolbar again does not add a second shutter.
    if (!m_takePictureButton && inner) {
        m_takePictureButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
        auto plain = ui::Image::named(QStringLiteral("camera-button"));
        m_takePictureButton->setImage(plain, ui::ControlStateNormal);
        m_takePictureButton->setImage(ui::Image::named(QStringLiteral("camera-button-pressed")), ui::ControlStateHighlighted);
        m_takePictureButton->setAccessibilityLabel(localizedString(QStringLiteral("Take Photo")));
        m_takePictureButton->addTarget(this, QStringLiteral("takePicture"), ui::ControlEventTouchUpInside,
                                       [weak](ui::Control&, const ui::Event*) {
                                           if (auto self = weak.lock())
                                               self->takePicture();
                                       });
        // If the picture for the button is missing, a 60 x 40 area still takes touches.
        const ui::Size size = plain ? plain->size() : ui::Size(60, 40);
        m_takePictureButton->setFrame(ui::Rect(0, 0, size.width, size.height));
        mgn::centerInView(*m_takePictureButton, *inner);
        mgn::autoCenter(*m_takePictureButton);
        inner->addSubview(m_takePictureButton);
    }
    setBottomToolbarHidden(false, !m_onlyViewfinder);
    // The shutter sits above the preview's tall circle.
    if (auto parent = bar->superview())
        parent->bringSubviewToFront(bar);
}

// Cancel and Done act on the picker, which passes them on: closeEditor drops the crop,
// chooseEditedImage asks the editor for it.
void STWAvatarPickerViewController::showImageEditorToolbar()
{
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    auto cancel = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Cancel")),
                                                     int(ui::BarButtonItemStyle::Bordered), [weak](MGNBarButtonItem&) {
                                                         if (auto self = weak.lock())
                                                             self->closeEditor();
                                                     });
    auto done = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Done")),
                                                   int(ui::BarButtonItemStyle::Done), [weak](MGNBarButtonItem&) {
                                                       if (auto self = weak.lock())
                                                           self->chooseEditedImage();
                                                   });
    setTopItems({cancel, MGNBarButtonItem::spacerItem(), done}, localizedString(QStringLiteral("Edit Photo")));
    setBottomToolbarHidden(true, true);
}

// ---- camera ------------------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::openCamera()
{
    if (!hasCamera() || m_closed)
        return;
    // The main picker does not shoot itself. It presents a viewfinder and calls this same method
    // on it, which then passes this test because m_onlyViewfinder is set.
    if (!m_onlyViewfinder) {
        presentViewfinderPicker([](STWAvatarPickerViewController& viewfinder) { viewfinder.openCamera(); });
        return;
    }
    // The preview in the viewfinder has the tap recognizer too, so a tap on the live picture
    // arrives here and must not open the camera again.
    if (m_isCameraOpen)
        return;
    // The session may be null when no camera input could be made; the viewfinder then opens
    // without a live picture, and takePicture returns at once.
    m_avatarPreview->showCaptureSession(captureSession());
    showOpenCameraToolbar();
    openViewfinder(false);
}

// Cancelling the camera closes the whole viewfinder picker. The main picker below keeps its
// picture, since chooseNewImage was not called on it.
void STWAvatarPickerViewController::closeCamera() { close(); }

void STWAvatarPickerViewController::presentViewfinderPicker(const std::function<void(STWAvatarPickerViewController&)>& prepare)
{
    auto viewfinder = MGNViewController::make<STWAvatarPickerViewController>();
    // The role and the way back are set before the view loads and prepare runs, because the
    // methods called from there branch on m_onlyViewfinder.
    viewfinder->setOnlyViewfinder(true);
    viewfinder->m_mainPicker = sharedAs<STWAvatarPickerViewController>();
    auto nav = std::make_shared<MGNNavigationController>(viewfinder);
    nav->setNavigationBarHidden(true, false);
    (void)viewfinder->view();
    // Runs after the view has been loaded, since prepare works on the preview and the table, and
    // before presenting, so the screen comes up already in its camera or editor state.
    prepare(*viewfinder);
    m_viewfinderPicker = viewfinder;
    if (auto* own = navigationController())
        own->presentViewController(nav, true);
    else
        presentViewController(nav, true);
}

// Makes the session on first use and tries once. A failure is remembered as a null session, so
// later calls return null without trying or logging again. The picker keeps ownership; callers get
// a bare pointer.
CaptureSession* STWAvatarPickerViewController::captureSession()
{
    if (!m_sessionTried) {
        m_sessionTried = true;
        QString error;
        m_cameraSession = Camera::makeSession(&error);
        if (!m_cameraSession)
            qCWarning(lcAccount).noquote() << "Couldn't add camera input:" << error;
    }
    return m_cameraSession.get();
}

// Gives the preview the room of the table and then starts the session, if there is one. The work
// is split into a layout step and a finishing step so that both can run with or without an
// animation. The main picker and a viewfinder that is already open return at once.
void STWAvatarPickerViewController::openViewfinder(bool animated)
{
    if (!m_onlyViewfinder || m_isCameraOpen)
        return;
    auto table = tableView();
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    auto layout = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_isCameraOpen = true;
        // The rows go below the screen's bottom edge, out of the way of the bottom toolbar.
        if (auto t = self->tableView()) {
            ui::Rect frame = t->frame();
            // Uses the preview's height from before it is enlarged further down, so this must come
            // first. In a view 568 high with a preview 200 high, the rows move down by 368.
            frame.origin.y += self->view()->bounds().height() - self->m_avatarPreview->frame().height();
            t->setFrame(frame);
        }
        if (auto container = self->scrollViewContainer())
            container->setClipsToBounds(true);
        // The viewfinder picker's rows are never used: they neither show nor take touches.
        if (auto t = self->tableView())
            t->setHidden(true);
        ui::Rect preview = self->m_avatarPreview->frame();
        auto container = self->scrollViewContainer();
        if (isPadDevice() && container) {
            // A tablet's screen is far taller than the circle needs: the preview takes all of it between the
            // bars (the shutter's bar's place kept free also while cropping, so the circle stays where it
            // was) and follows it as the screen turns, the circle in its middle.
            preview.size.height = std::max(0.0, container->bounds().height() - kShutterBarHeight);
            // Both directions are flexible, so the height set here follows the container when the
            // tablet is turned; on a phone the height is fixed and the screen stays portrait.
            self->m_avatarPreview->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        } else {
            preview.size.height = kViewfinderPreviewHeight;
        }
        self->m_avatarPreview->setFrame(preview);
        // Laid out at once so the preview's contents take their new places together with its
        // frame, inside the animation when there is one.
        self->m_avatarPreview->layoutIfNeeded();
        self->updateShadowOpacity();
    };
    auto done = [weak](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_avatarPreview->setNeedsLayout();
        // The conditions are tested when the delay ends, not when it begins. For a library picture
        // the editor opens right after openViewfinder returns, so m_editor is set by then and no
        // session is started.
        performAfter(0.01, [weak] {
            auto me = weak.lock();
            // The live picture runs only while the camera shows (the editor stops it).
            if (me && me->m_cameraSession && !me->m_editor && !me->m_closed)
                me->m_cameraSession->startRunning();
        });
    };
    (void)table;
    if (animated) {
        ui::View::animate(0.6, 0, ui::AnimationAllowUserInteraction, layout, done);
    } else {
        // Without an animation the layout is finished on return, which openEditorWithImage relies
        // on when it calls the editor next.
        layout();
        done(true);
    }
}

void STWAvatarPickerViewController::closeViewfinder(bool)
{
    if (m_onlyViewfinder)
        close();
}

// Detaches the preview, then stops the session. The session object stays, so a non-null
// m_cameraSession does not mean that the camera is running. Repeated calls are harmless to the
// picker's own state: close calls this again after the editor has.
void STWAvatarPickerViewController::stopCamera()
{
    if (m_avatarPreview)
        m_avatarPreview->showCaptureSession(nullptr);
    if (m_cameraSession)
        m_cameraSession->stopRunning();
}

void STWAvatarPickerViewController::takePicture()
{
    CaptureSession* session = m_cameraSession.get();
    if (!session || m_editor || m_closed)
        return;
    // Read at the tap and carried along to the worker, where capturedPicture needs to know which
    // camera the picture came from.
    const bool front = session->position() == CameraPosition::Front;
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    session->captureStillImage([weak, front](const QByteArray& jpeg, const QString& error) {
        // An empty byte array is the sign of failure, and the error text is then shown to the
        // user.
        if (jpeg.isEmpty()) {
            qCWarning(lcAccount).noquote() << "avatar picker:" << error;
            if (auto self = weak.lock())
                self->showError(localizedString(QStringLiteral("Couldn't Take Photo")), error);
            return;
        }
        // Turning, capping and mirroring a camera's picture is work for a worker.
        dispatchGlobal(DispatchPriority::High, [weak, jpeg, front] {
            QString why;
            ui::ImagePtr picture = STWAvatarPictures::capturedPicture(jpeg, front, &why);
            dispatchMain([weak, picture, why] {
                auto self = weak.lock();
                // The user may have cancelled while the worker was busy; the picture is then
                // dropped without an editor or an alert.
                if (!self || self->m_closed)
                    return;
                if (!picture)
                    self->showError(localizedString(QStringLiteral("Couldn't Take Photo")), why);
                else
                    self->openEditorWithImage(picture);
            });
        });
    });
}

void STWAvatarPickerViewController::showError(const QString& title, const QString& message)
{
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, localizedString(QStringLiteral("OK")));
    alert->show();
}

// ---- crop editor -------------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::openEditorWithImage(const ui::ImagePtr& image)
{
    if (!image || m_closed)
        return;
    // As with the camera, the main picker passes the picture to a new viewfinder. That one first
    // gets its enlarged preview, so the editor opens at the size it will keep.
    if (!m_onlyViewfinder) {
        presentViewfinderPicker([image](STWAvatarPickerViewController& viewfinder) {
            viewfinder.openViewfinder(false);
            viewfinder.openEditorWithImage(image);
        });
        return;
    }
    // One editor at a time: a second picture that arrives while one is being cropped is ignored.
    if (m_editor)
        return;
    // Saved before setImage replaces it below, so that closeEditor can put the earlier picture
    // back.
    m_selectedImageBeforeEdit = m_avatarPreview->image();
    // The camera is done once a picture is taken.
    stopCamera();
    m_avatarPreview->setImage(image);
    showImageEditorToolbar();
    m_editor = std::make_shared<STWAvatarEditorViewController>();
    m_editor->setSourceImage(image);
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    // The editor keeps this callback and the picker keeps the editor, so a strong capture would
    // tie the two together in a cycle.
    m_editor->setDoneCallback([weak](ui::ImagePtr cropped) {
        if (auto self = weak.lock())
            self->imageFinishedCropping(cropped);
    });
    m_avatarPreview->showEditor(m_editor);
    addChildViewController(m_editor);
    // m_editor is set now, which makes the shadow's opacity 0.
    updateShadowOpacity();
}

// Returns before there is a picture: the editor crops and then calls imageFinishedCropping through
// its done callback on the main queue.
void STWAvatarPickerViewController::chooseEditedImage()
{
    if (m_editor)
        m_editor->doneAction();
}

void STWAvatarPickerViewController::imageFinishedCropping(const ui::ImagePtr& cropped)
{
    if (m_closed)
        return;
    // The picture is delivered before this screen closes. If the main picker has gone meanwhile
    // the picture is dropped, and the viewfinder closes all the same.
    if (auto main = m_mainPicker.lock())
        main->chooseNewImage(cropped);
    close();
}

// Ends cropping without a result. The earlier preview picture returns, the viewfinder is closed,
// and the editor is taken out of the controller tree and the preview before it is released. The
// main picker is not told, so its picture and its Save button stay as they were.
void STWAvatarPickerViewController::closeEditor()
{
    if (m_selectedImageBeforeEdit)
        m_avatarPreview->setImage(m_selectedImageBeforeEdit);
    m_selectedImageBeforeEdit.reset();
    closeViewfinder(true);
    if (m_editor) {
        m_editor->removeFromParentViewController();
        m_avatarPreview->showEditor(nullptr);
        m_editor.reset();
    }
}

// The common end of the sources: service rows and the crop editor both arrive here. Setting
// m_hasNewPicture is what allows Save, so a picture put into the preview by other means is not
// offered for upload.
void STWAvatarPickerViewController::chooseNewImage(const ui::ImagePtr& image)
{
    if (!image || !m_avatarPreview)
        return;
    m_avatarPreview->setImage(image);
    m_hasNewPicture = true;
    updateSaveButton();
}

// ---- photo library -----------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::openImagePicker(ui::View* anchor, int tries)
{
    // m_imagePicker is set while a sheet is up or being shown, so a second tap does not open
    // another one.
    if (m_closed || m_imagePicker)
        return;
    auto library = std::make_shared<sheets::PhotoLibraryViewController>();
    m_imagePicker = library;
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    // The sheet stores the completion, so the completion refers to the sheet weakly to avoid
    // keeping it alive for good.
    std::weak_ptr<sheets::PhotoLibraryViewController> weakLibrary = library;
    library->setCompletion([weak, weakLibrary](const QString& path) {
        auto self = weak.lock();
        auto sheet = weakLibrary.lock();
        if (sheet) {
            // The row was left selected by didSelectRowAtIndexPath and is deselected once the
            // sheet has gone. An empty path means that nothing was picked.
            sheet->dismiss(true, [weak, picked = !path.isEmpty()] {
                auto me = weak.lock();
                if (!me)
                    return;
                if (auto table = me->tableView(); table && table->indexPathForSelectedRow())
                    table->deselectRowAtIndexPath(*table->indexPathForSelectedRow(), true);
                if (picked)
                    me->openViewfinder(false);
            });
        }
        if (!self)
            return;
        // Allows the library to be opened again. The local pointer named sheet still holds the
        // sheet until this block ends.
        self->m_imagePicker.reset();
        if (!path.isEmpty())
            self->libraryPicked(path);
    });
    if (library->presentFrom(sharedAs<ui::ViewController>(), anchor ? anchor : m_avatarPreview.get(), true))
        return;
    // Refused: another screen is still going (the crop editor just cancelled). The picker holds no sheet that
    // never showed, and the tap is not lost: it is tried again once that screen has gone.
    m_imagePicker.reset();
    // The anchor is a table cell that may vanish during the wait, so it is held weakly.
    std::weak_ptr<ui::View> weakAnchor = anchor ? anchor->sharedAs<ui::View>() : std::shared_ptr<ui::View>();
    // lock returns null both for an anchor that has gone and for one that was never given. This
    // flag tells them apart: the first case gives up, the second tries again with the preview as
    // anchor.
    const bool anchored = anchor != nullptr;
    performAfter(kPickerRetrySeconds, [weak, weakAnchor, anchored, tries] {
        auto self = weak.lock();
        if (!self || self->m_imagePicker)
            return;
        const auto again = weakAnchor.lock();
        if (anchored && !again)
            return;
        // Each refusal passes on tries + 1, so the attempts end at kPickerRetries. The row is then
        // deselected, as no sheet is left whose dismissal would do it.
        if (tries >= kPickerRetries) {
            qCWarning(lcAccount).noquote() << "avatar picker: the photo library could not be shown (another screen stays up)";
            if (auto table = self->tableView(); table && table->indexPathForSelectedRow())
                table->deselectRowAtIndexPath(*table->indexPathForSelectedRow(), true);
            return;
        }
        self->openImagePicker(again.get(), tries + 1);
    });
}

void STWAvatarPickerViewController::libraryPicked(const QString& path)
{
    // The picture is read upright and capped on a worker; the editor opens half a second after the pick at
    // the earliest, once the sheet has gone.
    QElapsedTimer since;
    since.start();
    m_editorPending = true;
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    dispatchGlobal(DispatchPriority::High, [weak, path, since] {
        QString why;
        ui::ImagePtr picture = STWAvatarPictures::libraryPicture(path, &why);
        dispatchMain([weak, picture, why, since] {
            auto self = weak.lock();
            if (!self)
                return;
            if (!picture) {
                self->m_editorPending = false;
                qCWarning(lcAccount).noquote() << "avatar picker: the picked picture cannot be used:" << why;
                self->showError(localizedString(QStringLiteral("Couldn't Open Photo")), why);
                return;
            }
            // The worker's time counts towards the delay. With half a second to fill, a picture
            // ready after 0.2 s waits another 0.3 s, and one that took 0.8 s waits 0 because of
            // the max.
            const double left = std::max(0.0, kEditorDelay - since.elapsed() / 1000.0);
            performAfter(left, [weak, picture] {
                if (auto me = weak.lock()) {
                    me->m_editorPending = false;
                    me->openEditorWithImage(picture);
                }
            });
        });
    });
}

// ---- upload ------------------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::updateSaveButton()
{
    // The state is computed afresh from the three flags, so code that changes one of them has to
    // call this afterwards. It does nothing before the button exists.
    if (m_saveButton)
        m_saveButton->setEnabled(m_hasNewPicture && !m_uploading && !m_closed);
}

// Sends the preview's picture in three stages: flags and overlay here, encoding and the request on
// a worker, and the outcome back on the main queue in uploadFinished.
void STWAvatarPickerViewController::save()
{
    // One upload at a time, from the tap on; only a picture the user chose is sent.
    if (m_uploading || !m_hasNewPicture || m_closed || m_onlyViewfinder)
        return;
    const ui::ImagePtr picture = m_avatarPreview ? m_avatarPreview->image() : nullptr;
    if (!picture)
        return;
    // Set before any work is handed off, so a second tap on Save finds it set and returns.
    m_uploading = true;
    updateSaveButton();
    // The overlay appears with no request yet, because the request exists only after the picture
    // has been encoded on the worker.
    m_progressView = STWUploadProgressViewController::showInViewController(sharedAs<ui::ViewController>(), nullptr);
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    std::weak_ptr<STWUploadProgressViewController> weakOverlay = m_progressView;
    dispatchGlobal(DispatchPriority::Default, [weak, weakOverlay, picture] {
        const QByteArray jpeg = STWAvatarPictures::uploadData(picture);
        if (jpeg.isEmpty()) {
            dispatchMain([weak] {
                if (auto self = weak.lock()) {
                    // Resets the upload state and hides the overlay before the alert comes up, so
                    // Save is usable again once the alert is dismissed.
                    self->uploadFinished(false, QVariant());
                    self->showError(localizedString(QStringLiteral("Couldn't Save Photo")),
                                    localizedString(QStringLiteral("The photo could not be prepared for the upload.")));
                }
            });
            return;
        }
        auto form = APIRequest::loggedInFormData();
        form->addFileNamed(QStringLiteral("photo.jpg"), jpeg, QStringLiteral("image"));
        auto request = APIRequest::initWithMethod(QStringLiteral("setAvatar"), form, QStringLiteral("change avatar"), 2,
                                                  [weak](const APIRequestPtr& r) {
                                                      const QVariantMap reply = r ? r->JSONResponse() : QVariantMap();
                                                      const QVariant status = reply.value(QStringLiteral("status"));
                                                      // A delivered reply is not enough: its status must
                                                      // be a JSON number equal to 1. The text "1", the
                                                      // value true, a missing status and a cancelled
                                                      // request all count as failures.
                                                      const bool ok = r && r->success() && !r->cancelled()
                                                          && (status.typeId() == QMetaType::Int || status.typeId() == QMetaType::LongLong
                                                              || status.typeId() == QMetaType::Double || status.typeId() == QMetaType::UInt
                                                              || status.typeId() == QMetaType::ULongLong)
                                                          && status.toDouble() == 1;
                                                      const QVariant url = reply.value(QStringLiteral("url"));
                                                      dispatchMain([weak, ok, url] {
                                                          if (auto self = weak.lock())
                                                              self->uploadFinished(ok, url);
                                                      });
                                                  });
        if (auto overlay = weakOverlay.lock()) {
            // The overlay learns of its request before the request is started. If the overlay is
            // already gone, the upload goes ahead without it.
            overlay->setRequest(request);
            // A screen is let go of on the main thread, even when the picker dropped it meanwhile.
            dispatchMain([overlay = std::move(overlay)] {});
        }
        Sync::mainDelegate()->performAPIRequest(request);
    });
}

void STWAvatarPickerViewController::uploadFinished(bool succeeded, const QVariant& url)
{
    // m_hasNewPicture is left set, so after a failure Save is enabled again and the same picture
    // can be sent once more.
    if (!succeeded) {
        if (m_progressView)
            m_progressView->hide();
        m_progressView.reset();
        m_uploading = false;
        updateSaveButton();
        return;
    }
    STWUser* user = STWUser::loggedInUser();
    const QUrl address = avatarAddress(url);
    if (address.isEmpty())
        qCWarning(lcAccount) << "setAvatar answered without a usable address; the avatar shows after the next sync";
    user->setAvatarURL(address);
    user->setHasSetAvatar(true);
    // Posted after the user object has been updated, so observers that read it find the new
    // values.
    NotificationCenter::defaultCenter().post(kSTWUserMetadataChangedNotification, user);
    // The overlay stays until the screen closes; the screen stays uploading, so Save stays off.
    std::weak_ptr<STWAvatarPickerViewController> weak = sharedAs<STWAvatarPickerViewController>();
    // Scheduled under this picker's own key, which lets close and the destructor cancel it when
    // the screen goes earlier.
    performAfter(m_closeKey, kCloseDelay, [weak] {
        if (auto self = weak.lock())
            self->close();
    });
}

// ---- closing -----------------------------------------------------------------------------------------------------

void STWAvatarPickerViewController::close()
{
    // Several paths lead here, among them Cancel, the close action, a finished crop and the
    // delayed close after an upload. The first one does the work and the rest return.
    if (m_closed)
        return;
    m_closed = true;
    cancelPerform(m_closeKey);
    // Needs m_closed to be set already, as that is what turns Save off here.
    updateSaveButton();
    stopCamera();
    // The web page is told about the main picker alone; closing a viewfinder merely returns to the
    // main picker, which is still open.
    if (!m_onlyViewfinder)
        postWebNotification(QStringLiteral("avatarScreenClosed"), QString(), QVariantMap());
    mgn::close(*this);
}
