#pragma once
// The transient popup: a full-width green panel that slides up from the bottom of a view with a title, a
// one-line description and one button, and slides away after its delay (10 seconds unless the caller says
// otherwise), when its button is tapped (after the callback) or when tapped outside the button. Main thread only.
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "screens/TransientView.h"

#include <functional>

class TransientPopupView : public TransientView {
public:
    using Callback = std::function<void(TransientPopupView&)>;

    explicit TransientPopupView(const ui::Rect& frame = ui::Rect());

    static std::shared_ptr<TransientPopupView> showInView(ui::View& view, const QString& title,
                                                          const QString& description, const QString& buttonText,
                                                          Callback callback);
    static std::shared_ptr<TransientPopupView> showInView(ui::View& view, const QString& title,
                                                          const QString& description, const QString& buttonText,
                                                          double delay, Callback callback);
    // Does nothing: popups are not tracked.
    static void hideVisibleTransientView() {}

    void showInView(ui::View& view);
    void setAsVisible(bool visible, bool animated);
    void hide() override;
    void performCallback();

    double titleHeight() const;
    double descriptionHeight() const;
    ui::EdgeInsets titleInsets() const { return ui::EdgeInsets(12, 17, 30, 77); }
    ui::EdgeInsets descriptionInsets() const { return ui::EdgeInsets(30, 17, 12, 77); }
    // The parent's width; max(60, title height + 42).
    ui::Size sizeThatFits(ui::Size size) const override;

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& description() const { return m_description; }
    void setDescription(const QString& description);
    const QString& buttonText() const { return m_buttonText; }
    void setButtonText(const QString& text);
    const ui::Font& titleFont() const { return m_titleFont; }
    const ui::Font& descriptionFont() const { return m_descriptionFont; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    double delay() const { return m_delay; }
    void setDelay(double delay) { m_delay = delay; }
    std::shared_ptr<ui::Button> button() const { return m_button; }

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("TransientPopupView"); }

protected:
    void frameChanged() override;

private:
    ui::Font m_titleFont;
    ui::Font m_descriptionFont;
    QString m_title, m_description, m_buttonText;
    Callback m_callback;
    std::shared_ptr<ui::Button> m_button;
    double m_delay = 10;
};
