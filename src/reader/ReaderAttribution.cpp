/*
 * Draws the header's background and the caret strip under it, and picks colours and fonts by
 * toolbar style. Frame changes run through setFrame(), which reports a new size to the delegate;
 * setHeight() also tells the reader directly. The strip is created at the first layout, so a style
 * set earlier is kept in the header and handed over then.
 */
#include "reader/ReaderAttribution.h"

#include "platform/foundation/Log.h"
#include "platform/ui/GraphicsContext.h"

// ---- Carrot ----------------------------------------------------------------------------------------------------

Carrot::Carrot(const ui::Rect& frame) : ui::View(frame)
{
    // The strip lies over the content, so what its image does not cover must show through.
    setOpaque(false);
    setBackgroundColor(ui::Color::clear());
}

void Carrot::setStyle(int style)
{
    m_style = style;
    setNeedsDisplay();
}

// Several toolbar styles share one image; for example 5 and 7 both give the dark one. An unknown
// style or an image that cannot be found gives null, and drawRect() then draws nothing.
ui::ImagePtr Carrot::backgroundImageForStyle(int style)
{
    QString name;
    switch (style) {
    case 0: case 1: case 4: name = QStringLiteral("light"); break;
    case 2: case 5: case 7: name = QStringLiteral("dark"); break;
    case 3: case 6: name = QStringLiteral("sepia"); break;
    default: return nullptr;
    }
    const ui::ImagePtr image = ui::Image::named(QStringLiteral("attribution-stretchy-background-%1.png").arg(name));
    // The cap insets keep the caret's part of the image undistorted while the rest stretches to
    // the header's width.
    return image ? image->resizableWithCapInsets(ui::EdgeInsets(0, 44, 19, 0)) : nullptr;
}

void Carrot::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    qCDebug(lcUi) << "Drawing caret in " << frame().origin.x << frame().origin.y << frame().width() << frame().height();
    if (const ui::ImagePtr image = backgroundImageForStyle(m_style))
        context.drawImage(image, bounds());
}

// ---- styles ----------------------------------------------------------------------------------------------------

std::shared_ptr<STWReaderAttributionStyles> STWReaderAttributionStyles::stylesForToolbarStyle(int style)
{
    auto styles = std::make_shared<STWReaderAttributionStyles>(style);
    // The base class gets the style too, because names not handled here are passed on to it.
    styles->setToolbarStyle(style);
    return styles;
}

// Unknown styles fall into the light group, so a colour is still found for them.
int STWReaderAttributionStyles::groupOf(int style)
{
    switch (style) {
    case 2: case 5: case 7: return 1;
    case 3: case 6: return 2;
    default: return 0;
    }
}

// For style 5 the group is 1, so "meta" is grey 170; for style 6 it is 2, which gives the brown
// 146, 121, 98.
std::optional<ui::Color> STWReaderAttributionStyles::colorOperation(const QString& name) const
{
    const int group = groupOf(m_style);
    const double a = textOpacity();
    auto gray = [a](int n) { return ui::Color::rgb255(n, n, n, a); };
    if (name == QLatin1String("notificationsSharer") || name == QLatin1String("headerRegular"))
        return group == 0 ? gray(128) : group == 1 ? gray(187) : ui::Color::rgb255(91, 70, 54);
    if (name == QLatin1String("meta"))
        return group == 0 ? gray(128) : group == 1 ? gray(170) : ui::Color::rgb255(146, 121, 98);
    if (name == QLatin1String("quoteLine"))
        return group == 0 ? gray(204) : group == 1 ? gray(170) : ui::Color::rgb255(146, 121, 98);
    return STWToolbarStyles::colorOperation(name);
}

std::optional<ui::Font> STWReaderAttributionStyles::fontOperation(const QString& name) const
{
    if (name == QLatin1String("header"))
        return ui::Font::named(QStringLiteral("HelveticaNeue-Bold"), 13);
    if (name == QLatin1String("headerRegular"))
        return ui::Font::named(QStringLiteral("HelveticaNeue"), 13);
    if (name == QLatin1String("meta"))
        return ui::Font::named(QStringLiteral("HelveticaNeue-Bold"), 10);
    return STWToolbarStyles::fontOperation(name);
}

// ---- the header ------------------------------------------------------------------------------------------------

STWReaderAttribution::STWReaderAttribution(const ui::Rect& frame) : ui::View(frame)
{
    setAutoresizingMask(ui::FlexibleWidth);
    setClipsToBounds(false); // the caret shows below the bottom edge
    setContentMode(ui::ContentMode::Redraw);
    setOpaque(true);
    setBackgroundColor(ui::Color::whiteColor());
    // Starts at the initial size, so setting the same size again is not reported as a change.
    m_lastSize = frame.size;
}

void STWReaderAttribution::clear()
{
    // The delegate is a plain pointer that is not owned; after this, size changes are no longer
    // reported to it.
    m_delegate = nullptr;
}

void STWReaderAttribution::setStyle(int style)
{
    // Style 7 is drawn as 2 here, so bgColor() gives it the dark background and a switch between
    // the two is no change.
    if (style == 7)
        style = 2;
    if (style == m_style)
        return;
    m_style = style;
    updateCarrotStyle();
    setNeedsDisplay();
}

void STWReaderAttribution::updateCarrotStyle()
{
    if (m_carrot)
        m_carrot->setStyle(m_style);
}

ui::Color STWReaderAttribution::bgColor() const
{
    switch (m_style) {
    case 2: return ui::Color::rgb255(90, 90, 90);
    case 3: return ui::Color::rgb255(220, 204, 172);
    default: return ui::Color::rgb255(248, 248, 248);
    }
}

void STWReaderAttribution::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    context.fillRect(ui::Rect(0, 0, rect.width(), rect.height()), bgColor());
}

void STWReaderAttribution::setFrame(const ui::Rect& frame)
{
    // The base must store the frame first, as sizeWasChanged() reads it back.
    ui::View::setFrame(frame);
    sizeWasChanged();
}

void STWReaderAttribution::sizeWasChanged()
{
    const ui::Size size = frame().size;
    if (size == m_lastSize)
        return;
    // Stored before the delegate is called, so a delegate that sets the same size again does not
    // start another round.
    m_lastSize = size;
    if (m_delegate)
        m_delegate->readerAttributionSizeDidChange(this);
}

// The width is set before the height is asked for, so a subclass can measure its content at the
// new width.
void STWReaderAttribution::updateAttributionSize()
{
    if (const ui::ViewPtr parent = superview()) {
        ui::Rect f = frame();
        f.size.width = parent->frame().width();
        setFrame(f);
    }
    setHeight(heightForAttribution());
}

void STWReaderAttribution::setHeight(double height)
{
    ui::Rect f = frame();
    if (const ui::ViewPtr parent = superview())
        f.size.width = parent->frame().width();
    f.size.height = height;
    setFrame(f);
    // The reader is told on each call, even when the size stayed the same; the delegate hears only
    // of real changes.
    if (m_reader)
        m_reader->readerAttributionSizeDidChange(this);
    setNeedsLayout();
    setNeedsDisplay();
}

void STWReaderAttribution::layoutSubviews()
{
    if (!m_carrot) {
        m_carrot = std::make_shared<Carrot>(ui::Rect(0, 0, 22, 20));
        m_carrot->setStyle(m_style);
        addSubview(m_carrot);
    }
    updateHiddenViews();
    // The strip starts 8.5 above the bottom edge. At a height of 50 it runs from 41.5 to 61.5, so
    // 11.5 of its 20 hang into the content.
    m_carrot->setFrame(ui::Rect(0, frame().height() - 1.5 - 7, frame().width(), m_carrot->frame().height()));
}

void STWReaderAttribution::updateHiddenViews()
{
    // At height 0 the strip would still show, since the header does not clip, so it is hidden.
    setOtherViewsAsHidden(frame().height() == 0);
}

void STWReaderAttribution::setOtherViewsAsHidden(bool hidden)
{
    if (m_carrot)
        m_carrot->setHidden(hidden);
}
