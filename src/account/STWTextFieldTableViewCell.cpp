/*
 * Puts an editable field where a table row would show its detail text. setup() builds the field
 * and the grouped background, updateStyle() recolours the field with the theme, and
 * layoutSubviews() fits it beside the measured label. The rounded corners are kept only in the
 * background view, so the corner accessors go through groupedBackgroundView(); with another kind
 * of background the getters answer false and the setters do nothing.
 */
#include "account/STWTextFieldTableViewCell.h"

#include "screens/ProximaNova.h"
#include "screens/ColorAdditions.h"
#include "screens/STWGroupedTableCellBackgroundView.h"

#include <algorithm>

STWTextFieldTableViewCell::STWTextFieldTableViewCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Value1)
{
}

void STWTextFieldTableViewCell::setup()
{
    STWTableViewCell::setup();
    if (auto detail = detailTextLabel())
        detail->setHidden(true);
    // This frame is provisional: layoutSubviews() replaces it on each pass.
    m_textField = std::make_shared<ui::TextField>(detailTextLabel() ? detailTextLabel()->frame() : ui::Rect());
    m_textField->setBorderStyle(ui::TextBorderStyle::None);
    m_textField->setFont(ProximaNova::proximaNovaFontWithSize(15));
    m_textField->setTextColor(MGNColor::gray(102));
    m_textField->setTextAlignment(ui::TextAlignment::Right);
    m_textField->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    contentView()->addSubview(m_textField);
    setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(bounds()));
    setAccessoryView(nullptr);
    // Must come after the field is created, since updateStyle() skips a missing field; it replaces
    // the grey above with the theme's detail colour.
    updateStyle();
}

void STWTextFieldTableViewCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    if (m_textField)
        m_textField->setTextColor(detailTextLabelColor());
}

std::shared_ptr<STWGroupedTableCellBackgroundView> STWTextFieldTableViewCell::groupedBackgroundView() const
{
    return std::dynamic_pointer_cast<STWGroupedTableCellBackgroundView>(backgroundView());
}

bool STWTextFieldTableViewCell::roundedTop() const
{
    auto bg = groupedBackgroundView();
    return bg && bg->isFirst();
}

void STWTextFieldTableViewCell::setRoundedTop(bool rounded)
{
    if (auto bg = groupedBackgroundView())
        bg->setFirst(rounded);
}

bool STWTextFieldTableViewCell::roundedBottom() const
{
    auto bg = groupedBackgroundView();
    return bg && bg->isLast();
}

void STWTextFieldTableViewCell::setRoundedBottom(bool rounded)
{
    if (auto bg = groupedBackgroundView())
        bg->setLast(rounded);
}

void STWTextFieldTableViewCell::prepareForReuse()
{
    STWTableViewCell::prepareForReuse();
    // A recycled row may come from the top or bottom of a section, so its corners are cleared and
    // must be set again for the new position.
    setRoundedTop(false);
    setRoundedBottom(false);
}

void STWTextFieldTableViewCell::setSelected(bool selected, bool)
{
    // The row never shows a selection: choosing it means editing its field.
    if (!selected || !m_textField)
        return;
    m_textField->becomeFirstResponder();
    if (m_textField->isSecureTextEntry())
        m_textField->setText(QString());
}

void STWTextFieldTableViewCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    if (!m_textField)
        return;
    // The field spans from 20 points right of the label to 10 points before the content's right end.
    const ui::Rect content = contentView()->bounds();
    const double left = content.minX() + 10;
    const double right = content.maxX() - 10;
    // The label keeps the width of its text (the base gives it the whole row when there is no detail text).
    double labelRight = left;
    if (auto label = textLabel()) {
        ui::Rect frame = label->frame();
        // One point wider than the measured text; the min() below can only narrow the label, never
        // widen it.
        const double fits = label->text().isEmpty() ? 0.0 : label->font().widthOfText(label->text()) + 1;
        frame.size.width = std::min(frame.width(), fits);
        label->setFrame(frame);
        labelRight = frame.maxX();
        // The field is named by its row's label for assistive technologies.
        m_textField->setAccessibilityLabel(label->text());
    }
    // With content 320 wide and a label ending at 96, the field starts at 116 and is 194 wide. A
    // label ending at 300 would give 320, which is clamped to 310, so the width drops to 0 and
    // never goes negative.
    const double start = std::min(right, std::max(left, labelRight + 20));
    m_textField->setFrame(ui::Rect(start, content.minY(), right - start, content.height()));
}
