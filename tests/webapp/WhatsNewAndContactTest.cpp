// The what's-new page (its page chosen by version, shown only once ready, its callback run once after it
// closed, nothing at all for a missing page) and the add-contact sheet opened by the page command
// "showAddContactScreen" (the product's card saved to the address book on Done, nothing on Cancel, the page
// answered "1" or "0"). Reference images: both on phone and tablet, light and dark.
#include "WebAppTestSupport.h"

#include "support/ChildTest.h"
#include "support/ui/ReferenceImage.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/services/DeviceServices.h"
#include "platform/services/AddressBook.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "screens/Styles.h"
#include "webapp/MGNNewPersonViewController.h"
#include "webapp/STWUpgradedController.h"

#include <QDateTime>
#include <QTemporaryDir>

namespace {

using webapptest::HostTest;

// The view under `root` showing a button titled `title`, or null.
std::shared_ptr<ui::Button> buttonTitled(const ui::ViewPtr& root, const QString& title)
{
    // The search goes depth first and tests a view before its subviews, so the first match in
    // subview order wins. Only the button's own hidden flag is looked at, not that of its parents.
    if (!root)
        return nullptr;
    if (auto button = std::dynamic_pointer_cast<ui::Button>(root))
        if (!button->isHidden() && button->currentTitle() == title)
            return button;
    for (const auto& child : root->subviews())
        if (auto found = buttonTitled(child, title))
            return found;
    return nullptr;
}

// Taps through the screen at the button's centre instead of calling its action directly; bounds of
// 80 by 44 give the point (20 + 20, 22) before conversion. Returns false when no visible button
// has the title, which callers assert on.
bool tapButton(const ui::ViewPtr& root, const QString& title)
{
    // Layout has to run first, since the tap point is worked out from the button's current bounds
    // and position.
    ui::View::runLayoutPass();
    auto button = buttonTitled(root, title);
    if (!button)
        return false;
    ui::Screen::main().tap(button->convertPointToView(
        ui::Point(button->bounds().size.width / 2, button->bounds().size.height / 2), nullptr));
    return true;
}

// What is presented over the list's stack.
std::shared_ptr<ui::ViewController> presentedOver(ui::ViewController& list)
{
    // A list that is not on a navigation stack counts as having nothing presented.
    ui::NavigationController* nav = list.navigationController();
    return nav ? nav->presentedViewController() : nullptr;
}

// A what's-new screen is presented over the list's stack.
bool upgradePresented(ui::ViewController& list)
{
    ui::NavigationController* nav = list.navigationController();
    // Follows the whole chain of presentations, because the screen may lie above another presented
    // one. It may be presented directly or as the top of a navigation stack, and both forms count.
    for (auto p = nav ? nav->presentedViewController() : nullptr; p; p = p->presentedViewController()) {
        if (std::dynamic_pointer_cast<STWUpgradedController>(p))
            return true;
        if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(p))
            if (std::dynamic_pointer_cast<STWUpgradedController>(stack->topViewController()))
                return true;
    }
    return false;
}

struct VersionCase {
    const char* version;
    const char* page;
};

class UpgradePageForVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UpgradePageForVersion, IsChosenByTheVersionBeforeALetterSuffix)
{
    EXPECT_EQ(STWUpgradedController::pageFileForVersion(GetParam().version), GetParam().page);
}

// Among these only 4.3 followed by a letter and a number gets the sharing page. Without the number
// ("4.3b"), without any suffix, with another version or with a leading letter, the ordinary page
// is chosen, as it is for an empty string.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradePageForVersion,
                         ::testing::Values(VersionCase{"4.3b1", "ios-sharing-upgrade.html"},
                                           VersionCase{"4.3b2", "ios-sharing-upgrade.html"},
                                           VersionCase{"4.3", "ios-upgrade.html"},
                                           VersionCase{"4.4b1", "ios-upgrade.html"},
                                           VersionCase{"4.3b", "ios-upgrade.html"},
                                           VersionCase{"", "ios-upgrade.html"},
                                           VersionCase{"x4.3b1", "ios-upgrade.html"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and may
                             // not be empty, so "4.3b1" becomes "4_3b1" and the empty version gets
                             // a word of its own.
                             QString name = QString::fromLatin1(info.param.version);
                             return name.isEmpty() ? std::string("empty") : name.replace('.', '_').toStdString();
                         });

// A phone or a tablet in the light or the dark theme; the what's-new page file in the web-app folder.
class ShellScreens : public HostTest {
protected:
    explicit ShellScreens(ui::Device::Kind kind = ui::Device::Kind::Phone, int theme = 0) : HostTest(kind)
    {
        // The base class has already made the window and the page folder by now; the shared device
        // is put in place before a test creates its first host.
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(kind == ui::Device::Kind::Tablet);
        device->setScreenScale(2);
        DeviceServices::setShared(device);
        setDefault("textStyle", theme);
        // Shared styles may still come from a test with the other theme, so they are dropped after
        // textStyle is set and before any screen is built.
        STWStyles::evictSharedStyles();
        // The test's page is stored under the name that pageFileForVersion gives for ordinary
        // versions.
        QFile::copy(QStringLiteral(STW_TEST_SOURCE_DIR "/webapp/pages/whatsnew.html"), pages.path() + "/ios-upgrade.html");
        // Every test gets a new temporary folder, so the address book starts out empty and a count
        // of one card proves that this test saved it.
        AddressBook::setFolder(book.path());
    }
    // Alerts, device, theme and address book folder are shared by the whole process and would
    // carry over into the next test. This body runs before the members are destroyed, so the
    // address book has let go of the folder before it is deleted.
    ~ShellScreens() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        DeviceServices::setShared(nullptr);
        setDefault("textStyle", 0);
        AddressBook::setFolder(QString());
    }
    // The list page under everything.
    std::shared_ptr<MGNAppController> showList() { return showHost("fixture.html", QVariantMap{{"name", "list"}, {"title", "My List"}}); }

    QTemporaryDir book;
};

TEST_F(ShellScreens, TheWhatsNewPageShowsWhenReadyAndRunsItsCallbackOnceAfterClosing)
{
    auto list = showList();
    // The stored time is compared in seconds, so the milliseconds are divided by 1000. One second
    // is taken off as slack: 1700000000500 becomes 1699999999.5.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 1;
    int calls = 0;
    auto upgrade = STWUpgradedController::show([&] { ++calls; });
    // Both defaults are already written when show returns, before the page is ready or presented.
    EXPECT_EQ(getDefault("upgradescreen_has_viewed"), QVariant(true));
    EXPECT_GE(getDefault("upgradescreen_last_viewed").toDouble(), before);
    EXPECT_EQ(upgrade->fileName(), "ios-upgrade.html");
    ASSERT_TRUE(test::waitUntil([&] { return upgrade->pageReady(); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return upgradePresented(*list); }, 10000)) << "presented once ready";
    EXPECT_FALSE(upgrade->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));

    // The page's own button closes it.
    js(*upgrade, "document.getElementById('close').click()");
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(test::waitUntil([&] { return !upgradePresented(*list); }, 10000));
    // The wait above ends at the first call, so events run a little longer to let a wrongly
    // repeated callback show up in the count.
    test::runEventsFor(300);
    EXPECT_EQ(calls, 1) << "the callback ran once";
    // The controller is still held here after its screen has gone, so the close action can be sent
    // to it again directly.
    upgrade->performAction("MGN_close");
    EXPECT_EQ(calls, 1) << "a second close runs nothing";
}

// In a fresh process the list page holds the keyboard focus when the full-screen page covers it; the focus is
// not passed on into the what's-new page (which would focus its button and scroll it into view).
TEST_F(ShellScreens, TheFullScreenWhatsNewPageOfAFreshProcessStaysUnscrolledAndUnfocused)
{
    // The parent process stops here once a child has taken the test over; the rest needs a process
    // in which no earlier test has moved the focus.
    if (test::handedToChildProcess())
        return;
    auto list = showList();
    auto upgrade = STWUpgradedController::show([] {});
    ASSERT_TRUE(test::waitUntil([&] { return upgradePresented(*list); }, 30000));
    // The picture is not used. Taking it lets the screen settle, so that a late scroll or focus
    // change would be seen by the checks below.
    uitest::settledScreenshot();
    EXPECT_EQ(js(*upgrade, "String(window.scrollY)"), "0");
    // A document reports its body as the active element when nothing in it has the focus.
    EXPECT_EQ(js(*upgrade, "document.activeElement.tagName"), "BODY");
}

TEST_F(ShellScreens, AWhatsNewPageWithoutItsFileShowsNothing)
{
    auto list = showList();
    // An installation without the page: neither the web-app folder nor the shipped resources hold it.
    QFile::remove(pages.path() + "/ios-upgrade.html");
    QTemporaryDir noResources;
    const QByteArray resources = qgetenv("STW_RESOURCES");
    // The variable has to point to the empty folder during show and while the events run, so it is
    // put back only after the wait.
    qputenv("STW_RESOURCES", noResources.path().toUtf8());
    int calls = 0;
    auto upgrade = STWUpgradedController::show([&] { ++calls; });
    // There is no condition to wait for when nothing should happen, so a fixed time is allowed for
    // a screen or an alert to appear.
    test::runEventsFor(1500);
    // A variable that was not set before is removed again rather than left behind as an empty
    // string.
    if (resources.isNull())
        qunsetenv("STW_RESOURCES");
    else
        qputenv("STW_RESOURCES", resources);
    EXPECT_FALSE(upgradePresented(*list));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no alert for a missing page";
    EXPECT_EQ(calls, 0);
}

// The button to tap, the text the page should be answered with, and whether a card should then be
// in the address book.
struct ContactCase {
    const char* button;
    const char* answer;
    bool saved;
};

class AddContact : public ShellScreens, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(AddContact, TheSheetSavesTheProductCardOnlyOnDoneAndAnswersThePage)
{
    auto list = showList();
    // The page's record('contact') makes a callback that files its arguments under that tag, where
    // waitForAnswer and answers look for them.
    js(*list, "app.call('showAddContactScreen', record('contact'))");
    ASSERT_TRUE(test::waitUntil([&] { return presentedOver(*list) != nullptr; }, 10000));
    // What is presented is a navigation stack in form sheet style, with the contact sheet on top
    // of it.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presentedOver(*list));
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    auto sheet = std::dynamic_pointer_cast<MGNNewPersonViewController>(nav->topViewController());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->cb()) << "the page's callback is kept";

    ASSERT_TRUE(tapButton(sheet->view(), GetParam().button));
    ASSERT_TRUE(waitForAnswer(*list, "contact"));
    // The answers are a list of argument lists, so [["1"]] means one call with the single string
    // "1".
    EXPECT_EQ(answers(*list, "contact"), QStringLiteral("[[\"%1\"]]").arg(GetParam().answer));
    EXPECT_TRUE(test::waitUntil([&] { return presentedOver(*list) == nullptr; }, 10000)) << "dismissed";

    const auto people = AddressBook::open()->allPeople();
    if (!GetParam().saved) {
        EXPECT_TRUE(people.isEmpty());
        return;
    }
    // The size is asserted, not just expected, so the test ends before first() is taken from an
    // empty list.
    ASSERT_EQ(people.size(), 1);
    const AddressBookPerson& card = *people.first();
    EXPECT_EQ(card.organization, "Save to Stowly");
    EXPECT_EQ(card.emails, QStringList{"add@stowly.com"});
    ASSERT_EQ(card.socialProfiles.size(), 1);
    EXPECT_EQ(card.socialProfiles.first().value, "Stowly");
    ASSERT_EQ(card.urls.size(), 1);
    EXPECT_EQ(card.urls.first().value, "http://stowly.com/");
    EXPECT_TRUE(card.hasImageData()) << "the card has the application's picture";
}

INSTANTIATE_TEST_SUITE_P(Buttons, AddContact,
                         ::testing::Values(ContactCase{"Done", "1", true}, ContactCase{"Cancel", "0", false}),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(ShellScreens, AddContactWithoutACallbackAnswersNobody)
{
    auto list = showList();
    js(*list, "app.call('showAddContactScreen')");
    ASSERT_TRUE(test::waitUntil([&] { return presentedOver(*list) != nullptr; }, 10000));
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presentedOver(*list));
    ASSERT_TRUE(nav);
    auto sheet = std::dynamic_pointer_cast<MGNNewPersonViewController>(nav->topViewController());
    ASSERT_TRUE(sheet);
    // Without a function from the page the callback is empty, and Cancel must still close the
    // sheet. Only the dismissal can be waited for, as no answer is recorded.
    EXPECT_FALSE(sheet->cb());
    ASSERT_TRUE(tapButton(sheet->view(), "Cancel"));
    EXPECT_TRUE(test::waitUntil([&] { return presentedOver(*list) == nullptr; }, 10000));
}

// How the two screens look over the list page.
struct Look {
    ui::Device::Kind kind;
    // The value stored as textStyle: 1 is named dark and 0 light.
    int theme;
    const char* screen;
};

class ShellScreenLook : public ShellScreens, public ::testing::WithParamInterface<Look> {
protected:
    // GetParam is a static member and the parameter is set before the fixture is made, so it can
    // be read here to pass device and theme to the base constructor.
    ShellScreenLook() : ShellScreens(GetParam().kind, GetParam().theme) {}
};

TEST_P(ShellScreenLook, MatchesItsReference)
{
    const Look& c = GetParam();
    auto list = showList();
    // Declared outside the branch so that the screen is still held when the picture is taken.
    std::shared_ptr<STWUpgradedController> upgrade;
    if (QLatin1String(c.screen) == QLatin1String("whatsnew")) {
        upgrade = STWUpgradedController::show([] {});
        ASSERT_TRUE(test::waitUntil([&] { return upgradePresented(*list); }, 30000));
    } else {
        js(*list, "app.call('showAddContactScreen', record('contact'))");
        ASSERT_TRUE(test::waitUntil([&] { return presentedOver(*list) != nullptr; }, 10000));
    }
    // Gives names such as "whatsnew-tablet-dark", which pick the reference image to compare with;
    // a change here needs the image files renamed too.
    const QString name = QStringLiteral("%1-%2-%3").arg(QLatin1String(c.screen),
                                                        c.kind == ui::Device::Kind::Tablet ? "tablet" : "phone",
                                                        c.theme == 1 ? "dark" : "light");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"), name);
}

// Two screens on two devices in two themes make eight cases, each with its own reference image.
INSTANTIATE_TEST_SUITE_P(
    Screens, ShellScreenLook,
    ::testing::Values(Look{ui::Device::Kind::Phone, 0, "whatsnew"}, Look{ui::Device::Kind::Phone, 1, "whatsnew"},
                      Look{ui::Device::Kind::Tablet, 0, "whatsnew"}, Look{ui::Device::Kind::Tablet, 1, "whatsnew"},
                      Look{ui::Device::Kind::Phone, 0, "addcontact"}, Look{ui::Device::Kind::Phone, 1, "addcontact"},
                      Look{ui::Device::Kind::Tablet, 0, "addcontact"}, Look{ui::Device::Kind::Tablet, 1, "addcontact"}),
    [](const auto& info) {
        // Underscores take the place of the hyphens in the image names, since test names may not
        // contain hyphens: "addcontact_phone_light".
        return std::string(info.param.screen) + (info.param.kind == ui::Device::Kind::Tablet ? "_tablet" : "_phone")
               + (info.param.theme == 1 ? "_dark" : "_light");
    });

} // namespace
