#include "screens/STWEmptyCollectionFooterView.h"

#include "data/extras/ThemeHelpers.h"
#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"
#include "screens/DrawingHelpers.h"
#include "screens/Styles.h"

#include <algorithm>

STWEmptyCollectionFooterView::STWEmptyCollectionFooterView(const ui::Rect& frame)
    : ui::View(frame)
{
}

std::shared_ptr<STWEmptyCollectionFooterView> STWEmptyCollectionFooterView::emptyFooterViewWithTitle(
    const QString& title, const QString& subtitle)
{
    auto footer = std::make_shared<STWEmptyCollectionFooterView>();
    footer->setTitle(title);
    footer->setSubtitle(subtitle);
    footer->setBackgroundColor(ui::Color::clear());
    footer->setOpaque(false);
    return footer;
}

ui::Rect STWEmptyCollectionFooterView::contentRect() const
{
    const ui::Rect b = bounds();
    return ui::Rect(b.minX() + 15, b.minY() + 77, b.width() - 30, b.height() - 102);
}

ui::Font STWEmptyCollectionFooterView::titleFont() const
{
    return ProximaNova::proximaNovaSemiboldFontWithSize(22);
}

ui::Font STWEmptyCollectionFooterView::subtitleFont() const
{
    return ui::Font(QStringLiteral("HelveticaNeue"), 15);
}

ui::Color STWEmptyCollectionFooterView::textColor() const
{
    // Dark grey reads on the light and sepia lists; on the dark theme's near-black list it would all but vanish.
    return isDarkTextStyle() ? MGNColor::gray(150) : MGNColor::r(78, 78, 78);
}

ui::Rect STWEmptyCollectionFooterView::titleRect() const
{
    const ui::Rect c = contentRect();
    const ui::Size size = titleFont().sizeOfText(m_title, 0, 1);
    return ui::Rect(c.midX() - size.width / 2, c.minY(), size.width, size.height);
}

ui::Rect STWEmptyCollectionFooterView::subtitleRect() const
{
    // The content rectangle moved down below the title (keeping its height): the subtitle measured in it.
    const ui::Rect c = contentRect();
    const double top = titleRect().maxY() + 25;
    const ui::Size size = subtitleFont().sizeOfText(m_subtitle, c.width());
    return ui::Rect(c.midX() - size.width / 2, top, size.width, std::min(size.height, c.height()));
}

void STWEmptyCollectionFooterView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    withSavedGState(context, [&] {
        const ui::Color color = textColor();
        context.drawText(m_title, titleRect().origin, titleFont(), color);
        // Each line centred in the content's width is each line centred in the centred, measured block.
        const ui::Rect c = contentRect(), subtitle = subtitleRect();
        context.drawText(m_subtitle, ui::Rect(c.minX(), subtitle.minY(), c.width(), subtitle.height()),
                         subtitleFont(), color, ui::TextAlignment::Center, ui::LineBreakMode::WordWrap);
    });
}
