#pragma once
// The transient error banner: a full-width banner that slides down from the top of a view (at `topOffset`)
// with an icon and a message, and slides away after 4 seconds or when tapped. Type 0 (teal, white text; any
// unknown type draws as 0), 1 (amber, black text) and 2 (green, black text). Showing one does not hide another:
// several can stack in the same place; the class reaches only the last one shown. Main thread only.
#include "platform/ui/Font.h"
#include "screens/TransientView.h"

#include <optional>

class TransientErrorView : public TransientView {
public:
    explicit TransientErrorView(const ui::Rect& frame = ui::Rect());

    static std::shared_ptr<TransientErrorView> showInView(ui::View& view, const QString& message);
    static std::shared_ptr<TransientErrorView> showInView(ui::View& view, const QString& message, int type,
                                                          const QString& iconName,
                                                          std::optional<double> topOffset = std::nullopt);
    // Hides the banner last made visible, if any.
    static void hideVisibleTransientView();
    static std::shared_ptr<TransientErrorView> visibleView();

    void showInView(ui::View& view);
    void setAsVisible(bool visible, bool animated);
    void hide() override;

    // Height of the message within the parent's width less 90, at most 125 points (0 without a message).
    double textHeight() const;
    ui::EdgeInsets titleInsets() const { return ui::EdgeInsets(16, 60, 15, 30); }
    // The parent's width; max(60, text height + 31).
    ui::Size sizeThatFits(ui::Size size) const override;

    const QString& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& message);
    const QString& iconName() const { return m_iconName; }
    void setIconName(const QString& name);
    int type() const { return m_type; }
    void setType(int type);
    const ui::Font& font() const { return m_font; }
    void setFont(const ui::Font& font);
    double topOffset() const { return m_topOffset; }
    void setTopOffset(double offset) { m_topOffset = offset; }

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("TransientErrorView"); }

private:
    QString m_errorMessage;
    QString m_iconName = QStringLiteral("transientErrorIcon");
    int m_type = 0;
    ui::Font m_font;
    double m_topOffset = 0;
};
