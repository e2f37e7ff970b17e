#pragma once
// The reader's styles panel: a row of style buttons (font size down and up, font family, alignment, theme) and
// the brightness slider between its two icons. On phones it draws its own fill and top lines in the theme's
// colours; on tablets the popover around it draws the background. The buttons act on the shared reader.
// Main thread only.
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

#include <memory>

class MGNTextStylesView : public ui::View {
public:
    // Make with `create` (the toolbar's buttons need the panel's shared pointer).
    static std::shared_ptr<MGNTextStylesView> create(const ui::Rect& frame);
    explicit MGNTextStylesView(const ui::Rect& frame);

    bool open() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    std::shared_ptr<MGNTransparentToolbar> toolbar() const { return m_toolbar; }
    MGNBarButtonItemPtr buttonFontDown() const { return m_buttonFontDown; }
    MGNBarButtonItemPtr buttonFontUp() const { return m_buttonFontUp; }
    MGNBarButtonItemPtr buttonFont() const { return m_buttonFont; }
    MGNBarButtonItemPtr buttonAlign() const { return m_buttonAlign; }
    MGNBarButtonItemPtr buttonNight() const { return m_buttonNight; }
    std::shared_ptr<ui::Slider> slider() const { return m_slider; }
    std::shared_ptr<ui::ImageView> lessBrightnessIcon() const { return m_lessBrightnessIcon; }
    std::shared_ptr<ui::ImageView> moreBrightnessIcon() const { return m_moreBrightnessIcon; }
    int style() const { return m_style; }
    // Redraws only when the theme changes (0 light, 1 dark, anything else sepia).
    void setStyle(int style);
    void updateStyle();

    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("MGNTextStylesView"); }

    // The panel's colours per theme: fill, top line, second line.
    static ui::Color fillColor(int style);
    static ui::Color topLineColor(int style);
    static ui::Color secondLineColor(int style);
    // The style code of the panel's buttons: 4 light, 2 dark, 6 sepia.
    static int buttonCode(int style);

private:
    void build();

    bool m_open = false;
    int m_style = 0;
    std::shared_ptr<MGNTransparentToolbar> m_toolbar;
    MGNBarButtonItemPtr m_buttonFontDown, m_buttonFontUp, m_buttonFont, m_buttonAlign, m_buttonNight;
    std::shared_ptr<ui::Slider> m_slider;
    std::shared_ptr<ui::ImageView> m_lessBrightnessIcon, m_moreBrightnessIcon;
};
