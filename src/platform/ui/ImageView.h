#pragma once
// An image view: draws its image (or highlighted image) into its bounds per the content mode.
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = Rect());
    // Sized to the image.
    explicit ImageView(ImagePtr image);

    const ImagePtr& image() const { return m_image; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    // Template images draw in this colour.
    const Color& tintColor() const { return m_tint; }
    void setTintColor(const Color& c);

    // Where an image of `imageSize` goes within `bounds` for `mode`.
    static Rect rectForContentMode(ContentMode mode, Size imageSize, const Rect& bounds);

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ImagePtr m_image, m_highlightedImage;
    bool m_highlighted = false;
    Color m_tint = Color::rgb255(0, 122, 255);
};

} // namespace ui
