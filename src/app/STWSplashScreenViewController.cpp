/*
 * Runs the sign-in page of the walkthrough, and the screen that creates that page from its page
 * data. The page keeps a logo, a divider and three forms (home, log in, sign up) in one container,
 * shows one form at a time and swaps the walkthrough's toolbar buttons to match. Both logging in
 * and signing up go through send(), whose reply is brought to the main queue and passed to
 * accountIsReady(); that stores the account, then either closes the screen or pushes the
 * get-started page. The forms are built on demand inside the container, so loadView() has to run
 * before any of them is shown.
 */
#include "app/STWSplashScreenViewController.h"

#include "app/STWAccountSignIn.h"
#include "app/STWRouter.h"
#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/extras/NameHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/Sync.h"
#include "offline/AppAsset.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNDefaultView.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"
#include "webapp/ClosePage.h"
#include "webapp/MGNAppController.h"

#include <cmath>

namespace {

bool splashOnTablet()
{
    return ui::Device::current().isTablet();
}

// Device sizes of the sign-in page: phone, tablet.
double bySize(double phone, double tablet)
{
    return splashOnTablet() ? tablet : phone;
}

// Rounds position and size separately, so the result can be slightly smaller than the rect given:
// a width of 180.4 becomes 180.
ui::Rect rounded(const ui::Rect& r)
{
    return ui::Rect(std::round(r.minX()), std::round(r.minY()), std::round(r.width()), std::round(r.height()));
}

std::shared_ptr<ui::Button> plainButton(const QString& title, int grey, const ui::Rect& frame)
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(MGNColor::rgb(grey), ui::ControlStateNormal);
    button->setTitleColor(MGNColor::rgb(grey, 0.5), ui::ControlStateHighlighted);
    button->titleLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    button->setFrame(rounded(frame));
    button->setAccessibilityLabel(title); // as the toolbar's buttons: named by what they show
    return button;
}

const QString kHomeText = QStringLiteral("When you find something\nyou want to view later,\nput it in Stowly.");

} // namespace

// --- the text field ------------------------------------------------------------------------------------

STWSplashScreenTextField::STWSplashScreenTextField(const ui::Rect& frame) : ui::TextField(frame)
{
    layer().setBorderColor(MGNColor::rgb(206));
    layer().setBorderWidth(roundToScreenPixel(0.5));
    setBackgroundColor(MGNColor::rgb(252));
    setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    setAutocorrectionType(ui::TextAutocorrectionType::No);
    setFont(ui::Font::systemFont(15));
    m_textInsets = ui::EdgeInsets(11, 16, 11, 16);
}

void STWSplashScreenTextField::setTextInsets(const ui::EdgeInsets& insets)
{
    // The insets feed textRectForBounds(), so a change has to ask for both a new layout and a
    // redraw to become visible.
    m_textInsets = insets;
    setNeedsLayout();
    setNeedsDisplay();
}

// With 16 left and right and 11 above and below, a field of 243 by 40 leaves 211 by 18 for its
// text. Nothing is clamped: insets larger than the bounds give a negative size.
ui::Rect STWSplashScreenTextField::textRectForBounds(const ui::Rect& b) const
{
    return ui::Rect(b.minX() + m_textInsets.left, b.minY() + m_textInsets.top, b.width() - (m_textInsets.left + m_textInsets.right),
                    b.height() - (m_textInsets.top + m_textInsets.bottom));
}

// The same rect as for text at rest, so the text does not shift when editing begins.
ui::Rect STWSplashScreenTextField::editingRectForBounds(const ui::Rect& b) const
{
    return textRectForBounds(b);
}

// --- the sign-in page ----------------------------------------------------------------------------------

ui::Size STWSplashScreenPageController::viewSize() const
{
    return ui::Size(bySize(243, 338), bySize(180, 240));
}

// Where a form lies in the container: centred across, at a fixed height. In a container 320 wide a
// phone form starts at (320 - 243) / 2 = 38.5, which showFormView() rounds to 39. Without a
// container the form's own width is used, which gives x = 0.
ui::Rect STWSplashScreenPageController::viewFrame() const
{
    const ui::Size s = viewSize();
    const double width = m_containerView ? m_containerView->bounds().width() : s.width;
    return ui::Rect((width - s.width) / 2, bySize(218, 292), s.width, s.height);
}

void STWSplashScreenPageController::loadView()
{
    STWWalkthroughPageController::loadView();
    ui::ViewPtr v = view();
    // Logo, divider and forms all go into this one view, so the keyboard handler can shift the
    // whole page by changing a single frame.
    m_containerView = std::make_shared<ui::View>(v->bounds());
    v->addSubview(m_containerView);

    const QString logo = expandTemplateWithDefaults(QStringLiteral("stowly-login-logo-%formfactor%.png"));
    m_logoImageView = std::make_shared<ui::ImageView>(ui::Image::named(logo));
    m_logoImageView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    m_containerView->addSubview(m_logoImageView);

    m_divider = mgn::strokeViewWithColor(MGNColor::rgb(209), bySize(180, 242), ui::EdgeInsets(), *m_containerView);
}

// Makes one row of a form. Rows are 40 high and callers place them 44 apart, which leaves a gap of
// 4; the third row of the sign-up form ends at 88 + 40 = 128, inside the phone form's height of
// 180. The page is the field's delegate, which is how the Return key reaches
// shouldChangeCharactersInRange().
STWSplashScreenTextFieldPtr STWSplashScreenPageController::makeField(const ui::ViewPtr& form, double y,
                                                                   const QString& placeholder, ui::ReturnKeyType returnKey)
{
    auto field = std::make_shared<STWSplashScreenTextField>(ui::Rect(0, y, viewSize().width, 40));
    field->setPlaceholder(localizedString(placeholder));
    field->setReturnKeyType(returnKey);
    field->setDelegate(sharedAs<ui::TextFieldDelegate>());
    field->setAccessibilityLabel(placeholder);
    form->addSubview(field);
    return field;
}

// Built on the first call and kept, so later calls return the same view with its state. It is
// added to m_containerView, which must exist by then. The log-in and sign-up forms below work the
// same way.
ui::ViewPtr STWSplashScreenPageController::homeView()
{
    if (m_homeView)
        return m_homeView;
    m_homeView = std::make_shared<ui::View>(viewFrame());
    const double width = viewSize().width;
    m_homeLabel = std::make_shared<ui::Label>();
    m_homeLabel->setText(kHomeText);
    m_homeLabel->setTextColor(MGNColor::rgb(119));
    m_homeLabel->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(bySize(16, 24)));
    m_homeLabel->setTextAlignment(ui::TextAlignment::Center);
    m_homeLabel->setNumberOfLines(3);
    // The height of 1000 is just a roomy limit: the label reports what its text needs at this
    // width, and the frame takes that height, rounded.
    const ui::Size fit = m_homeLabel->sizeThatFits(ui::Size(width, 1000));
    m_homeLabel->setFrame(ui::Rect(0, 0, width, std::round(fit.height)));
    m_homeView->addSubview(m_homeLabel);

    const QString title = localizedString(splashOnTablet() ? QStringLiteral("Learn More") : QStringLiteral("Why Sign Up?"));
    // On a phone x is (243 - 120) / 2 = 61.5, which plainButton() rounds to 62.
    m_whySignUpButton = plainButton(title, 174, ui::Rect((width - 120) / 2, bySize(108, 186), 120, 44));
    m_whySignUpButton->addTarget(this, QStringLiteral("showLearnMore"), ui::ControlEventTouchUpInside,
                                 [this](ui::Control&, const ui::Event*) { showLearnMore(); });
    m_homeView->addSubview(m_whySignUpButton);
    m_containerView->addSubview(m_homeView);
    return m_homeView;
}

ui::ViewPtr STWSplashScreenPageController::logInView()
{
    if (m_logInView)
        return m_logInView;
    m_logInView = std::make_shared<ui::View>(viewFrame());
    m_logInUsernameField = makeField(m_logInView, 0, QStringLiteral("Username"), ui::ReturnKeyType::Next);
    m_logInPasswordField = makeField(m_logInView, 44, QStringLiteral("Password"), ui::ReturnKeyType::Go);
    m_logInPasswordField->setSecureTextEntry(true);
    // The password row ends at 44 + 40 = 84, so the button starts 13 below it.
    m_forgotPasswordButton = plainButton(QStringLiteral("Forgot your Password?"), 102,
                                         ui::Rect((viewSize().width - 180) / 2, 97, 180, 44));
    m_forgotPasswordButton->addTarget(this, QStringLiteral("showForgotPassword"), ui::ControlEventTouchUpInside,
                                      [this](ui::Control&, const ui::Event*) { showForgotPassword(); });
    m_logInView->addSubview(m_forgotPasswordButton);
    m_containerView->addSubview(m_logInView);
    return m_logInView;
}

ui::ViewPtr STWSplashScreenPageController::signUpView()
{
    if (m_signUpView)
        return m_signUpView;
    m_signUpView = std::make_shared<ui::View>(viewFrame());
    // The return keys match the steps in shouldChangeCharactersInRange(): Next moves to the
    // following field, Go on the last one sends the form.
    m_signUpUsernameField = makeField(m_signUpView, 0, QStringLiteral("Username"), ui::ReturnKeyType::Next);
    m_signUpPasswordField = makeField(m_signUpView, 44, QStringLiteral("Password"), ui::ReturnKeyType::Next);
    m_signUpPasswordField->setSecureTextEntry(true);
    m_signUpEmailField = makeField(m_signUpView, 88, QStringLiteral("Email Address"), ui::ReturnKeyType::Go);
    m_signUpEmailField->setKeyboardType(ui::KeyboardType::EmailAddress);
    m_containerView->addSubview(m_signUpView);
    return m_signUpView;
}

// Places the container, logo and divider. On a phone the logo's height depends on m_didAnimateIn:
// viewWillAppear() lays out the page with the flag still unset the first time, and animateIn()
// calls this again inside an animation after setting it, which makes the logo slide up.
void STWSplashScreenPageController::layout()
{
    STWWalkthroughPageController::layout();
    if (!m_containerView)
        return;
    // Setting y to 0 also undoes a shift made for the keyboard. The narrower tablet width set here
    // is the one viewFrame() centres the forms in.
    ui::Rect c = m_containerView->frame();
    c.origin.y = 0;
    if (splashOnTablet())
        c.size.width = std::min(c.width(), 540.0);
    m_containerView->setFrame(c.integral());
    const double W = m_containerView->bounds().width(), H = m_containerView->bounds().height();
    // A logo image that could not be loaded counts as size zero, so the rest of the page is still
    // laid out.
    const ui::Size logo = m_logoImageView->image() ? m_logoImageView->image()->size() : ui::Size();
    const double p = roundToScreenPixel(0.5);
    double y = 92;
    if (!splashOnTablet()) {
        const bool tall = ui::Device::current().isTallPhone();
        // For example, with a container 568 high, a logo 100 high and p = 0.5 on a tall phone: 234
        // - 40 - 0.5 = 193.5 before the opening animation, and 193.5 - 115 = 78.5 after it.
        y = (H - logo.height) / 2 - 40 - p;
        if (!tall)
            y += roundToScreenPixel(11.5);
        if (m_didAnimateIn)
            y -= tall ? 115 : 82;
    }
    m_logoImageView->setFrame(ui::Rect((W - logo.width) / 2 - p, y, logo.width, logo.height).integral());
    // Only width and x are set; the divider keeps the y it was given in loadView().
    ui::Rect d = m_divider->frame();
    d.size.width = bySize(160, 350);
    d.origin.x = (W - d.width()) / 2;
    m_divider->setFrame(d.integral());
}

void STWSplashScreenPageController::viewWillAppear(bool animated)
{
    STWWalkthroughPageController::viewWillAppear(animated);
    layout();
}

void STWSplashScreenPageController::viewDidAppear(bool animated)
{
    STWWalkthroughPageController::viewDidAppear(animated);
    // The page may be gone when the delay ends, hence the weak pointer. Later appearances come
    // through here too, but animateIn() returns at once after its first run.
    std::weak_ptr<STWSplashScreenPageController> weak = sharedAs<STWSplashScreenPageController>();
    performAfter(0.01, [weak] {
        if (auto self = weak.lock())
            self->animateIn();
    });
}

void STWSplashScreenPageController::viewDidDisappear(bool animated)
{
    STWWalkthroughPageController::viewDidDisappear(animated);
    // Takes back any shift made for the keyboard, so the page does not come back displaced.
    ui::Rect c = m_containerView->frame();
    c.origin.y = 0;
    m_containerView->setFrame(c.integral());
}

// Plays the opening once. A tablet just shows the home form, as its layout does not depend on the
// flag. A phone runs three stages, each started by the end of the one before: the logo moves up
// (0.5 s); the home form, divider, band and toolbar come in (0.4 s); then, after a pause of 2 s,
// the page control fades in (0.4 s).
void STWSplashScreenPageController::animateIn()
{
    if (m_didAnimateIn)
        return;
    // Set before anything else, so that a second call stops above and the next layout() uses the
    // raised logo position.
    m_didAnimateIn = true;
    // Has to precede the alpha changes below, because it is what builds m_homeView if it does not
    // exist yet.
    showHome();
    if (splashOnTablet()) {
        hideDefaultView();
        return;
    }
    STWWalkthroughViewController* w = walkthrough();
    auto pageControl = w ? w->pageViewController()->pageControl() : nullptr;
    auto band = w ? w->rainbowBar() : nullptr;
    // The starting state is set before hideDefaultView() is called, so the parts that fade in
    // later do not flash up first.
    m_homeView->setAlpha(0);
    m_divider->setAlpha(0);
    if (pageControl)
        pageControl->setAlpha(0);
    if (band)
        band->setTransform(ui::AffineTransform::translation(0, -7));
    if (w)
        w->setBottomToolbarHidden(true, false);
    hideDefaultView();
    std::weak_ptr<STWSplashScreenPageController> weak = sharedAs<STWSplashScreenPageController>();
    performAfter(0.01, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        ui::View::animate(0.5, 0, ui::AnimationAllowUserInteraction, [weak] {
            if (auto s = weak.lock())
                s->layout();
        }, [weak](bool finished) {
            // The next stage follows only if this one ran to its end and the page still exists.
            // The blocks hold weak pointers, so the animation does not keep a closed page alive.
            auto s = weak.lock();
            if (!finished || !s)
                return;
            ui::View::animate(0.4, [weak] {
                auto s2 = weak.lock();
                if (!s2)
                    return;
                STWWalkthroughViewController* w2 = s2->walkthrough();
                if (w2 && w2->rainbowBar())
                    w2->rainbowBar()->setTransform(ui::AffineTransform());
                if (w2)
                    w2->setBottomToolbarHidden(false, true);
                s2->m_homeView->setAlpha(1);
                s2->m_divider->setAlpha(1);
            }, [weak](bool finished2) {
                if (!finished2)
                    return;
                ui::View::animate(0.4, 2.0, 0, [weak] {
                    auto s3 = weak.lock();
                    if (s3 && s3->walkthrough())
                        s3->walkthrough()->pageViewController()->pageControl()->setAlpha(1);
                });
            });
        });
    });
}

// Shows one form and hides the others. The frame is worked out anew on each call, as the
// container's width may have changed since the form was built. The loop calls all three getters,
// so after the first call every form and its fields exist; it hides the requested form as well,
// which is why that one is made visible last.
void STWSplashScreenPageController::showFormView(const ui::ViewPtr& form)
{
    form->setFrame(rounded(viewFrame()));
    for (const ui::ViewPtr& f : {homeView(), logInView(), signUpView()})
        f->setHidden(true);
    form->setHidden(false);
}

// Replaces both toolbar buttons at once. The member function pointers let each form name its own
// actions: the left button leads from home to logging in, and from either form back to home.
// Without a walkthrough or a toolbar nothing happens.
void STWSplashScreenPageController::setToolbarItems(const QString& left,
                                                    void (STWSplashScreenPageController::*leftAction)(),
                                                    const QString& right,
                                                    void (STWSplashScreenPageController::*rightAction)())
{
    STWWalkthroughViewController* w = walkthrough();
    MGNToolbarPtr toolbar = w ? w->primaryToolbar() : nullptr;
    if (!toolbar)
        return;
    auto leftItem = MGNBarButtonItem::withTitle(localizedString(left), 1, toolbar->style(), this, left,
                                                [this, leftAction](MGNBarButtonItem&) { (this->*leftAction)(); });
    auto rightItem = MGNBarButtonItem::withTitle(localizedString(right), 2, toolbar->style(), this, right,
                                                 [this, rightAction](MGNBarButtonItem&) { (this->*rightAction)(); });
    leftItem->button()->setAccessibilityLabel(left);
    rightItem->button()->setAccessibilityLabel(right);
    toolbar->setItems({leftItem, MGNBarButtonItem::spacerItem(), rightItem}, false);
}

// The toolbar belongs to the walkthrough rather than to this page, so its buttons can be pressed
// while another page is in front. This page is then brought forward, without animation, before a
// form opens.
void STWSplashScreenPageController::makeVisiblePage()
{
    STWWalkthroughViewController* w = walkthrough();
    if (w && w->selectedPage().get() != this)
        w->pageViewController()->setVisibleViewController(sharedAs<ui::ViewController>(), false);
}

// Also the Cancel action of both forms, so it reverses what they set up: paging is allowed again
// and whichever field has the focus gives it up. What was typed stays in the fields until the form
// is opened again, which clears it.
void STWSplashScreenPageController::showHome()
{
    if (auto* w = walkthrough())
        w->pageViewedForView(QStringLiteral("splash_page"), QStringLiteral("open"));
    showFormView(homeView());
    setToolbarItems(QStringLiteral("Log In"), &STWSplashScreenPageController::showLogIn, QStringLiteral("Sign Up"),
                    &STWSplashScreenPageController::showSignUp);
    if (auto* w = walkthrough())
        w->pageViewController()->setPagingEnabled(true);
    for (const auto& field : {m_logInUsernameField, m_logInPasswordField, m_signUpUsernameField, m_signUpPasswordField,
                              m_signUpEmailField})
        if (field)
            field->resignFirstResponder();
}

void STWSplashScreenPageController::showLogIn()
{
    if (auto* w = walkthrough())
        w->pageViewedForView(QStringLiteral("login"), QStringLiteral("open"));
    makeVisiblePage();
    showFormView(logInView());
    // Cleared after showFormView(), since the call above builds the fields if they do not exist
    // yet.
    m_logInUsernameField->setText(QString());
    m_logInPasswordField->setText(QString());
    setToolbarItems(QStringLiteral("Cancel"), &STWSplashScreenPageController::showHome, QStringLiteral("Log In"),
                    &STWSplashScreenPageController::logIn);
    // While a form is open, paging is off, so a swipe cannot carry the user away from it;
    // showHome() turns it back on.
    if (auto* w = walkthrough())
        w->pageViewController()->setPagingEnabled(false);
}

void STWSplashScreenPageController::showSignUp()
{
    if (auto* w = walkthrough())
        w->pageViewedForView(QStringLiteral("signup"), QStringLiteral("open"));
    makeVisiblePage();
    showFormView(signUpView());
    for (const auto& field : {m_signUpUsernameField, m_signUpPasswordField, m_signUpEmailField})
        field->setText(QString());
    setToolbarItems(QStringLiteral("Cancel"), &STWSplashScreenPageController::showHome, QStringLiteral("Sign Up"),
                    &STWSplashScreenPageController::signUp);
    if (auto* w = walkthrough())
        w->pageViewController()->setPagingEnabled(false);
}

void STWSplashScreenPageController::showLearnMore()
{
    if (auto* w = walkthrough())
        w->pageViewController()->showNextPage(true);
}

QUrl STWSplashScreenPageController::forgotPasswordURL()
{
    // The settings allow only HTTPS sites, or plain HTTP on this machine; a site given without a scheme, or
    // with plain HTTP anywhere else, is made HTTPS.
    QUrl url(AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com")));
    const QString host = url.host();
    // QUrl gives an IPv6 host without its brackets, so the comparison is with the bare form.
    const bool loopback = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
    if (url.scheme() != QLatin1String("https") && !(url.scheme() == QLatin1String("http") && loopback))
        url.setScheme(QStringLiteral("https"));
    // Trailing slashes go first, so that a base path of "/a/" gives "/a/forgot" and a lone "/"
    // gives "/forgot", without a doubled slash.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/forgot"));
    // A null string removes the query together with its question mark; an empty string that is not
    // null would leave the mark in place. The fragment works likewise.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void STWSplashScreenPageController::showForgotPassword()
{
    UrlOpener::openURL(forgotPasswordURL());
}

// Common path of logging in and signing up. It returns at once; the outcome comes later through
// the callback, which holds the page weakly so that a pending request does not keep it alive.
// signedUp is passed through to accountIsReady().
void STWSplashScreenPageController::send(const QString& method, const QVariantMap& params, const QString& alertName,
                                         const QString& caption, bool signedUp)
{
    std::weak_ptr<STWSplashScreenPageController> weak = sharedAs<STWSplashScreenPageController>();
    auto request = APIRequest::initWithMethod(
        method, false, URLEncodedString(params), alertName, 1, [weak, signedUp](const APIRequestPtr& r) {
            // The reply arrives on the request's thread; it is handled on the main queue.
            const bool ok = r && r->success() && !r->JSONResponse().isEmpty();
            const QVariantMap reply = ok ? r->JSONResponse() : QVariantMap();
            dispatchMain([weak, ok, reply, signedUp] {
                auto self = weak.lock();
                // The overlay is not owned by the page, so it has to be taken away even when the
                // page has gone.
                if (!ok || !self) {
                    hideLoadingOverlay();
                    return;
                }
                self->accountIsReady(reply, signedUp);
            });
        });
    // Shown before the request starts, so that a quick failure finds an overlay to hide.
    showLoadingOverlay(localizedString(caption));
    Sync::mainDelegate()->performAPIRequest(request);
}

void STWSplashScreenPageController::logIn()
{
    m_logInUsernameField->resignFirstResponder();
    m_logInPasswordField->resignFirstResponder();
    send(QStringLiteral("oauth/authorize"),
         STWAccountSignIn::parameters(m_logInUsernameField->text(), m_logInPasswordField->text()),
         QStringLiteral("log in"), QStringLiteral("Logging in…"), false);
}

void STWSplashScreenPageController::signUp()
{
    for (const auto& field : {m_signUpUsernameField, m_signUpPasswordField, m_signUpEmailField})
        field->resignFirstResponder();
    // The fields are sent just as typed; nothing is trimmed or checked for being empty here.
    const QVariantMap params{{QStringLiteral("username"), m_signUpUsernameField->text()},
                             {QStringLiteral("password"), m_signUpPasswordField->text()},
                             {QStringLiteral("email"), m_signUpEmailField->text()},
                             {QStringLiteral("getTests"), QStringLiteral("1")},
                             {QStringLiteral("get_uid"), QStringLiteral("true")},
                             {QStringLiteral("friend_meta"), QStringLiteral("1")},
                             {QStringLiteral("get_access_token"), QStringLiteral("1")}};
    send(QStringLiteral("signup"), params, QStringLiteral("sign up"), QStringLiteral("Creating your list…"), true);
}

// Stores the account, then lets the "gsf_show" test in the reply choose the next step: "hide"
// finishes at once, "single" opens the get-started page with the "-single" suffix, and any other
// value opens it without a suffix. Storing comes first, so the account is in place before
// loggedIn() is called or another screen is made.
void STWSplashScreenPageController::accountIsReady(const QVariantMap& reply, bool signedUp)
{
    STWAccountSignIn::storeAccount(reply, signedUp);
    const QVariantMap tests = reply.value(QStringLiteral("tests")).toMap();

    QString option = stringValue(tests.value(QStringLiteral("gsf_show")).toMap().value(QStringLiteral("option")));
    // The test applies to new accounts only. Someone logging in whose reply says "hide" is treated
    // as "control" and still gets the get-started page.
    if (option.isEmpty() || !signedUp)
        option = QStringLiteral("control");

    // Ends the flow without a further screen. It is called only within this method, so capturing
    // the page directly is enough. In a walkthrough of another class the cast gives null and
    // nothing is closed.
    auto finish = [this, signedUp] {
        appDelegate()->loggedIn(signedUp);
        if (auto* screen = dynamic_cast<STWSplashScreenViewController*>(walkthrough()))
            screen->MGN_close();
    };
    if (option == QLatin1String("hide")) {
        finish();
        return;
    }
    QVariantMap options{{QStringLiteral("cameFromLogin"), true},
                        {QStringLiteral("signedUp"), signedUp},
                        {QStringLiteral("presentedBySplash"), splashOnTablet()}};
    STWWalkthroughViewController* w = walkthrough();
    if (option == QLatin1String("single")) {
        if (w)
            w->pageViewedForABTestNamed(QStringLiteral("gsf_show"), QStringLiteral("single"));
        options.insert(QStringLiteral("suffix"), QStringLiteral("-single"));
    } else if (w) {
        w->pageViewedForABTestNamed(QStringLiteral("gsf_show"), QStringLiteral("show"));
    }
    auto next = STWRouter::sharedRouter().viewControllerNamed(QStringLiteral("walkthrough-getstarted.html"), options, {});
    ui::NavigationController* nav = w ? w->navigationController() : navigationController();
    // With no screen to show or nowhere to push it, the login is still completed instead of
    // leaving the user on the form.
    if (!next || !nav) {
        finish();
        return;
    }
    auto host = std::dynamic_pointer_cast<MGNAppController>(next);
    // A screen that is not a web-app host has no page to wait for and is pushed straight away, as
    // is a host whose page is already loaded.
    if (!host || host->isPageReady()) {
        nav->pushViewController(next, true);
        return;
    }
    std::weak_ptr<ui::ViewController> weakNav = nav->sharedAs<ui::ViewController>();
    auto pushed = std::make_shared<bool>(false);
    // The navigation controller keeps nothing yet: the host lives until its page is ready and pushed.
    auto keep = std::make_shared<std::shared_ptr<MGNAppController>>(host);
    // The host holds this function and the function holds the host through `keep`, so the host
    // keeps itself alive while loading. Resetting `keep` ends that circle; the local `h` carries
    // the host through the push. `pushed` makes a repeated call do nothing.
    host->setPostReadyFunction([weakNav, keep, pushed](const QVariantList&) {
        auto n = std::dynamic_pointer_cast<ui::NavigationController>(weakNav.lock());
        auto h = *keep;
        if (*pushed || !n || !h)
            return;
        *pushed = true;
        keep->reset();
        n->pushViewController(h, true);
    });
}

// Moves the container so that the form sits in the middle of the area the keyboard leaves free,
// and back to 0 when the keyboard hides. On a phone with 352 free: (352 - 180) / 2 - 218 = -132,
// which puts the form at 218 - 132 = 86, with 86 left below it. A tablet held upright is left as
// it is.
void STWSplashScreenPageController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped,
                                                                const Notification& notification)
{
    STWWalkthroughPageController::keyboardWillChangeAnimation(nonOverlapped, notification);
    const ui::InterfaceOrientation o = interfaceOrientation();
    if (splashOnTablet() && (o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown))
        return;
    ui::Rect c = m_containerView->frame();
    const ui::Rect f = viewFrame();
    c.origin.y = notification.name == UIKeyboardWillHideNotification
                     ? 0
                     : (nonOverlapped.height() - f.height()) / 2 - f.minY();
    m_containerView->setFrame(c.integral());
}

// The Return key arrives here as a replacement of exactly one newline. It moves the focus on or
// sends the form, and false keeps the newline out of the field. All other input is let through,
// including longer text that contains a newline.
bool STWSplashScreenPageController::shouldChangeCharactersInRange(ui::TextField* field, ui::TextRange range,
                                                                  const QString& replacement)
{
    (void)range;
    if (replacement != QLatin1String("\n"))
        return true;
    if (field == m_logInUsernameField.get())
        m_logInPasswordField->becomeFirstResponder();
    else if (field == m_logInPasswordField.get())
        logIn();
    else if (field == m_signUpUsernameField.get())
        m_signUpPasswordField->becomeFirstResponder();
    else if (field == m_signUpPasswordField.get())
        m_signUpEmailField->becomeFirstResponder();
    else if (field == m_signUpEmailField.get())
        signUp();
    return false;
}

// --- the screen ----------------------------------------------------------------------------------------

Url STWSplashScreenViewController::pageDataURL()
{
    // The file of the installed web-app folder, else the shipped one.
    const QString path = AppAsset::localPathForLiteral(QStringLiteral("config/walkthrough/learnmore-iOS.json"));
    // An empty path must stay an empty Url, as fromLocalFile() is meant for a real path.
    return path.isEmpty() ? Url() : Url::fromLocalFile(path);
}

STWWalkthroughPageControllerPtr STWSplashScreenViewController::newPageForData(const QVariantMap& data)
{
    // The base class gets the first chance; only data it makes no page for is checked for the type
    // "login". Any other type gives null.
    if (auto page = STWWalkthroughViewController::newPageForData(data))
        return page;
    if (stringValue(data.value(QStringLiteral("type"))) != QLatin1String("login"))
        return nullptr;
    auto page = MGNViewController::make<STWSplashScreenPageController>();
    page->setPageData(data);
    return page;
}

unsigned STWSplashScreenViewController::supportedInterfaceOrientations() const
{
    return splashOnTablet() ? 30u : unsigned(ui::OrientationMaskPortrait);
}

// On a phone this accepts upright portrait alone, in line with the mask above, so the two have to
// be changed together.
bool STWSplashScreenViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    return splashOnTablet() || o == ui::InterfaceOrientation::Portrait;
}

void STWSplashScreenViewController::MGN_close()
{
    // On a tablet the notification is posted while the screen is still open, before the close
    // begins.
    if (splashOnTablet())
        postWebNotification(QStringLiteral("closePage"), QStringLiteral("splash-tablet"));
    mgn::close(*this);
}

// Finds the page by its class, not its position, since the page data decides the order. Gives the
// first match, or null when no sign-in page has been made.
std::shared_ptr<STWSplashScreenPageController> STWSplashScreenViewController::signInPage() const
{
    for (const auto& page : pages())
        if (auto signIn = std::dynamic_pointer_cast<STWSplashScreenPageController>(page))
            return signIn;
    return nullptr;
}
