#pragma once
// A label for text with links: links are added over character ranges of its text, drawn in the link colour
// (the pressed-link colour while a finger is on them) and never underlined; a tap that starts and ends on the
// same link reports it to the delegate (and to `linkTapped`). Touches elsewhere go on up the responder chain.
// Beyond the label: the text sits at the top, centre or bottom of the bounds, the last line may be cut short by
// an inset, and the fitting size can be asked for within a width and a maximum height.
//
//     auto label = std::make_shared<AttributedLabel>(Rect(20, 55, 280, 20));
//     label->setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
//     label->setNumberOfLines(30);
//     label->setText(text);
//     label->addLinkToURL(QUrl("https://example.test/tag"), 8, 4);
//     label->setDelegate(sharedAs<AttributedLabelDelegate>()); // the screen hears taps
#include "platform/ui/Label.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class AttributedLabel;

// A link over a range of the label's text.
struct TextLink {
    int location = 0;
    int length = 0;
    QUrl url;
};

class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void didSelectLinkWithURL(AttributedLabel*, const QUrl& url, const TextLink& link)
    {
        (void)url;
        (void)link;
    }
};

class AttributedLabel : public Label {
public:
    enum class VerticalAlignment { Center = 0, Top = 1, Bottom = 2 };

    explicit AttributedLabel(const Rect& frame = Rect());

    std::shared_ptr<AttributedLabelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AttributedLabelDelegate>& d) { m_delegate = d; }
    // Called with every tapped link, after the delegate.
    std::function<void(const TextLink&)> linkTapped;

    // New text (plain or attributed) drops the links.
    void setText(const QString& text) override;
    void setAttributedText(std::optional<AttributedString> text) override;

    // Adds a link over [location, location + length) of the text (clipped to it; nothing when empty).
    void addLinkToURL(const QUrl& url, int location, int length);
    const std::vector<TextLink>& links() const { return m_links; }
    // The link at a point in the label's bounds, or none.
    std::optional<TextLink> linkAtPoint(Point p) const;

    const Color& linkColor() const { return m_linkColor; }
    void setLinkColor(const Color& c);
    const Color& activeLinkColor() const { return m_activeLinkColor; }
    void setActiveLinkColor(const Color& c);

    VerticalAlignment verticalAlignment() const { return m_vertical; }
    void setVerticalAlignment(VerticalAlignment a);
    // A last line that is truncated ends this many points before the right edge.
    double lastLineInset() const { return m_lastLineInset; }
    void setLastLineInset(double inset);

    // The size the text needs within `size`'s width (unbounded when 0) and, when `size`'s height is above 0,
    // the lines that fit within that height; at most numberOfLines lines.
    Size sizeThatFits(Size size) const override;
    Rect textRectForBounds(const Rect& bounds, int lines) const override;
    void drawTextInRect(GraphicsContext& context, const Rect& rect) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    QString className() const override { return QStringLiteral("AttributedLabel"); }

private:
    // The text with the links coloured (the pressed one in the active colour).
    AttributedString displayedText() const;
    TextLayout displayedLayout() const;
    // Where the text is drawn within the bounds.
    Rect drawnTextRect() const;

    std::weak_ptr<AttributedLabelDelegate> m_delegate;
    std::vector<TextLink> m_links;
    int m_pressed = -1; // index into m_links while a finger is on a link
    Color m_linkColor = Color::rgb255(0, 122, 255);
    Color m_activeLinkColor = Color::rgb255(0, 64, 160);
    VerticalAlignment m_vertical = VerticalAlignment::Center;
    double m_lastLineInset = 0;
};

} // namespace ui
