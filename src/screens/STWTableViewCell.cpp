/*
 * Builds a table cell's background, labels and caret, then keeps their colours in step with the
 * theme and the row's selection. `setup` makes the parts, calls `updateStyle` and registers for
 * style changes. `updateStyle` and the selection setters both finish in `updateLabelBackgrounds`,
 * which picks the label fill from the cell's state and its background view. `layoutSubviews`
 * adjusts the frames that the base class has laid out.
 */
#include "screens/STWTableViewCell.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWPlainTableCellBackgroundView.h"
#include "screens/Styles.h"

STWTableViewCell::STWTableViewCell(const QString& reuseIdentifier, ui::TableViewCellStyle style)
    : ui::TableViewCell(style, reuseIdentifier)
{
}

STWTableViewCell::~STWTableViewCell()
{
    stopObservingStyleChanges(this);
}

void STWTableViewCell::setup()
{
    // The background is themed as it is created, so its colour is ready when `updateStyle` copies
    // it to the labels further down.
    setBackgroundView(STWTableCellBackgroundView::create<STWPlainTableCellBackgroundView>(bounds()));
    // A clear selected background adds no fill of its own over the drawn background.
    auto selected = std::make_shared<ui::View>(bounds());
    selected->setBackgroundColor(ui::Color::clear());
    selected->setOpaque(false);
    setSelectedBackgroundView(selected);

    for (const auto& label : {textLabel(), detailTextLabel()}) {
        if (!label)
            continue;
        // Keeps its width and its distance from the top.
        label->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
        label->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    }
    auto caret = caretAccessoryView();
    // The same dimmed value that `layoutSubviews` gives the accessory of an unselected row; change
    // the two together.
    caret->setAlpha(0.667);
    setAccessoryView(caret);

    // As a virtual call made after construction, this reaches a subclass's own `updateStyle`. A
    // subclass that calls the base `setup` first must therefore expect its `updateStyle` to run
    // before its own parts exist.
    updateStyle();
    std::weak_ptr<STWTableViewCell> weak = sharedAs<STWTableViewCell>();
    observeStyleChanges(this, [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
}

void STWTableViewCell::updateStyle()
{
    // A grouped background carries the colour in its own rounded shape (its fill is the same colour); the
    // cell's rectangle stays clear around it.
    if (std::dynamic_pointer_cast<STWGroupedTableCellBackgroundView>(backgroundView()))
        setBackgroundColor(ui::Color::clear());
    else
        setBackgroundColor(isDarkTextStyle() ? MGNColor::gray(82) : ui::Color::whiteColor());
    // The colours come from virtual methods, so a subclass can change one without replacing
    // `updateStyle`.
    textLabel()->setTextColor(textLabelColor());
    textLabel()->setHighlightedTextColor(textLabelHighlightedColor());
    if (auto detail = detailTextLabel()) {
        detail->setTextColor(detailTextLabelColor());
        detail->setHighlightedTextColor(detailTextLabelHighlightedColor());
    }
    // This reads the background view's current colour, so a background with a new colour must be
    // in place before the call.
    updateLabelBackgrounds();
}

void STWTableViewCell::setSelected(bool selected, bool animated)
{
    // The base class goes first, so that `isSelected()` already gives the new state when the label
    // fill is chosen.
    ui::TableViewCell::setSelected(selected, animated);
    updateLabelBackgrounds();
}

void STWTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    ui::TableViewCell::setHighlighted(highlighted, animated);
    updateLabelBackgrounds();
}

void STWTableViewCell::updateLabelBackgrounds()
{
    // The labels are filled with the cell's colour (cheaper to draw), and clear while the row shows its
    // selection, which would otherwise sit behind a block of the cell's colour.
    std::optional<ui::Color> labelBackground;
    // Selection and highlight are tested before the background colour. If neither holds and the
    // background view is not a drawn one, the value stays empty and the labels keep their fill.
    if (isSelected() || isHighlighted())
        labelBackground = ui::Color::clear();
    else if (auto bg = cellBackgroundView())
        labelBackground = bg->cellBackgroundColor();
    if (labelBackground) {
        textLabel()->setBackgroundColor(*labelBackground);
        if (auto detail = detailTextLabel())
            detail->setBackgroundColor(*labelBackground);
    }
}

ui::Color STWTableViewCell::textLabelColor() const
{
    return isDarkTextStyle() ? MGNColor::gray(187) : ui::Color::black();
}

ui::Color STWTableViewCell::detailTextLabelColor() const
{
    return isDarkTextStyle() ? MGNColor::gray(187) : MGNColor::gray(119);
}

ui::Color STWTableViewCell::textLabelHighlightedColor() const
{
    // Black suits both themes, as the default highlight gradients are light yellow and tan.
    return ui::Color::black();
}

ui::Color STWTableViewCell::detailTextLabelHighlightedColor() const
{
    return isDarkTextStyle() ? ui::Color::black() : MGNColor::gray(119);
}

std::shared_ptr<ui::ImageView> STWTableViewCell::caretAccessoryView()
{
    auto view = std::make_shared<ui::ImageView>(MGNImage::cachedResource(QStringLiteral("list-caret")));
    view->sizeToFit();
    return view;
}

std::shared_ptr<STWTableCellBackgroundView> STWTableViewCell::cellBackgroundView() const
{
    return std::dynamic_pointer_cast<STWTableCellBackgroundView>(backgroundView());
}

void STWTableViewCell::layoutSubviews()
{
    // The base layout has to come first, because everything below corrects the frames it sets.
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    // The labels (filled with the background's colour) leave its one-pixel separators at the top and bottom
    // edges uncovered.
    const double pixel = 1.0 / screenScale();
    const double contentHeight = contentView()->bounds().height();
    for (const auto& label : {textLabel(), detailTextLabel()}) {
        if (!label)
            continue;
        const ui::Rect f = label->frame();
        // At scale 2 a pixel is 0.5 points, so a label from 0 to 44 in a 44-point content view
        // becomes 0.5 to 43.5, 43 points high. A label already inside those limits is unchanged,
        // and the outer `max` stops the height going negative in a very low cell.
        const double top = std::max(f.minY(), pixel), bottom = std::min(f.maxY(), contentHeight - pixel);
        label->setFrame(ui::Rect(f.minX(), top, f.width(), std::max(0.0, bottom - top)));
    }
    // A plain background is stretched over the cell's full width, so its separators run from edge
    // to edge. Its vertical position and height stay as laid out.
    if (auto plain = std::dynamic_pointer_cast<STWPlainTableCellBackgroundView>(backgroundView())) {
        const ui::Rect f = plain->frame();
        plain->setFrame(ui::Rect(b.minX(), f.minY(), b.width(), f.height()));
    }
    if (auto accessory = accessoryView()) {
        const ui::Rect f = accessory->frame();
        // The accessory sits 16 points from the top whatever the row height, so it stays level
        // with the first lines of a tall cell.
        accessory->setFrame(ui::Rect(f.minX(), 16, f.width(), f.height()));
        accessory->setAlpha(isSelected() ? 1.0 : 0.667);
    }
}
