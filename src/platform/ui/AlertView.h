#pragma once
// An alert: title, message, a cancel button and other buttons, shown in its own window above everything
// with a dimmed background. A tapped button is reported to the delegate (clicked, will dismiss, did
// dismiss) and to the handler block; dismissing from code reports only the dismissal.
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QStringList>

namespace ui {

class AlertView;
class Window;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView*, int index) { (void)index; }
    virtual void willPresentAlertView(AlertView*) {}
    virtual void didPresentAlertView(AlertView*) {}
    virtual void willDismissWithButtonIndex(AlertView*, int index) { (void)index; }
    virtual void didDismissWithButtonIndex(AlertView*, int index) { (void)index; }
    virtual void alertViewCancel(AlertView*) {}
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
    // Called with the tapped button's index (with, and after, the delegate's clickedButtonAtIndex).
    std::function<void(int)> handler;

    int addButtonWithTitle(const QString& title);
    QString buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int i);
    int firstOtherButtonIndex() const;

    void show();
    bool isVisible() const { return m_visible; }
    // Dismisses as if `index` were chosen, without the clicked call.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The alerts on screen now, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // The button views (laid out when shown), for tests and scripted runs.
    std::vector<std::shared_ptr<Button>> buttons() const { return m_buttons; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    static constexpr double kWidth = 270;

private:
    void buildButtons();
    void buttonTapped(int index);
    double contentHeight() const;

    QString m_title, m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    QStringList m_buttonTitles;
    int m_cancelIndex = -1;
    bool m_visible = false, m_dismissing = false;
    std::shared_ptr<Label> m_titleLabel, m_messageLabel;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Window> m_window;
};

} // namespace ui
