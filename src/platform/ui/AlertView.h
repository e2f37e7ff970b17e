#pragma once
// An alert: title, message, a cancel button and other buttons, shown in its own window above everything
// with a dimmed background. Its style may add a plain or secure text field, or a login and a password field;
// while the alert shows, the delegate is asked on every change of their text whether the first other button is
// enabled. A tapped button is reported to the delegate (clicked, will dismiss, did
// dismiss) and to the handler block (on will dismiss); dismissing from code reports only the dismissal (will
// and did dismiss, and the handler).
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <QStringList>

namespace ui {

class AlertView;
class Window;

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView*, int index) { (void)index; }
    virtual void willPresentAlertView(AlertView*) {}
    virtual void didPresentAlertView(AlertView*) {}
    virtual void willDismissWithButtonIndex(AlertView*, int index) { (void)index; }
    virtual void didDismissWithButtonIndex(AlertView*, int index) { (void)index; }
    virtual void alertViewCancel(AlertView*) {}
    // Asked when the alert shows and after every edit of its text fields; NO disables the first other button.
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView*) { return true; }
};

class AlertView : public View {
public:
    AlertView(const QString& title, const QString& message, std::shared_ptr<AlertViewDelegate> delegate = {},
              const QString& cancelButtonTitle = {}, const QStringList& otherButtonTitles = {});
    ~AlertView() override;

    QString title() const { return m_title; }
    void setTitle(const QString& t);
    QString message() const { return m_message; }
    void setMessage(const QString& m);
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AlertViewDelegate>& d) { m_delegate = d; }
    // Called once with the dismissing index when the alert is about to be dismissed (right after the
    // delegate's willDismissWithButtonIndex), whether a button was tapped or the alert was dismissed from code.
    std::function<void(int)> handler;

    int addButtonWithTitle(const QString& title);
    QString buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int i);
    int firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return m_style; }
    // Makes the style's text fields (kept while the style stays).
    void setAlertViewStyle(AlertViewStyle style);
    // The style's fields: 0 the plain, secure or login field, 1 the password field; nullptr past them.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    void show();
    bool isVisible() const { return m_visible; }
    // Dismisses as if `index` were chosen, without the clicked call; overridable.
    virtual void dismissWithClickedButtonIndex(int index, bool animated);
    // The alerts on screen now, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // The button views (laid out when shown), for tests and scripted runs.
    std::vector<std::shared_ptr<Button>> buttons() const { return m_buttons; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    static constexpr double kWidth = 270;
    static constexpr double kTextFieldHeight = 29;

private:
    void buildButtons();
    void buttonTapped(int index);
    double contentHeight() const;
    void updateFirstOtherButton();

    QString m_title, m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    QStringList m_buttonTitles;
    int m_cancelIndex = -1;
    bool m_visible = false, m_dismissing = false;
    std::shared_ptr<Label> m_titleLabel, m_messageLabel;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Window> m_window;
    AlertViewStyle m_style = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> m_fields;
};

} // namespace ui
