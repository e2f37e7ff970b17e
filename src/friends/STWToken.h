#pragma once
// One recipient in the token field. The field keeps each as a plain value (STWToken: the title, the person it
// stands for, its measured size and its place in the field's lines) and shows the ones on the lines in sight
// through a few views (STWTokenView: a small rounded control with the person's round picture and the title,
// truncated at the tail to fit `maxWidth`; selected, it turns light yellow), reused as lines come into and go
// out of sight. Main thread only.
#include "data/social/STWPerson.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <QString>

#include <memory>
#include <optional>

class STWTokenField;

class STWToken {
public:
    // A token titled `title` (the characters that show nothing removed), standing for the person.
    static std::shared_ptr<STWToken> make(const QString& title, const STWPersonPtr& representedObject = nullptr);
    explicit STWToken(const QString& title, const STWPersonPtr& representedObject = nullptr); // use make

    // The text without the characters that show nothing of their own but steer others: controls, direction
    // overrides and isolates, zero-width ones and other format characters (a pasted U+202E would turn the rest
    // of a line around). Line breaks are kept (they separate entries).
    static QString withoutInvisibleControls(const QString& text);
    // The size of a token of `title` in `font` whose width may not pass `maxWidth`: the title on one line,
    // cut to what is left beside the picture, the margins and the accessory.
    static ui::Size sizeFor(const QString& title, const ui::Font& font, double maxWidth, int accessoryType = 0);
    // How many titles were measured by laying them out whole (the others from their characters' widths, kept
    // per font): a paste of plain addresses lays none out.
    static quint64 titlesLaidOutWhole();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // The person the token stands for (none for a plain title).
    STWPersonPtr representedObject() const { return m_representedObject; }
    void setRepresentedObject(const STWPersonPtr& person) { m_representedObject = person; }
    // Where the field's last layout put it (in the field's coordinates), and on which line (0 the first).
    ui::Rect frame() const { return m_frame; }
    int line() const { return m_line; }

private:
    friend class STWTokenField;
    // The size within `maxWidth` in the tokens' font, the title measured once (a new width only cuts it).
    ui::Size sizeWithin(double maxWidth) const;

    QString m_title;
    STWPersonPtr m_representedObject;
    mutable std::optional<ui::Size> m_titleSize; // the title on one line in the tokens' font
    ui::Rect m_frame;
    double m_maxWidth = 0; // the width the layout allowed it
    int m_line = 0;
    bool m_shown = true; // false once the field collapsed its tokens into text
    const STWTokenField* m_field = nullptr; // the field that holds it (a token is in one field at a time)
};
using STWTokenPtr = std::shared_ptr<STWToken>;

class STWTokenView : public ui::Control {
public:
    // A token's view titled `title`, standing for the person (its picture loads), sized to fit.
    static std::shared_ptr<STWTokenView> make(const QString& title, const STWPersonPtr& representedObject = nullptr,
                                              std::optional<ui::Font> font = std::nullopt);
    explicit STWTokenView(const QString& title, std::optional<ui::Font> font = std::nullopt); // use make

    static ui::Color blueTintColor();
    static ui::Color redTintColor();
    static ui::Color greenTintColor();
    static ui::Font defaultFont();
    static ui::Color defaultTintColor();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // The person the token stands for (none for a plain title); setting another loads its picture.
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
    QString className() const override { return QStringLiteral("STWTokenView"); }

private:
    double accessoryWidth() const;

    QString m_title;
    STWPersonPtr m_representedObject;
    ui::Font m_font;
    ui::Color m_tintColor;
    int m_accessoryType = 0;
    double m_maxWidth = 200;
    ui::ImagePtr m_avatar;
    quint64 m_avatarRequest = 0; // a newer person makes an older picture stale
};
using STWTokenViewPtr = std::shared_ptr<STWTokenView>;
