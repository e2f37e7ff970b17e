#pragma once
// The first screen a signed-out user sees ("login.html" of the page router): a walkthrough whose first page is
// the sign-in page (the logo and three small forms: home, log in, sign up) and whose further pages explain the
// product. Logging in or signing up makes one server call ("oauth/authorize" or "signup"), stores the account
// (the token in the keychain), records the A/B test "gsf_show" and then opens "walkthrough-getstarted.html" over
// the screen, or ends the sign-in at once through the application delegate. Main thread only.
#include "app/STWWalkthroughViewController.h"

#include "data/sync/APIRequest.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include <QUrl>

// A text field with insets around its text: grey border and background, no capitals or corrections.
class STWSplashScreenTextField : public ui::TextField {
public:
    explicit STWSplashScreenTextField(const ui::Rect& frame = ui::Rect());
    const ui::EdgeInsets& textInsets() const { return m_textInsets; }
    void setTextInsets(const ui::EdgeInsets& insets);
    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect placeholderRectForBounds(const ui::Rect& bounds) const override { return textRectForBounds(bounds); }
    QString className() const override { return QStringLiteral("STWSplashScreenTextField"); }

private:
    ui::EdgeInsets m_textInsets;
};
using STWSplashScreenTextFieldPtr = std::shared_ptr<STWSplashScreenTextField>;

// The sign-in page.
class STWSplashScreenPageController : public STWWalkthroughPageController, public ui::TextFieldDelegate {
public:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layout() override;
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;
    bool shouldChangeCharactersInRange(ui::TextField* field, ui::TextRange range, const QString& replacement) override;

    ui::Size viewSize() const;
    ui::Rect viewFrame() const;
    ui::ViewPtr homeView();
    ui::ViewPtr logInView();
    ui::ViewPtr signUpView();
    void showHome();
    void showLogIn();
    void showSignUp();
    void showFormView(const ui::ViewPtr& form);
    void showLearnMore();
    void showForgotPassword();
    void logIn();
    void signUp();
    void accountIsReady(const QVariantMap& reply, bool signedUp);
    void animateIn();

    // The password-reset page of the product's website, always over HTTPS (a loopback development server
    // named in the settings is the one exception the settings themselves allow).
    static QUrl forgotPasswordURL();

    bool didAnimateIn() const { return m_didAnimateIn; }
    ui::ViewPtr containerView() const { return m_containerView; }
    std::shared_ptr<ui::ImageView> logoImageView() const { return m_logoImageView; }
    ui::ViewPtr divider() const { return m_divider; }
    std::shared_ptr<ui::Label> homeLabel() const { return m_homeLabel; }
    std::shared_ptr<ui::Button> whySignUpButton() const { return m_whySignUpButton; }
    STWSplashScreenTextFieldPtr logInUsernameField() const { return m_logInUsernameField; }
    STWSplashScreenTextFieldPtr logInPasswordField() const { return m_logInPasswordField; }
    std::shared_ptr<ui::Button> forgotPasswordButton() const { return m_forgotPasswordButton; }
    STWSplashScreenTextFieldPtr signUpUsernameField() const { return m_signUpUsernameField; }
    STWSplashScreenTextFieldPtr signUpPasswordField() const { return m_signUpPasswordField; }
    STWSplashScreenTextFieldPtr signUpEmailField() const { return m_signUpEmailField; }

private:
    STWSplashScreenTextFieldPtr makeField(const ui::ViewPtr& form, double y, const QString& placeholder,
                                          ui::ReturnKeyType returnKey);
    void setToolbarItems(const QString& left, void (STWSplashScreenPageController::*leftAction)(),
                         const QString& right, void (STWSplashScreenPageController::*rightAction)());
    void makeVisiblePage();
    void send(const QString& method, const QVariantMap& params, const QString& alertName, const QString& caption,
              bool signedUp);

    bool m_didAnimateIn = false;
    ui::ViewPtr m_containerView;
    std::shared_ptr<ui::ImageView> m_logoImageView;
    ui::ViewPtr m_divider;
    ui::ViewPtr m_homeView;
    std::shared_ptr<ui::Label> m_homeLabel;
    std::shared_ptr<ui::Button> m_whySignUpButton;
    ui::ViewPtr m_logInView;
    STWSplashScreenTextFieldPtr m_logInUsernameField, m_logInPasswordField;
    std::shared_ptr<ui::Button> m_forgotPasswordButton;
    ui::ViewPtr m_signUpView;
    STWSplashScreenTextFieldPtr m_signUpUsernameField, m_signUpPasswordField, m_signUpEmailField;
};

class STWSplashScreenViewController : public STWWalkthroughViewController {
public:
    // "config/walkthrough/learnmore-iOS.json" of the web-app folder.
    Url pageDataURL() override;
    // The sign-in page for a record of type "login", besides the information pages.
    STWWalkthroughPageControllerPtr newPageForData(const QVariantMap& data) override;
    QString pageViewSection() const override { return QStringLiteral("learnmore"); }
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    bool shouldShowRotatationLock() const override { return false; }
    // Closes the screen; on tablets the container page "splash-tablet.html" is told to close too.
    void MGN_close();

    // The sign-in page, when the walkthrough file has one.
    std::shared_ptr<STWSplashScreenPageController> signInPage() const;
};
