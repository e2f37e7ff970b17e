#pragma once
// One recipient in the token field: a small rounded control with the person's round picture and a title,
// truncated at the tail to fit `maxWidth`. Selected, it turns light yellow. Main thread only.
#include "data/social/STWPerson.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <QString>

#include <memory>
#include <optional>

class STWToken : public ui::Control {
public:
    // A token titled `title`, standing for the person (its picture loads), sized to fit.
    static std::shared_ptr<STWToken> make(const QString& title, const STWPersonPtr& representedObject = nullptr,
                                          std::optional<ui::Font> font = std::nullopt);
    explicit STWToken(const QString& title, std::optional<ui::Font> font = std::nullopt); // use make

    // The text without the characters that show nothing of their own but steer others: controls, direction
    // overrides and isolates, zero-width ones and other format characters (a pasted U+202E would turn the rest
    // of a line around). Line breaks are kept (they separate entries).
    static QString withoutInvisibleControls(const QString& text);

    // How many titles were measured by laying them out whole (the others from their characters' widths, kept
    // per font): a paste of plain addresses lays none out.
    static quint64 titlesLaidOutWhole();

    static ui::Color blueTintColor();
    static ui::Color redTintColor();
    static ui::Color greenTintColor();
    static ui::Font defaultFont();
    static ui::Color defaultTintColor();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // The person the token stands for (none for a plain title); setting one loads its picture.
    STWPersonPtr representedObject() const { return m_representedObject; }
    void setRepresentedObject(const STWPersonPtr& person);
    const ui::Font& font() const { return m_font; }
    void setFont(std::optional<ui::Font> font);
    const ui::Color& tintColor() const { return m_tintColor; }
    // None means the blue tint.
    void setTintColor(std::optional<ui::Color> color);
    int accessoryType() const { return m_accessoryType; }
    void setAccessoryType(int type);
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    ui::ImagePtr avatar() const { return m_avatar; }

    // The title's size within the width left, the picture and the margins; the origin is kept.
    void sizeToFit();
    void setHighlighted(bool h) override;
    void setSelected(bool s) override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWToken"); }

private:
    double accessoryWidth() const;

    ui::Size titleSize() const;
    QString m_title;
    mutable std::optional<ui::Size> m_titleSize; // the title measured on one line (titleSize)
    STWPersonPtr m_representedObject;
    ui::Font m_font;
    ui::Color m_tintColor;
    int m_accessoryType = 0;
    double m_maxWidth = 200;
    ui::ImagePtr m_avatar;
    quint64 m_avatarRequest = 0; // a newer person makes an older picture stale
};
using STWTokenPtr = std::shared_ptr<STWToken>;
