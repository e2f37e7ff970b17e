/*
 * Declares the button as a control made of a label, an image view and tables keyed by state.
 * Callers fill the tables with the set...(value, state) methods; the ...ForState() getters return
 * the value after fallback, not just what was stored for that state. Subclasses change the
 * arrangement through the virtual rectangle methods, which layout and drawing call.
 */
#pragma once
// A button: per-state title, title colour and shadow colour, image and background image (a state without
// its own value uses the normal state's), content/title/image insets, and the control's touch events.
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <map>

namespace ui {

// The factory gives each type but Custom a blue title, and only RoundedRect a white background
// with rounded corners.
enum class ButtonType { Custom = 0, RoundedRect = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
public:
    explicit Button(const Rect& frame = Rect());
    // Use this to get a type's look; a button constructed directly is Custom with a white title.
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    ButtonType buttonType() const { return m_type; }

    void setTitle(const QString& title, unsigned state);
    QString titleForState(unsigned state) const;
    void setTitleColor(const Color& color, unsigned state);
    Color titleColorForState(unsigned state) const;
    void setTitleShadowColor(const Color& color, unsigned state);
    Color titleShadowColorForState(unsigned state) const;
    void setImage(ImagePtr image, unsigned state);
    ImagePtr imageForState(unsigned state) const;
    void setBackgroundImage(ImagePtr image, unsigned state);
    ImagePtr backgroundImageForState(unsigned state) const;

    // These resolve against state() at the time of the call, so the result can change with
    // highlighting, selection or disabling.
    QString currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    ImagePtr currentImage() const { return imageForState(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The font is the caller's to set here. Text, text colour and shadow colour are not, because
    // the next refresh overwrites them from the tables.
    std::shared_ptr<Label> titleLabel() const { return m_titleLabel; }
    std::shared_ptr<ImageView> imageView() const { return m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets& e);
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets& e);
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets& e);
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool a) { m_adjustsImageWhenHighlighted = a; }
    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool a) { m_adjustsImageWhenDisabled = a; }
    bool reversesTitleShadowWhenHighlighted() const { return m_reversesShadow; }
    void setReversesTitleShadowWhenHighlighted(bool r) { m_reversesShadow = r; }

    // Where the background image is drawn within the bounds (the whole bounds unless overridden).
    virtual Rect backgroundRectForBounds(const Rect& b) const { return b; }
    // Not virtual, unlike its neighbours: the content area is the bounds less the content insets.
    Rect contentRectForBounds(const Rect& b) const;
    virtual Rect titleRectForContentRect(const Rect& content) const;
    virtual Rect imageRectForContentRect(const Rect& content) const;

    // Returns the natural size of the content, whatever size is passed in.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

protected:
    void stateChanged() override;

private:
    // Defined in the source file, which works because only the button's own methods there use it.
    template <typename T>
    T lookup(const std::map<unsigned, T>& table, unsigned state, const T& fallback) const;
    void refresh();
    Size titleSize() const;

    ButtonType m_type = ButtonType::Custom;
    // Keys are whole state masks, so a combined state has its own entry. A missing key means
    // fallback.
    std::map<unsigned, QString> m_titles;
    std::map<unsigned, Color> m_titleColors, m_shadowColors;
    std::map<unsigned, ImagePtr> m_images, m_backgrounds;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets, m_titleInsets, m_imageInsets;
    bool m_adjustsImageWhenHighlighted = true, m_adjustsImageWhenDisabled = true, m_reversesShadow = false;
    // Whether the label's shadow offset is flipped right now, as opposed to m_reversesShadow,
    // which says whether it may be.
    bool m_shadowReversed = false;
};

} // namespace ui
