// The avatar picker against the devserver and its fakes, with synthesised touches: the photo row with and
// without a camera, a library pick that opens the crop editor half a second later in a viewfinder-only picker,
// Done and Cancel of the editor, Save only once a new picture was chosen, an upload that closes the screen once
// (one notification, one "avatarScreenClosed", also when Back is tapped while the close waits), a failed upload
// that leaves the picture and no overlay, the shadow under the preview, Twitter's accounts as their own rows,
// the camera stopped when the editor opens and when the viewfinder goes; its looks on phones and tablets.
#include "AccountTestSupport.h"

#include "account/STWAccountNotifications.h"
#include "account/STWAvatarEditorFrameView.h"
#include "account/STWAvatarEditorViewController.h"
#include "account/STWAvatarPickerViewController.h"
#include "account/STWAvatarPreviewView.h"
#include "account/STWAvatarServiceCell.h"
#include "account/STWLibraryOrCameraCell.h"
#include "account/STWTwitterAvatarService.h"
#include "account/STWUploadProgressViewController.h"
#include "devserver/ServiceFake.h"
#include "devserver/StatusPostFake.h"
#include "devserver/TwitterFake.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Camera.h"
#include "platform/services/SystemAccounts.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/sheets/PhotoLibraryViewController.h"
#include "screens/MGNToolbar.h"
#include "support/PictureFiles.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace accounttest {
namespace {

// Sets an environment variable for the test's life and puts the old value back.
class ScopedEnv {
public:
    // Members are initialised in the order they are declared, so the presence and the old value
    // are both read before the body overwrites the variable. m_had is needed because qgetenv gives
    // an empty array for an unset variable as well as for an empty one.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        qputenv(name, value);
    }
    // An unset variable is unset again rather than left empty, since code that asks
    // qEnvironmentVariableIsSet would tell the two apart.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; the callers here
    // pass string literals.
    const char* m_name;
    bool m_had;
    QByteArray m_before;
};

// A picture for the fake camera in `dir`; empty when it cannot be written.
QString writeStill(const QTemporaryDir& dir)
{
    // The write is tried after a successful open, and QFile::write gives -1 on an error, so the
    // test for <= 0 catches a failed write and an empty one. Callers see a failure through
    // isEmpty().
    const QString still = dir.filePath(QStringLiteral("still.jpg"));
    QFile file(still);
    if (!file.open(QIODevice::WriteOnly) || file.write(test::markedJpeg(QSize(640, 480))) <= 0)
        return QString();
    // The local QFile closes as the function returns, which flushes the picture before the caller
    // hands the path to the fake camera.
    return still;
}

// Base of the picker tests. A test chooses its camera with useCamera, then calls openPicker; the
// helpers after that assume `picker` and `nav` are set. The two counters tell how often the screen
// reported a changed avatar and its own closing.
class AvatarPickerFixture : public AccountFixture {
protected:
    void SetUp() override
    {
        // The base comes first because `server`, used on the next lines, belongs to it.
        AccountFixture::SetUp();
        // Every source asks the devserver's fakes, never a host outside.
        ASSERT_EQ(server.mountDemoServices(), int(devserver::builtInServiceFakes().size()));
        // The addresses are replaced before a test opens the picker, since a source can start
        // fetching by itself as soon as the screen is there.
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        ASSERT_TRUE(library.isValid());
        QFile file(library.filePath(QStringLiteral("a-photo.jpg")));
        // The directory is new and holds this one file, so thumbnail 0 in the library's sheet is
        // known to be this picture. Its 1600 x 1200 pixels are more than the picker lets through,
        // which the pick test relies on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::markedJpeg(QSize(1600, 1200), 90));
        // Closed explicitly so that the whole picture is on disk before anything lists the
        // directory.
        file.close();
        libraryEnv = std::make_unique<ScopedEnv>("STW_PHOTO_LIBRARY", library.path().toUtf8());
        // A picture address and the flag left by an earlier test would make a successful upload
        // look the same as no upload, so both start out empty.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("avatarURL"));
        STWUser::loggedInUser()->setHasSetAvatar(false);
        // The null object means a post from any sender counts. Registering under `this` lets
        // TearDown remove both observers with one call.
        NotificationCenter::defaultCenter().addObserver(this, kSTWUserMetadataChangedNotification, nullptr,
                                                        [this](const Notification&) { ++metadataChanges; });
        // Web notifications share one name and carry their own in userInfo, so the handler filters
        // on it; other messages do not touch the counter.
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("webNotification"), nullptr, [this](const Notification& n) {
            if (n.userInfo.value(QStringLiteral("name")).toString() == QLatin1String("avatarScreenClosed"))
                ++screenClosedMessages;
        });
    }
    void TearDown() override
    {
        // The observers write to this fixture's counters, so they go before the picker, whose end
        // might still post. The picker then goes before the base is torn down, and the two
        // variables are put back last, when nothing is left that reads the camera or the library.
        NotificationCenter::defaultCenter().removeObserver(this);
        picker.reset();
        AccountFixture::TearDown();
        cameraEnv.reset();
        libraryEnv.reset();
    }

    void useCamera(const QByteArray& value) { cameraEnv = std::make_unique<ScopedEnv>("STW_CAMERA", value); }

    // The picker pushed onto the window's stack, as the edit-account screen pushes it.
    void openPicker(bool tablet = false, int textStyle = 0)
    {
        // A textStyle of 1 is the dark look, as the look tests name it. The push is not animated,
        // and the layout pass with 20 ms of events lets rows and bars get their frames before a
        // test taps them.
        showWindow(tablet, textStyle);
        picker = MGNViewController::make<STWAvatarPickerViewController>();
        nav->pushViewController(picker, false);
        ui::View::runLayoutPass();
        test::runEventsFor(20);
    }

    // The centre of the photo row (section 0) or of one of its buttons, tapped.
    void tapPhotoRow()
    {
        // The point comes from the table's own geometry, so it stays right on every window size.
        // It is meant for the row without a camera, where the whole row means "From Library"; with
        // a camera the row is split into two buttons.
        auto table = picker->tableView();
        const ui::Rect row = table->rectForRowAtIndexPath(ui::IndexPath(0, 0));
        tapAt(*table, ui::Point(row.midX(), row.midY()));
    }

    // "From Library", then the first thumbnail; returns when the pick was made.
    void pickFromLibrary()
    {
        // The row's shape depends on the camera, so the helper asks the same question as the
        // screen. An ASSERT in here leaves the helper and not the test; the test then notices
        // through waitForEditor, which gives null.
        if (STWAvatarPickerViewController::hasCamera()) {
            auto cell = std::dynamic_pointer_cast<STWLibraryOrCameraCell>(picker->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            ASSERT_TRUE(cell);
            tapView(cell->libraryButton());
        } else {
            tapPhotoRow();
        }
        // The sheet is expected straight after the tap, without a wait.
        auto sheet = picker->imagePicker();
        ASSERT_TRUE(sheet);
        // Both conditions count: a list that has finished loading may still be empty, and then
        // there would be no thumbnail 0 to tap.
        ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading() && !sheet->entries().empty(); }, 15000));
        ui::View::runLayoutPass();
        // The frame is in the grid's coordinates, while the screen's tap wants the window's.
        // Converting to a null view gives those, also when the grid is scrolled or moved.
        const ui::Rect first = sheet->thumbnailFrame(0);
        ui::Screen::main().tap(sheet->gridView()->convertPointToView(ui::Point(first.midX(), first.midY()), nullptr));
        // Started right after the tap, so elapsed() measures from the pick. Every pick restarts
        // it.
        picked.start();
        test::runEventsFor(10);
    }

    // The viewfinder picker showing the editor.
    std::shared_ptr<STWAvatarPickerViewController> waitForEditor()
    {
        // The viewfinder picker is asked for again on each poll, because it does not exist until
        // some time after the pick.
        std::shared_ptr<STWAvatarPickerViewController> viewfinder;
        test::waitUntil([&] {
            viewfinder = picker->viewfinderPicker();
            return viewfinder && viewfinder->editor();
        }, 10000);
        // The result of the wait is not kept; the last line decides instead. After a timeout
        // `viewfinder` may be set without an editor, and null is returned then too, so one
        // ASSERT_TRUE in the test covers both failures.
        ui::View::runLayoutPass();
        return viewfinder && viewfinder->editor() ? viewfinder : nullptr;
    }

    // Finds a top bar button by its visible title and taps it. Items of another class, items
    // without a button and buttons outside a window are passed over. True means that a tap was
    // sent, not that the button was enabled or did anything; false means no such button was found.
    bool tapItem(const std::shared_ptr<STWAvatarPickerViewController>& screen, const QString& title)
    {
        ui::View::runLayoutPass();
        for (const auto& item : screen->topToolbar()->items()) {
            auto own = std::dynamic_pointer_cast<MGNBarButtonItem>(item);
            if (own && own->button() && own->button()->titleForState(ui::ControlStateNormal) == title && own->button()->window()) {
                tapView(own->button());
                return true;
            }
        }
        return false;
    }

    // A missing button counts as disabled, so a false here does not prove that the button is
    // there.
    bool saveEnabled() const { return picker->saveButton() && picker->saveButton()->isEnabled(); }

    test::SettingsOverrides overrides;
    // Deleted with its contents when the fixture goes, which is after TearDown has dropped the
    // picker that reads from it.
    QTemporaryDir library;
    std::unique_ptr<ScopedEnv> libraryEnv, cameraEnv;
    std::shared_ptr<STWAvatarPickerViewController> picker;
    // Not valid until pickFromLibrary has tapped a thumbnail.
    QElapsedTimer picked;
    // Both counters run on through a test. A test that opens the picker more than once and wants
    // counts for each pass has to set them back itself.
    int metadataChanges = 0;
    int screenClosedMessages = 0;
};

struct PhotoRowCase {
    const char* name;
    // The value for STW_CAMERA. "<still>" stands for the picture's path, which is not known yet
    // when the table of cases is built, because the temporary directory is made in the test.
    const char* camera;
    // True when the row is expected to be the cell with two buttons, false for a plain cell.
    bool twoButtons;
};

class AvatarPickerPhotoRowTest : public AvatarPickerFixture, public ::testing::WithParamInterface<PhotoRowCase> {};

TEST_P(AvatarPickerPhotoRowTest, OffersTheCameraOnlyWhenThereIsOne)
{
    QTemporaryDir dir;
    const QString still = writeStill(dir);
    ASSERT_FALSE(still.isEmpty());
    // For "none" there is nothing to replace and the value passes unchanged; for the other case it
    // becomes "fake:" followed by the still's path.
    useCamera(QByteArray(GetParam().camera).replace("<still>", still.toUtf8()));
    openPicker();
    auto table = picker->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    auto cell = table->cellForRowAtIndexPath(ui::IndexPath(0, 0));
    ASSERT_TRUE(cell);
    // The cast is the check itself: a plain cell gives null, so bool(twoButtons) tells which kind
    // of row the table made.
    auto twoButtons = std::dynamic_pointer_cast<STWLibraryOrCameraCell>(cell);
    EXPECT_EQ(bool(twoButtons), GetParam().twoButtons);
    if (twoButtons) {
        EXPECT_EQ(twoButtons->libraryButton()->currentTitle(), QStringLiteral("From Library"));
        EXPECT_EQ(twoButtons->cameraButton()->currentTitle(), QStringLiteral("Take a Photo"));
    } else {
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("From Library"));
        // A tap on the preview opens no camera.
        tapView(picker->avatarPreview());
        EXPECT_EQ(picker->viewfinderPicker(), nullptr);
    }
}

// The last argument names the cases in the test's output. GoogleTest takes letters, digits and
// underscores there, and two cases may not share a name; the same holds for the other suites
// below.
INSTANTIATE_TEST_SUITE_P(Cameras, AvatarPickerPhotoRowTest,
                         ::testing::Values(PhotoRowCase{"none", "none", false}, PhotoRowCase{"fake", "fake:<still>", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvatarPickerFixture, APickOpensTheEditorHalfASecondLaterInAViewfinderPicker)
{
    useCamera("none");
    openPicker();
    pickFromLibrary();
    // About 10 ms after the tap the picker has already let go of the sheet, while the editor is
    // not there yet. The two lines fix the state in the gap before the half second is over.
    EXPECT_EQ(picker->imagePicker(), nullptr);
    EXPECT_EQ(picker->editor(), nullptr);
    auto viewfinder = waitForEditor();
    ASSERT_TRUE(viewfinder);
    // The lower bound is 450 ms and not 500, to leave room for the precision of timers. The upper
    // bound is the 10 s wait in waitForEditor.
    EXPECT_GE(picked.elapsed(), 450);
    EXPECT_TRUE(viewfinder->onlyViewfinder());
    // This holds although the test has no camera: the value tells of the viewfinder state the
    // screen is in, not of a running device.
    EXPECT_TRUE(viewfinder->isCameraOpen());
    EXPECT_EQ(picker->editor(), nullptr); // never in the main picker
    // The viewfinder picker is presented inside a navigation controller of its own, so it is that
    // controller which the main stack reports.
    EXPECT_EQ(nav->presentedViewController().get(), viewfinder->navigationController());
    EXPECT_EQ(viewfinder->avatarPreview()->editor(), viewfinder->editor());
    EXPECT_DOUBLE_EQ(viewfinder->avatarPreview()->frame().height(), STWAvatarPickerViewController::kViewfinderPreviewHeight);
    // The library's picture was capped on its way in.
    EXPECT_EQ(viewfinder->editor()->sourceImage()->pixelSize(), QSize(1280, 960));
}

TEST_F(AvatarPickerFixture, DoneGivesTheMainPreviewTheCropAndCancelRestoresThePicture)
{
    useCamera("none");
    openPicker();
    // Kept as a pointer, so the later comparison asks for the very same image object and not for
    // one that merely looks alike. It also holds when there was no picture to begin with.
    const ui::ImagePtr before = picker->avatarPreview()->image();
    EXPECT_FALSE(saveEnabled());

    pickFromLibrary();
    auto viewfinder = waitForEditor();
    ASSERT_TRUE(viewfinder);
    ASSERT_TRUE(tapItem(viewfinder, QStringLiteral("Cancel")));
    // The dismissal is waited for before the second pick, because the picker can't show the
    // library's sheet while the crop is still presented.
    ASSERT_TRUE(test::waitUntil([&] { return !nav->presentedViewController(); }, 5000));
    EXPECT_EQ(picker->avatarPreview()->image(), before);
    EXPECT_FALSE(saveEnabled());
    EXPECT_EQ(screenClosedMessages, 0); // the viewfinder picker posts nothing

    pickFromLibrary();
    viewfinder = waitForEditor();
    ASSERT_TRUE(viewfinder);
    ASSERT_TRUE(tapItem(viewfinder, QStringLiteral("Done")));
    // Waits for the end of the modal screen and for the handed-over picture together, as neither
    // one alone shows that the other has happened.
    ASSERT_TRUE(test::waitUntil([&] { return !nav->presentedViewController() && picker->hasNewPicture(); }, 5000));
    const ui::ImagePtr crop = picker->avatarPreview()->image();
    ASSERT_TRUE(crop);
    // The crop is square, whatever shape the library's picture had.
    EXPECT_EQ(crop->pixelSize().width(), crop->pixelSize().height());
    EXPECT_TRUE(saveEnabled());
    // Closing the editor with Done is not closing the avatar screen, so the message must not have
    // been sent here either.
    EXPECT_EQ(screenClosedMessages, 0);
}

// "From Library" tapped again while the cancelled crop is still going away: the library's sheet cannot show yet,
// and the picker neither holds it (which turned every later tap away) nor loses the tap: the sheet shows once
// the crop has gone, and a pick from it works.
TEST_F(AvatarPickerFixture, FromLibraryTappedWhileTheCancelledCropGoesStillOpensTheLibrary)
{
    useCamera("none");
    openPicker();
    pickFromLibrary();
    auto viewfinder = waitForEditor();
    ASSERT_TRUE(viewfinder);
    // Animations run as on the device, so the crop takes its time going away.
    ui::Animations::setCompletesImmediately(false);
    ASSERT_TRUE(tapItem(viewfinder, QStringLiteral("Cancel")));
    // A precondition of the whole test: had the crop gone already, the tap below would be an
    // ordinary one and prove nothing.
    ASSERT_TRUE(nav->presentedViewController()) << "the crop is still going away";
    tapPhotoRow();
    // Slow animations are needed for the tap alone; the rest of the test does not have to wait for
    // them.
    ui::Animations::setCompletesImmediately(true);
    // The sheet is read anew on each poll, since it may be made only after the crop has gone.
    // Asking for presentingViewController tells a sheet that is on the screen from one that is
    // merely held.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto sheet = picker->imagePicker();
        return sheet && sheet->presentingViewController() && !sheet->isLoading() && !sheet->entries().empty();
    }, 10000)) << "the library's sheet showed";
    auto sheet = picker->imagePicker();
    ui::View::runLayoutPass();
    // pickFromLibrary is not used here, because it would tap the row a second time and expects its
    // sheet at once.
    const ui::Rect first = sheet->thumbnailFrame(0);
    ui::Screen::main().tap(sheet->gridView()->convertPointToView(ui::Point(first.midX(), first.midY()), nullptr));
    EXPECT_TRUE(waitForEditor()) << "the pick opened the editor";
}

TEST_F(AvatarPickerFixture, SaveIsOffUntilANewPictureAndASourcePictureTurnsItOn)
{
    useCamera("none");
    openPicker();
    EXPECT_FALSE(saveEnabled());
    // save() is called past the button, so this tests the method's own check and not the button's
    // disabled state. No upload and no overlay may come of it.
    picker->save(); // a tap on the disabled item changes nothing
    EXPECT_FALSE(picker->isUploading());
    EXPECT_EQ(picker->progressView(), nullptr);
    // Gravatar (the last source) loads the demo address's picture by itself; its row's tap shows it.
    const int gravatarSection = int(picker->services().size());
    auto gravatar = picker->services().back();
    // Loaded before the tap, so that the tap shows the picture at once and the checks below need
    // no wait.
    ASSERT_TRUE(test::waitUntil([&] { return gravatar->loadingState() == STWAvatarService::StateLoaded; }, 15000));
    const ui::Rect row = picker->tableView()->rectForRowAtIndexPath(ui::IndexPath(gravatarSection, 0));
    tapAt(*picker->tableView(), ui::Point(row.midX(), row.midY()));
    EXPECT_TRUE(saveEnabled());
    EXPECT_EQ(picker->avatarPreview()->image()->pixelSize(), gravatar->image()->pixelSize());
}

// After a success the screen waits 1.5 s; Back meanwhile closes it, and the delayed close then does nothing.
TEST_F(AvatarPickerFixture, ASuccessSetsTheAvatarAndClosesOnceEvenWithBackMeanwhile)
{
    // Both passes share one server and one user, so what the first pass leaves behind is either
    // set back below or counted in.
    for (bool backMeanwhile : {false, true}) {
        SCOPED_TRACE(backMeanwhile);
        useCamera("none");
        metadataChanges = screenClosedMessages = 0;
        // The first pass ends with an avatar set; without this line the second would find the flag
        // true before its upload.
        STWUser::loggedInUser()->setHasSetAvatar(false);
        openPicker();
        // The picture is handed over directly, which leaves the library and the crop editor out of
        // this test.
        picker->chooseNewImage(ui::Image::fromData(test::markedJpeg(QSize(800, 800))));
        ASSERT_TRUE(saveEnabled());
        ASSERT_TRUE(tapItem(picker, QStringLiteral("Save")));
        picker->save(); // a second tap before the request exists
        ASSERT_TRUE(picker->progressView());
        EXPECT_FALSE(saveEnabled());
        // The changed user data is the sign that the upload succeeded. It comes before the delayed
        // close, so the checks up to isClosed() look at the screen during its wait.
        ASSERT_TRUE(test::waitUntil([&] { return metadataChanges > 0; }, 15000));
        EXPECT_TRUE(STWUser::loggedInUser()->hasSetAvatar());
        const QUrl avatar = STWUser::loggedInUser()->avatarURL();
        EXPECT_TRUE(avatar.path().startsWith(QStringLiteral("/avatars/"))) << avatar.toString().toStdString();
        // The server counts over both passes: one request after the first, two after the second.
        // That also shows that the extra save() above sent nothing.
        EXPECT_EQ(server.requestCount(QStringLiteral("setAvatar")), backMeanwhile ? 2 : 1);
        EXPECT_FALSE(picker->isClosed());
        if (backMeanwhile) {
            // Back is tapped inside the 1.5 s wait, so the screen closes while the delayed close
            // is still due.
            ASSERT_TRUE(tapItem(picker, QStringLiteral("Back")));
        }
        // 5 s is enough for the slower pass too, where nothing but the delayed close takes the
        // screen away.
        ASSERT_TRUE(test::waitUntil([&] { return nav->topViewController() != picker; }, 5000));
        // Past the delayed close: still one of each, and the root screen stays.
        auto root = nav->topViewController();
        // 1.5 s x 1000 + 300 gives 1800 ms of events, so a close that was due when Back was tapped
        // has had its turn. It may neither pop another screen nor send the message again.
        test::runEventsFor(int(STWAvatarPickerViewController::kCloseDelay * 1000) + 300);
        EXPECT_EQ(nav->topViewController(), root);
        EXPECT_EQ(metadataChanges, 1);
        EXPECT_EQ(screenClosedMessages, 1);
        // The server serves the picture it was sent.
        httplib::Client client("127.0.0.1", server.port());
        auto reply = client.Get(avatar.path().toStdString());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(reply->body)).isNull());
        // Dropped before the next pass builds a new window and a new picker.
        picker.reset();
    }
}

TEST_F(AvatarPickerFixture, AFailureRemovesTheOverlayAndKeepsThePicture)
{
    useCamera("none");
    openPicker();
    auto chosen = ui::Image::fromData(test::markedJpeg(QSize(300, 300)));
    picker->chooseNewImage(chosen);
    // One request fails with status 500. It is also held for 300 ms, because without the delay the
    // overlay could be gone before the test has looked at it.
    server.failNext(QStringLiteral("setAvatar"), 1, 500, QStringLiteral("The image could not be stored."));
    server.delayNext(QStringLiteral("setAvatar"), 300); // time to see the overlay up
    ASSERT_TRUE(tapItem(picker, QStringLiteral("Save")));
    // Held by the test as well, so that after the picker has let go of it the overlay can still be
    // asked whether it left its superview and its parent.
    auto overlay = picker->progressView();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(test::waitUntil([&] { return !picker->isUploading(); }, 15000));
    // Time for the overlay to be taken down after the upload has been marked as ended.
    test::runEventsFor(100);
    EXPECT_EQ(picker->progressView(), nullptr);
    EXPECT_EQ(overlay->view()->superview(), nullptr);
    EXPECT_EQ(overlay->parentViewController(), nullptr);
    // The same image object as the one chosen: a failed upload neither clears the preview nor puts
    // the old picture back.
    EXPECT_EQ(picker->avatarPreview()->image(), chosen);
    EXPECT_EQ(metadataChanges, 0);
    EXPECT_FALSE(STWUser::loggedInUser()->hasSetAvatar());
    EXPECT_FALSE(picker->isClosed());
    // Another try is possible.
    EXPECT_TRUE(saveEnabled());
}

struct ShadowCase {
    // The table's vertical content offset in points. The cases fit (offset - 10) / 10 held between
    // 0 and 1: 10 gives 0, 15 gives 0.5, 20 gives 1 and 40 stays at 1.
    double offset;
    double alpha;
};

class AvatarPickerShadowTest : public AvatarPickerFixture, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(AvatarPickerShadowTest, FollowsTheScrolledDistance)
{
    useCamera("none");
    openPicker();
    auto table = picker->tableView();
    // No events run between this line and the check, so the shadow has to follow within the scroll
    // itself.
    table->setContentOffset(ui::Point(0, GetParam().offset));
    EXPECT_NEAR(picker->scrollShadowView()->alpha(), GetParam().alpha, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Offsets, AvatarPickerShadowTest,
                         ::testing::Values(ShadowCase{0, 0}, ShadowCase{10, 0}, ShadowCase{15, 0.5}, ShadowCase{20, 1},
                                           ShadowCase{40, 1}));

TEST_F(AvatarPickerFixture, TwoTwitterAccountsReplaceOneRowWithTwo)
{
    useCamera("none");
    openPicker();
    auto table = picker->tableView();
    // Counted before the notifications, so the test states the change and not a fixed number of
    // sections.
    const int sections = table->numberOfSections();
    // Index 1 is the Twitter source that has no account of its own yet; the cast makes sure of it
    // before it is used as the sender.
    const auto twitter = std::dynamic_pointer_cast<STWTwitterAvatarService>(picker->services()[1]);
    ASSERT_TRUE(twitter);
    // Another picker's source announcing its accounts changes nothing here.
    auto other = std::make_shared<STWTwitterAvatarService>();
    const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter);
    STWTwitterAvatarService::Services two{
        std::make_shared<STWTwitterAvatarService>(SystemAccount{demo.identifier, demo.username, demo.secrets.token, demo.secrets.tokenSecret}),
        std::make_shared<STWTwitterAvatarService>(SystemAccount{QStringLiteral("second"), QStringLiteral("stowly_reader"),
                                                                QStringLiteral("t2"), QStringLiteral("s2")})};
    // The same list, but sent by a source that is not in this picker. The section count must stay
    // as it was.
    NotificationCenter::defaultCenter().post(STWAvatarServiceFoundMultipleAccountServicesNotification, other.get(),
                                             {{QStringLiteral("services"), QVariant::fromValue(two)}});
    EXPECT_EQ(table->numberOfSections(), sections);
    // Now the sender is the picker's own source, and its one row gives way to two.
    NotificationCenter::defaultCenter().post(STWAvatarServiceFoundMultipleAccountServicesNotification, twitter.get(),
                                             {{QStringLiteral("services"), QVariant::fromValue(two)}});
    test::runEventsFor(20);
    ui::View::runLayoutPass();
    EXPECT_EQ(table->numberOfSections(), sections + 1);
    // Three sources less the replaced one plus two make four. It is an ASSERT because the next
    // lines index into the list.
    ASSERT_EQ(picker->services().size(), 4u);
    EXPECT_EQ(picker->services()[1], two[0]);
    EXPECT_EQ(picker->services()[2], two[1]);
    // Section, source and account differ by one each: section 3 shows services()[2], which is
    // two[1].
    for (int section : {2, 3}) {
        auto row = std::dynamic_pointer_cast<STWAvatarServiceCell>(table->cellForRowAtIndexPath(ui::IndexPath(section, 0)));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->service(), picker->services()[size_t(section - 1)]);
        EXPECT_EQ(row->textLabel()->text(), two[size_t(section - 2)]->serviceCellName());
    }
}

TEST_F(AvatarPickerFixture, TheCameraStopsWhenTheEditorOpensAndWhenTheViewfinderGoes)
{
    QTemporaryDir dir;
    const QString still = writeStill(dir);
    ASSERT_FALSE(still.isEmpty());
    useCamera("fake:" + still.toUtf8());
    // The first pass leaves the viewfinder with the camera still live, the second takes a picture
    // and leaves from the editor. In both the session has to be stopped.
    for (bool shoot : {false, true}) {
        SCOPED_TRACE(shoot);
        openPicker();
        auto cell = std::dynamic_pointer_cast<STWLibraryOrCameraCell>(picker->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        ASSERT_TRUE(cell);
        tapView(cell->cameraButton());
        auto viewfinder = picker->viewfinderPicker();
        ASSERT_TRUE(viewfinder);
        // A plain pointer that is read again after Cancel; the local `viewfinder` keeps the screen
        // alive until the end of the pass.
        CaptureSession* session = viewfinder->captureSession();
        ASSERT_TRUE(session);
        // Shown (the modal slide over) and the live picture running.
        ASSERT_TRUE(test::waitUntil([&] { return viewfinder->viewHasAppeared() && session->isRunning() && !session->lastFrame().isNull(); }, 5000));
        // The live layer is checked here so that its absence after the shot means something.
        EXPECT_TRUE(viewfinder->avatarPreview()->cameraLayerView());
        if (shoot) {
            ui::View::runLayoutPass();
            tapView(viewfinder->takePictureButton());
            ASSERT_TRUE(test::waitUntil([&] { return viewfinder->editor() != nullptr; }, 10000));
            // Checked as soon as the editor exists, so the camera stops with its opening and not
            // with the later dismissal.
            EXPECT_FALSE(session->isRunning());
            EXPECT_FALSE(viewfinder->avatarPreview()->cameraLayerView());
            // The front camera's capture, mirrored: the red half now at the right.
            const QImage source = viewfinder->editor()->sourceImage()->qimage();
            // Samples 20 pixels in from the right edge at half height, which in a source 640 wide
            // is x = 620. The bound is 200 and not 255 because JPEG does not keep colours exactly.
            EXPECT_GT(source.pixelColor(source.width() - 20, source.height() / 2).red(), 200);
            ASSERT_TRUE(tapItem(viewfinder, QStringLiteral("Cancel")));
        } else {
            ASSERT_TRUE(tapItem(viewfinder, QStringLiteral("Cancel")));
            // Read directly after the tap, before the dismissal is waited for: the camera stops
            // with Cancel itself.
            EXPECT_FALSE(session->isRunning());
        }
        ASSERT_TRUE(test::waitUntil([&] { return !nav->presentedViewController(); }, 5000));
        EXPECT_EQ(screenClosedMessages, 0);
        picker.reset();
    }
}

// On a tablet the viewfinder and the crop editor use the screen, upright or turned: the circle large in the
// middle of the area between the top bar and the shutter's bar, the editor's circle where the camera's was.
struct TabletCircleCase {
    const char* name;
    bool turned;
};

class AvatarPickerTabletCircleTest : public AvatarPickerFixture, public ::testing::WithParamInterface<TabletCircleCase> {
protected:
    void TearDown() override
    {
        // The orientation belongs to the device object the tests share, so it goes back to
        // portrait. This happens before the base takes the window down, and the rotation gets its
        // full time plus 200 ms to finish.
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        test::runEventsFor(int(ui::Device::kRotationDuration * 1000) + 200);
        AvatarPickerFixture::TearDown();
    }
};

TEST_P(AvatarPickerTabletCircleTest, IsCentredBetweenTheBars)
{
    QTemporaryDir dir;
    const QString still = writeStill(dir);
    ASSERT_FALSE(still.isEmpty());
    useCamera("fake:" + still.toUtf8());
    openPicker(true);
    // Opens the camera through the picker's method; the row's button is covered by the camera test
    // above.
    picker->openCamera();
    auto viewfinder = picker->viewfinderPicker();
    ASSERT_TRUE(viewfinder);
    CaptureSession* session = viewfinder->captureSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::waitUntil([&] { return viewfinder->viewHasAppeared() && session->isRunning() && !session->lastFrame().isNull(); }, 5000));
    if (GetParam().turned) {
        // The wait for wider-than-high bounds shows that the turn has begun to apply. The events
        // after it let the animation end, since frames measured halfway would not be the final
        // ones.
        ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
        ASSERT_TRUE(test::waitUntil([&] { return viewfinder->view()->bounds().width() > viewfinder->view()->bounds().height(); }, 3000));
        test::runEventsFor(int(ui::Device::kRotationDuration * 1000) + 200);
    }
    ui::View::runLayoutPass();
    const ui::ViewPtr screen = viewfinder->view();
    // Bars, circle and crop frame live in different views. Each rectangle is converted to the
    // viewfinder's root view, as otherwise their coordinates could not be compared.
    auto inScreen = [&](const ui::View& view, const ui::Rect& rect) { return view.convertRectToView(rect, screen.get()); };
    const ui::Rect topBar = inScreen(*viewfinder->topToolbar(), viewfinder->topToolbar()->bounds());
    const ui::Rect shutterBar = inScreen(*viewfinder->bottomToolbar(), viewfinder->bottomToolbar()->bounds());
    const auto preview = viewfinder->avatarPreview();
    const ui::Rect circle = inScreen(*preview, preview->imageRect());
    // The free height between the bars. If the top bar ended at 64 and the shutter's bar began at
    // 964, it would be 900, the circle's centre would belong at 514 and its height would have to
    // be at least 540.
    const double between = shutterBar.minY() - topBar.maxY();
    EXPECT_NEAR(circle.midY(), (topBar.maxY() + shutterBar.minY()) / 2, 1.0);
    EXPECT_NEAR(circle.midX(), screen->bounds().midX(), 1.0);
    EXPECT_GE(circle.height(), between * 0.6);
    // Keeps a circle sized by the height from running over the sides of an upright screen.
    EXPECT_LE(circle.width(), screen->bounds().width());

    viewfinder->takePicture();
    ASSERT_TRUE(test::waitUntil([&] { return viewfinder->editor() != nullptr; }, 10000));
    ui::View::runLayoutPass();
    // `circle` was measured before the picture was taken, so these checks compare the editor with
    // the viewfinder the user has just seen. One point of difference is allowed for rounding.
    const auto frame = viewfinder->editor()->frameView();
    const ui::Rect crop = inScreen(*frame, frame->cropRect());
    EXPECT_NEAR(crop.midX(), circle.midX(), 1.0);
    EXPECT_NEAR(crop.midY(), circle.midY(), 1.0);
    EXPECT_GE(crop.height(), between * 0.6);
}

INSTANTIATE_TEST_SUITE_P(Orientations, AvatarPickerTabletCircleTest,
                         ::testing::Values(TabletCircleCase{"upright", false}, TabletCircleCase{"turned", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- looks ----

struct PickerLook {
    // Used twice, as the test's name and as the end of the reference pictures' names.
    const char* name;
    bool tablet;
    int textStyle;
};

class AvatarPickerLookTest : public AvatarPickerFixture, public ::testing::WithParamInterface<PickerLook> {
protected:
    // Builds the reference picture's name: "loading" for the phone_light case gives
    // avatar_picker_loading_phone_light.
    QString name(const char* what) const { return QStringLiteral("avatar_picker_%1_%2").arg(QLatin1String(what), QLatin1String(GetParam().name)); }
};

TEST_P(AvatarPickerLookTest, RowsLoadingAndLoaded)
{
    useCamera("none");
    // No source finds a picture by itself: the states below are the test's alone.
    STWUser::loggedInUser()->setEmailAddress(QStringLiteral("nobody@example.com"));
    openPicker(GetParam().tablet, GetParam().textStyle);
    // The automatic fetches must be over, whatever their outcome, since one that ended later would
    // overwrite the states set by hand below.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& service : picker->services())
            if (service->isLoading())
                return false;
        return true;
    }, 10000));
    // Loading: every source row spins.
    for (const auto& service : picker->services())
        service->loadingStarted();
    // Empties the preview, so the picture does not depend on what an earlier fetch or test left
    // there.
    picker->avatarPreview()->setImage(nullptr);
    test::runEventsFor(50);
    bool settled = false;
    // AtRest is there because a turning spinner changes every frame, and a screenshot that waits
    // for stillness would otherwise run into its time limit.
    const QImage loading = uitest::settledScreenshot(15000, &settled, uitest::Spinners::AtRest);
    // The spinners turn on for good; the screen around them settled for its picture.
    EXPECT_TRUE(settled);
    // Sections 1 to size() are the sources. The spinners are checked by their state, as the
    // picture taken at rest can't show that they turn.
    for (int section = 1; section <= int(picker->services().size()); ++section) {
        auto row = picker->tableView()->cellForRowAtIndexPath(ui::IndexPath(section, 0));
        ASSERT_TRUE(row);
        auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(row->accessoryView());
        ASSERT_TRUE(spinner) << section;
        EXPECT_TRUE(spinner->isAnimating()) << section;
    }
    uitest::expectMatchesReference(loading, "account/reference", name("loading"));
    // Loaded: a picture in each source row and in the preview.
    int i = 0;
    for (const auto& service : picker->services())
        service->loadingSucceededWithData(test::markedJpeg(QSize(200 + 40 * i++, 200)));
    // The data is handed over above, but the loaded state is waited for and not taken for granted.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& service : picker->services())
            if (service->loadingState() != STWAvatarService::StateLoaded)
                return false;
        return true;
    }, 10000));
    picker->chooseNewImage(picker->services().back()->image());
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", name("loaded"));
}

TEST_P(AvatarPickerLookTest, TheViewfinderTheEditorAndTheOverlay)
{
    QTemporaryDir dir;
    const QString still = writeStill(dir);
    ASSERT_FALSE(still.isEmpty());
    useCamera("fake:" + still.toUtf8());
    openPicker(GetParam().tablet, GetParam().textStyle);
    picker->openCamera();
    auto viewfinder = picker->viewfinderPicker();
    ASSERT_TRUE(viewfinder);
    CaptureSession* session = viewfinder->captureSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::waitUntil([&] { return !session->lastFrame().isNull(); }, 5000));
    // One screenshot serves the reference comparison and the colour check below, so both speak of
    // the same moment.
    const QImage shown = uitest::settledScreenshot();
    uitest::expectMatchesReference(shown, "account/reference", name("viewfinder"));
    // The shutter bar follows the theme.
    const ui::Rect shutterBar = viewfinder->bottomToolbar()->convertRectToView(viewfinder->bottomToolbar()->bounds(), nullptr);
    // Pixels of the screenshot for each point of the screen. A shot 750 wide of a screen 375 wide
    // gives 2, and 4 points become 8 pixels.
    const double scale = double(shown.width()) / ui::Screen::main().bounds().width();
    const QColor fill = shown.pixelColor(int((shutterBar.minX() + 4) * scale), int((shutterBar.maxY() - 4) * scale));
    // Samples 4 points in from the bar's lower left corner. Lightness runs from 0 to 255: the dark
    // style must be below 100, the light one at 100 or above.
    EXPECT_EQ(fill.lightness() < 100, GetParam().textStyle == 1) << fill.name().toStdString();
    viewfinder->takePicture();
    ASSERT_TRUE(test::waitUntil([&] { return viewfinder->editor() != nullptr; }, 10000));
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", name("editor"));
    // The editor's choice is made through the method here; the way through the Done button has its
    // own test.
    viewfinder->chooseEditedImage();
    ASSERT_TRUE(test::waitUntil([&] { return !nav->presentedViewController() && picker->hasNewPicture(); }, 5000));
    // The overlay halfway through an upload that never starts (no server answer is waited for).
    auto overlay = STWUploadProgressViewController::showInViewController(picker, nullptr);
    // Set without animation, so that the bar stands still at this value when the screenshot is
    // taken.
    overlay->progressView()->setProgress(0.475, false);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", name("uploading"));
    // The test put the overlay up itself, so the test also takes it down before the fixture drops
    // the picker.
    overlay->hide();
}

// Two tests on four devices make eight runs. Each device has five reference pictures (loading,
// loaded, viewfinder, editor, uploading), so a change in looks can touch twenty files.
INSTANTIATE_TEST_SUITE_P(Devices, AvatarPickerLookTest,
                         ::testing::Values(PickerLook{"phone_light", false, 0}, PickerLook{"phone_dark", false, 1},
                                           PickerLook{"tablet_light", true, 0}, PickerLook{"tablet_dark", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace accounttest
