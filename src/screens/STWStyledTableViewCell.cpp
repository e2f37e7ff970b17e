/*
 * Holds shared pointers to four style objects and picks one from the cell's state each time
 * itemStyle() is called, so a change of state needs a redraw and not a new style.
 */
#include "screens/STWStyledTableViewCell.h"

STWStyledTableViewCell::STWStyledTableViewCell(const QString& reuseIdentifier, ui::TableViewCellStyle style)
    : FastDrawingTableViewCell(reuseIdentifier, style)
{
}

// create() calls this after construction, because a virtual call from the constructor would not
// reach a subclass's override.
void STWStyledTableViewCell::configureStyles()
{
    m_defaultStyle = STWStyles::sharedStyles<STWStyles>();
    m_selectedStyle = STWStyles::sharedStyles<STWSelectedStyles>();
    m_highlightedStyle = STWStyles::sharedStyles<STWHighlightedStyles>();
    m_dimmedStyle = STWStyles::sharedStyles<STWDimmedStyles>();
}

std::shared_ptr<STWStyles> STWStyledTableViewCell::itemStyle() const
{
    if (isSelected())
        return m_selectedStyle;
    if (isHighlighted())
        return m_highlightedStyle;
    if (m_dimmed)
        return m_dimmedStyle;
    return m_defaultStyle;
}

void STWStyledTableViewCell::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    setNeedsDisplay();
}
