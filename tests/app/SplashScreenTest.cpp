// The first-run sign-in screen against the loopback product server: logging in with the demo account, a wrong
// password, signing up (and the server's refusals), the return key, the password-reset page over HTTPS, the
// learn-more pages and paging only while the home form shows.
#include "SplashScreenTestSupport.h"
#include "support/ReferenceImage.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "data/sync/Iterations.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Keyboard.h"
#include "webapp/MGNAppController.h"
#include "webapp/MGNWebAppView.h"

#include <QUrlQuery>

namespace splashtest {
namespace {

// Drives the sign-in screen by touch and typed text, then checks it from three sides: what the
// page shows, what the loopback server received, and what the recording delegates noted. Each test
// calls present() before it uses screen, modalNav or page, because present() is what fills them. A
// toolbar title can have two meanings: on the home form "Log In" and "Sign Up" open a form, and on
// the open form the same title sends it. Answers arrive asynchronously, so tests wait for the
// visible result before checking the state behind it. The later groups reuse the fixture for
// reference images and for the tablet form sheet.
TEST_F(SplashScreen, TheRouterGivesTheScreenWithItsSignInPageFirstAndTheHomeForm)
{
    present();
    EXPECT_EQ(screen->pages().size(), 4u);
    EXPECT_EQ(screen->pageForIndex(0), page);
    EXPECT_FALSE(page->homeView()->isHidden());
    EXPECT_TRUE(page->logInView()->isHidden());
    EXPECT_TRUE(page->signUpView()->isHidden());
    // toolbarButton() returns null when no item has the title, so these two lines check that the
    // buttons exist.
    EXPECT_TRUE(toolbarButton("Log In"));
    EXPECT_TRUE(toolbarButton("Sign Up"));
    EXPECT_TRUE(screen->pageViewController()->isPagingEnabled());
    // The logo has risen above the forms.
    EXPECT_LT(page->logoImageView()->frame().maxY(), page->divider()->frame().minY());
    // A second opening animation changes nothing.
    const ui::Rect logo = page->logoImageView()->frame();
    // present() has already waited for the first animation to end, so this call is the repeat, and
    // the frame must equal the one just noted.
    page->animateIn();
    EXPECT_EQ(page->logoImageView()->frame(), logo);
}

TEST_F(SplashScreen, LogInWithTheDemoAccountStoresItAndOpensTheGetStartedPage)
{
    present();
    tapToolbar("Log In");
    ASSERT_FALSE(page->logInView()->isHidden());
    EXPECT_FALSE(screen->pageViewController()->isPagingEnabled());
    type(*page->logInUsernameField(), "demo");
    type(*page->logInPasswordField(), "demo");
    // The title is looked up again in the current toolbar, so this tap reaches the button that
    // sends the form, not the one that opened it.
    tapToolbar("Log In");
    // tapToolbar() has already run events for a moment, so the overlay has to outlast the tap
    // itself.
    EXPECT_TRUE(loadingOverlay());

    // The get-started page is pushed over the screen once its page is ready.
    ASSERT_TRUE(test::waitUntil([&] { return modalNav->viewControllers().size() == 2; }, 60000));
    auto next = std::dynamic_pointer_cast<MGNAppController>(modalNav->topViewController());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->fileName(), "walkthrough-getstarted.html");
    EXPECT_EQ(next->pageOptions().value("cameFromLogin").toBool(), true);
    EXPECT_EQ(next->pageOptions().value("signedUp").toBool(), false);
    EXPECT_EQ(next->pageOptions().value("presentedBySplash").toBool(), false);
    EXPECT_FALSE(next->pageOptions().contains("suffix"));

    // The recorded request shows what really went over the wire, including the flags that ask for
    // the A/B tests and the user id along with the token.
    const devserver::RecordedRequest sent = server.lastRequest("oauth/authorize");
    EXPECT_EQ(sent.param("username"), "demo");
    EXPECT_EQ(sent.param("grant_type"), "credentials");
    EXPECT_EQ(sent.param("getTests"), "1");
    EXPECT_EQ(sent.param("get_uid"), "true");
    EXPECT_EQ(sent.param("friend_meta"), "1");
    EXPECT_EQ(STWUser::loggedInUser()->username(), "demo");
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), server.accessToken("demo"));
    EXPECT_TRUE(STWUser::loggedInUser()->isLoggedIn());
    // The token is a secret: the user defaults never hold it.
    EXPECT_FALSE(getDefault("accessToken").isValid());
    EXPECT_FALSE(getDefault("uid").toString().isEmpty());
    EXPECT_TRUE(Iterations::sharedIterations()->tests().contains("gsf_show"));
    EXPECT_TRUE(prompts->prompts().isEmpty());
    // The page itself finishes the sign-in: its last step tells the delegate and closes the screen.
    EXPECT_TRUE(delegate->signIns.empty());
    EXPECT_TRUE(test::waitUntil([] { return !loadingOverlay(); }));
    // Taps the centre of a page element through the real screen. The rectangle comes from the page
    // as JSON in the web view's coordinates; with left 20 and width 100 the touch lands at x = 70,
    // which is then converted to screen coordinates.
    auto press = [&](const QString& selector) {
        const QVariantMap r = jsonValue(next->stringByEvaluatingJavaScriptFromString(
                                            QStringLiteral("JSON.stringify(document.querySelector('%1').getBoundingClientRect())")
                                                .arg(selector))
                                            .toUtf8())
                                  .toMap();
        ui::Screen::main().tap(next->webView()->convertPointToView(
            ui::Point(r.value("left").toDouble() + r.value("width").toDouble() / 2,
                      r.value("top").toDouble() + r.value("height").toDouble() / 2),
            nullptr));
        settle();
    };
    // Three steps; a touch that comes before the page has painted is tried again.
    auto stepShown = [&] { return next->stringByEvaluatingJavaScriptFromString("String(step)").toInt(); };
    // Waiting for the counter to change before pressing again keeps one slow answer from being
    // pressed past. With ten tries of at most two seconds each, a page that never reacts ends the
    // loop and fails the assertion after it.
    for (int attempt = 0; attempt < 10 && stepShown() < 2; ++attempt) {
        const int before = stepShown();
        press("#next");
        test::waitUntil([&] { return stepShown() != before; }, 2000);
    }
    // The step must be exactly 2, because the next press is the one that ends the sign-in.
    ASSERT_EQ(stepShown(), 2);
    press("#next");
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->signIns.empty(); }, 10000));
    // Comparing the whole vector checks both the value and the count: one call, with false. A
    // second call would fail as well.
    EXPECT_EQ(delegate->signIns, std::vector<bool>{false});
    EXPECT_TRUE(test::waitUntil([&] { return !window.nav->presentedViewController(); }, 10000));
}

TEST_F(SplashScreen, TheFormMovesAboveTheKeyboardAndBack)
{
    present();
    tapToolbar("Log In");
    // The container's top edge is the measure of the shift: 0 at rest, negative while the form is
    // raised.
    const double resting = page->containerView()->frame().minY();
    EXPECT_EQ(resting, 0);
    tap(*page->logInUsernameField());
    ASSERT_TRUE(test::waitUntil([] { return ui::Keyboard::shared().isVisible(); }));
    settle();
    // The form is centred in what the keyboard leaves uncovered.
    const ui::Rect form = page->logInView()->convertRectToView(page->logInView()->bounds(), nullptr);
    const double keyboardTop = ui::Keyboard::shared().frame().minY();
    EXPECT_LT(page->containerView()->frame().minY(), 0);
    EXPECT_LE(form.maxY(), keyboardTop);
    // The gap above the form should roughly equal the gap below it. With a form from 100 to 300
    // and the keyboard's top at 420, the gaps are 100 and 120, well within the 60 allowed.
    EXPECT_NEAR(form.minY() - 0, keyboardTop - form.maxY(), 60);
    tapToolbar("Cancel");
    ASSERT_TRUE(test::waitUntil([] { return !ui::Keyboard::shared().isVisible(); }));
    settle();
    EXPECT_EQ(page->containerView()->frame().minY(), resting);
}

TEST_F(SplashScreen, AWrongPasswordShowsTheServersMessageAndKeepsTheForm)
{
    present();
    tapToolbar("Log In");
    type(*page->logInUsernameField(), "demo");
    type(*page->logInPasswordField(), "wrong");
    tapToolbar("Log In");
    // Each recorded prompt is a pair of title and message. The wait also makes the front() calls
    // below valid, since the list is then not empty.
    ASSERT_TRUE(waitForPrompt());
    EXPECT_EQ(prompts->prompts().front().first, "Could not log in");
    EXPECT_EQ(prompts->prompts().front().second, "Invalid username or password.");
    // The overlay may go slightly later than the prompt appears, so its end is waited for and not
    // checked at once.
    EXPECT_TRUE(test::waitUntil([] { return !loadingOverlay(); }));
    EXPECT_FALSE(page->logInView()->isHidden());
    EXPECT_EQ(page->logInUsernameField()->text(), "demo");
    EXPECT_EQ(page->logInPasswordField()->text(), "wrong");
    EXPECT_FALSE(STWUser::loggedInUser()->isLoggedIn());
    // Still one controller on the stack: the get-started page was not pushed.
    EXPECT_EQ(modalNav->viewControllers().size(), 1u);
    EXPECT_TRUE(delegate->signIns.empty());
}

TEST_F(SplashScreen, ReturnMovesThroughTheFieldsAndTheLastOneSends)
{
    present();
    tapToolbar("Log In");
    type(*page->logInUsernameField(), "demo");
    // The line break goes straight into the field, which type() has left in editing. It has to act
    // as the return key and not become text.
    page->logInUsernameField()->insertText("\n");
    EXPECT_EQ(page->logInUsernameField()->text(), "demo"); // no line break
    EXPECT_TRUE(page->logInPasswordField()->isEditing());
    page->logInPasswordField()->insertText("nope");
    page->logInPasswordField()->insertText("\n");
    EXPECT_EQ(page->logInPasswordField()->text(), "nope");
    ASSERT_TRUE(waitForPrompt());
    // Exactly one request proves that return in the username field sent nothing and that return in
    // the password field sent once.
    EXPECT_EQ(server.requestCount("oauth/authorize"), 1);
    // The next tap goes to a place on the screen, so the overlay has to be gone before it.
    ASSERT_TRUE(test::waitUntil([] { return !loadingOverlay(); }));

    tapToolbar("Cancel");
    EXPECT_FALSE(page->homeView()->isHidden());
    EXPECT_TRUE(screen->pageViewController()->isPagingEnabled());
    tapToolbar("Sign Up");
    type(*page->signUpUsernameField(), "x");
    page->signUpUsernameField()->insertText("\n");
    EXPECT_TRUE(page->signUpPasswordField()->isEditing());
    // The password is still empty here: return moves on without checking what the field holds.
    page->signUpPasswordField()->insertText("\n");
    EXPECT_TRUE(page->signUpEmailField()->isEditing());
    EXPECT_EQ(page->signUpEmailField()->keyboardType(), ui::KeyboardType::EmailAddress);
    EXPECT_TRUE(page->signUpPasswordField()->isSecureTextEntry());
}

TEST_F(SplashScreen, SignUpCreatesTheAccountAndWithTheHideOptionEndsTheSignInAtOnce)
{
    // Set before the screen is presented, so that the answer to the sign-up already carries the
    // option.
    server.setAbTests({{"gsf_show", QVariantMap{{"option", "hide"}}}});
    present();
    tapToolbar("Sign Up");
    ASSERT_FALSE(page->signUpView()->isHidden());
    type(*page->signUpUsernameField(), "newreader");
    type(*page->signUpPasswordField(), "s3cret");
    type(*page->signUpEmailField(), "new@example.com");
    page->signUpEmailField()->insertText("\n");

    ASSERT_TRUE(test::waitUntil([&] { return !delegate->signIns.empty(); }, 30000));
    // A sign-up that ends at once reports true, where the log-in finished by the get-started page
    // reports false.
    EXPECT_EQ(delegate->signIns, std::vector<bool>{true});
    // Checked before the comparison below, which two empty tokens would also satisfy.
    EXPECT_FALSE(server.accessToken("newreader").isEmpty());
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), server.accessToken("newreader"));
    EXPECT_EQ(STWUser::loggedInUser()->username(), "newreader");
    EXPECT_TRUE(getDefault("showClipboardPrompt").toBool());
    EXPECT_EQ(server.lastRequest("signup").param("get_access_token"), "1");
    EXPECT_EQ(server.lastRequest("signup").param("email"), "new@example.com");
    // The screen closed itself.
    EXPECT_TRUE(test::waitUntil([&] { return !window.nav->presentedViewController(); }));
    EXPECT_TRUE(prompts->prompts().isEmpty());
}

TEST_F(SplashScreen, ALogInCountsAsControlEvenWhenTheTestSaysHide)
{
    server.setAbTests({{"gsf_show", QVariantMap{{"option", "hide"}}}});
    present();
    tapToolbar("Log In");
    type(*page->logInUsernameField(), "demo");
    type(*page->logInPasswordField(), "demo");
    page->logInPasswordField()->insertText("\n");
    // With the same option the sign-up above ended without this page. After a log-in the page is
    // pushed all the same, and the delegate still waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return modalNav->viewControllers().size() == 2; }, 60000));
    EXPECT_TRUE(delegate->signIns.empty());
}

// The server's refusals of a sign-up reach the user as its own words; nothing is stored.
struct SignUpRefusal {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    // An empty string means that the field is left untouched. The test reads the first character
    // of this and the next two strings, so none may be null.
    const char* username;
    const char* password;
    const char* email;
    const char* message;
};

// The fixture already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class SignUpRefused : public SplashScreen, public ::testing::WithParamInterface<SignUpRefusal> {};

TEST_P(SignUpRefused, TheServersMessageIsShownAndTheFormStays)
{
    const SignUpRefusal c = GetParam();
    present();
    tapToolbar("Sign Up");
    // Skipping an empty value leaves the field as the screen made it, and the form is sent
    // regardless: the refusal has to come from the server.
    if (*c.username)
        type(*page->signUpUsernameField(), c.username);
    if (*c.password)
        type(*page->signUpPasswordField(), c.password);
    if (*c.email)
        type(*page->signUpEmailField(), c.email);
    tapToolbar("Sign Up");
    ASSERT_TRUE(waitForPrompt());
    EXPECT_EQ(prompts->prompts().front().first, "Could not sign up");
    EXPECT_EQ(prompts->prompts().front().second, c.message);
    EXPECT_TRUE(test::waitUntil([] { return !loadingOverlay(); }));
    EXPECT_FALSE(page->signUpView()->isHidden());
    EXPECT_EQ(page->signUpUsernameField()->text(), c.username);
    EXPECT_FALSE(STWUser::loggedInUser()->isLoggedIn());
    EXPECT_TRUE(delegate->signIns.empty());
}

// Apart from the first case, each entry breaks one rule and keeps the others. The first breaks
// several at once and expects the username message, so the username's refusal comes before the
// password's.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpRefused,
    ::testing::Values(
        SignUpRefusal{"EmptyFieldsAreSentAsTheyAre", "", "", "",
                      "Please choose a username of letters, digits, '.', '-' or '_' (at most 40)."},
        SignUpRefusal{"TakenName", "demo", "s3cret", "d@example.com", "That username is already taken."},
        SignUpRefusal{"NoPassword", "fresh", "", "f@example.com", "Please enter a password."},
        SignUpRefusal{"BadEmail", "fresh", "s3cret", "not-an-address", "Please enter a valid email address."}),
    [](const ::testing::TestParamInfo<SignUpRefusal>& info) { return std::string(info.param.name); });

TEST_F(SplashScreen, TheResetPageOpensInTheBrowserOverHttps)
{
    present();
    tapToolbar("Log In");
    tap(*page->forgotPasswordButton());
    // SetUp() replaced the desktop opener with one that records the address and reports success,
    // so no browser starts. The size is asserted first because front() needs an element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().scheme(), "https");
    EXPECT_EQ(opened.front().host(), "stowly.com");
    EXPECT_EQ(opened.front().path(), "/forgot");
}

TEST_F(SplashScreen, LearnMorePagesOnAndSwipingIsOffWhileAFormShows)
{
    present();
    tap(*page->whySignUpButton());
    // Paging takes time, so the index is waited for before the selected page is read.
    ASSERT_TRUE(test::waitUntil([&] { return screen->selectedPageIndex() == 1; }));
    auto info = std::dynamic_pointer_cast<STWWalkthroughInfoPageController>(screen->selectedPage());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->titleLabel()->text(), "Save for Later");
    EXPECT_TRUE(info->imageView()->image());

    // "Log In" brings the sign-in page back and stops paging.
    tapToolbar("Log In");
    // Checked without a wait: the return to the first page has to be done within the short settle
    // of tapToolbar().
    EXPECT_EQ(screen->selectedPageIndex(), 0);
    EXPECT_FALSE(screen->pageViewController()->scrollView()->isScrollEnabled());
    EXPECT_TRUE(screen->pageViewController()->pageControl()->isHidden());
    tapToolbar("Cancel");
    EXPECT_TRUE(screen->pageViewController()->scrollView()->isScrollEnabled());
    EXPECT_FALSE(screen->pageViewController()->pageControl()->isHidden());
}

} // namespace
} // namespace splashtest

// Reference images of the screen: the home form after the opening animation, the log-in form, the first
// information page; phone and tablet (a form sheet over the window). The screen has one light look.
namespace splashtest {
namespace {

// The state the screen is brought to before its picture is taken.
enum class Shot { Home, LogIn, SignUp, Info };

struct LookCase {
    // Serves as both the test's name and the name of the reference image, so renaming a case also
    // means renaming its image.
    const char* name;
    ui::Device::Kind kind;
    Shot shot;
};

class SplashScreenLook : public SplashScreen, public ::testing::WithParamInterface<LookCase> {
protected:
    // The window is built in the base constructor, so the device has to be chosen here; SetUp()
    // would be too late. The parameter is already available while the fixture is constructed.
    SplashScreenLook() : SplashScreen(GetParam().kind) {}
};

TEST_P(SplashScreenLook, MatchesReference)
{
    const LookCase c = GetParam();
    present();
    switch (c.shot) {
    case Shot::Home:
        break;
    case Shot::LogIn:
        tapToolbar("Log In");
        // Set directly and not typed: typing would tap the field and start editing, which would
        // bring the keyboard into the picture.
        page->logInUsernameField()->setText("demo");
        break;
    case Shot::SignUp:
        tapToolbar("Sign Up");
        break;
    case Shot::Info:
        tap(*page->whySignUpButton());
        ASSERT_TRUE(test::waitUntil([&] { return screen->selectedPageIndex() == 1; }));
        break;
    }
    // Gives pending layout and painting a moment to finish, so that the snapshot does not catch a
    // state in between.
    settle();
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/app/reference"), QString::fromLatin1(c.name),
                                    ui::Screen::main().snapshot(), QStringLiteral("stw-splash-"));
}

// Phones cover all four states, with the small phone for the home form alone. The tablet leaves
// out the sign-up form.
INSTANTIATE_TEST_SUITE_P(
    Looks, SplashScreenLook,
    ::testing::Values(LookCase{"splash_home_phone", ui::Device::Kind::TallPhone, Shot::Home},
                      LookCase{"splash_home_small_phone", ui::Device::Kind::Phone, Shot::Home},
                      LookCase{"splash_login_phone", ui::Device::Kind::TallPhone, Shot::LogIn},
                      LookCase{"splash_signup_phone", ui::Device::Kind::TallPhone, Shot::SignUp},
                      LookCase{"splash_info_phone", ui::Device::Kind::TallPhone, Shot::Info},
                      LookCase{"splash_home_tablet", ui::Device::Kind::Tablet, Shot::Home},
                      LookCase{"splash_login_tablet", ui::Device::Kind::Tablet, Shot::LogIn},
                      LookCase{"splash_info_tablet", ui::Device::Kind::Tablet, Shot::Info}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace splashtest

// On a tablet the screen is a form sheet that a container page opened; closing it closes that page too.
namespace splashtest {
namespace {

class SplashScreenOnTablet : public SplashScreen {
protected:
    SplashScreenOnTablet() : SplashScreen(ui::Device::Kind::Tablet) {}
};

TEST_F(SplashScreenOnTablet, FinishingTheSignInTellsTheContainerPageToClose)
{
    server.setAbTests({{"gsf_show", QVariantMap{{"option", "hide"}}}});
    QList<QVariantMap> posted;
    // Only the address counts: it identifies the observer when it is added and again when it is
    // removed.
    const int key = 0;
    // Registered before the screen appears, so the count checked at the end covers the screen's
    // whole life.
    NotificationCenter::defaultCenter().addObserver(&key, "webNotification", nullptr,
                                                    [&](const Notification& n) { posted << n.userInfo; });
    present();
    EXPECT_EQ(modalNav->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    // The tablet's toolbar is the top one.
    EXPECT_EQ(screen->primaryToolbar(), screen->topToolbar());
    tapToolbar("Sign Up");
    type(*page->signUpUsernameField(), "tabletreader");
    type(*page->signUpPasswordField(), "s3cret");
    page->signUpPasswordField()->insertText("\n");
    // The email is left empty and the server accepts that, while a malformed address is refused in
    // the cases above.
    page->signUpEmailField()->insertText("\n");
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->signIns.empty(); }, 30000));
    NotificationCenter::defaultCenter().removeObserver(&key, "webNotification");
    // Exactly one notification, and it must have been posted by the time the delegate's sign-in
    // was seen, because the observer is removed right after that.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.front().value("name").toString(), "closePage");
    EXPECT_EQ(posted.front().value("target").toString(), "splash-tablet");
    EXPECT_TRUE(test::waitUntil([&] { return !window.nav->presentedViewController(); }));
}

} // namespace
} // namespace splashtest
