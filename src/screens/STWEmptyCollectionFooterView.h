#pragma once
// The footer of an empty list: a title on one line and a word-wrapped subtitle below it, both centred, over a
// clear background. Setting the texts does not redraw it; it draws them the next time it is displayed.
// Main thread only.
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <memory>

class STWEmptyCollectionFooterView : public ui::View {
public:
    static constexpr double kDesiredHeight = 172;

    explicit STWEmptyCollectionFooterView(const ui::Rect& frame = ui::Rect());
    // A footer with the texts, clear and not opaque.
    static std::shared_ptr<STWEmptyCollectionFooterView> emptyFooterViewWithTitle(const QString& title,
                                                                                 const QString& subtitle);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const QString& subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle) { m_subtitle = subtitle; }
    double desiredHeight() const { return kDesiredHeight; }

    // The bounds less 15 points at the sides, 77 at the top and 25 at the bottom.
    ui::Rect contentRect() const;
    // Where the title and the subtitle go in the current bounds: the title on one line at the content's top, the
    // subtitle 25 points below it, word-wrapped to the content's width and at most the content's height; both
    // centred.
    ui::Rect titleRect() const;
    ui::Rect subtitleRect() const;

    virtual ui::Font titleFont() const;
    virtual ui::Font subtitleFont() const;
    // RGB 78, 78, 78; light grey in the dark theme.
    virtual ui::Color textColor() const;

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWEmptyCollectionFooterView"); }

private:
    QString m_title, m_subtitle;
};
