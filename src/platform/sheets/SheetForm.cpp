/*
 * Builds a sheet from top to bottom with one running offset, m_y: the bar and each row are placed
 * at it and then push it down by their own height. A sheet gets its root view first, then the bar,
 * then the rows in the order they should appear, because nothing is moved afterwards. Widths come
 * from the root's bounds at the moment of the call, and the autoresizing masks carry later size
 * changes.
 */
#include "platform/sheets/SheetForm.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace sheets {

using namespace ui;

namespace {
const Color kLabelColor = Color::rgb255(142, 142, 147);
const Color kSeparatorColor = Color::rgb255(200, 199, 204);
} // namespace

SheetForm::SheetForm(const ViewPtr& root, double top) : m_root(root), m_y(top)
{
    m_root->setBackgroundColor(Color::whiteColor());
}

SheetForm SheetForm::inNewRootView(ViewController& sheet, double formSheetHeight)
{
    // Both conditions must hold: a tablet sheet presented in another style takes the application
    // frame, and so does a phone sheet whatever its style.
    const bool formSheet = Device::current().isTablet() && sheet.modalPresentationStyle() == ModalPresentationStyle::FormSheet;
    auto root = std::make_shared<View>(formSheet ? Rect(0, 0, 540, formSheetHeight)
                                                 : Rect(Point(), Screen::main().applicationFrame().size));
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    sheet.setView(root);
    // The form starts at the offset that keeps the bar clear of the status bar, since the root
    // above takes only the size of the application frame and not its top.
    return SheetForm(root, formSheet ? 0 : sheetTop());
}

std::shared_ptr<Toolbar> SheetForm::setBar(const QString& title, std::shared_ptr<BarButtonItem> left,
                                           std::shared_ptr<BarButtonItem> right)
{
    const double width = m_root->bounds().width();
    auto bar = std::make_shared<Toolbar>(Rect(0, m_y, width, kBarHeight));
    bar->setAutoresizingMask(FlexibleWidth);
    // The title leaves 180 for the two buttons: on a 540 wide sheet it is 360 wide, which is 90
    // free on each side when centred.
    m_title = std::make_shared<Label>(Rect(0, 0, width - 180, 30));
    m_title->setText(title);
    m_title->setFont(Font::boldSystemFont(17));
    m_title->setTextAlignment(TextAlignment::Center);
    m_title->setBackgroundColor(Color::clear());
    // A bar across the top: its title centred on the sheet whichever buttons flank it, its hairline along the
    // edge next to the rows.
    auto titleItem = std::make_shared<BarButtonItem>(m_title);
    bar->setItems({std::move(left), BarButtonItem::flexibleSpace(), titleItem, BarButtonItem::flexibleSpace(), std::move(right)});
    bar->setTitleItem(titleItem);
    bar->setHairlineAtTop(false);
    m_root->addSubview(bar);
    m_y += kBarHeight;
    return bar;
}

std::shared_ptr<TextField> SheetForm::addField(const QString& label, const QString& placeholder)
{
    const double width = m_root->bounds().width();
    auto name = std::make_shared<Label>(Rect(15, m_y, 90, kRowHeight));
    name->setText(label);
    name->setFont(Font::systemFont(15));
    name->setTextColor(kLabelColor);
    name->setBackgroundColor(Color::clear());
    m_root->addSubview(name);
    // The field is 7 shorter than the row at the top and at the bottom, so 30 high in a row of 44.
    // At a width of 540 it runs from 110 to 525, leaving the same margin of 15 on the right as the
    // label has on the left.
    auto field = std::make_shared<TextField>(Rect(110, m_y + 7, width - 125, kRowHeight - 14));
    field->setAutoresizingMask(FlexibleWidth);
    field->setFont(Font::systemFont(15));
    field->setPlaceholder(placeholder);
    field->setAutocorrectionType(TextAutocorrectionType::No);
    field->setAutocapitalizationType(TextAutocapitalizationType::None);
    m_root->addSubview(field);
    m_y += kRowHeight;
    // The offset has to be moved before this call, as the separator is placed relative to the end
    // of the row.
    addSeparator();
    return field;
}

std::shared_ptr<Label> SheetForm::addNote(const QString& text)
{
    const double width = m_root->bounds().width();
    auto note = std::make_shared<Label>(Rect(15, m_y, width - 30, kRowHeight));
    note->setAutoresizingMask(FlexibleWidth);
    note->setText(text);
    note->setFont(Font::systemFont(14));
    note->setTextColor(Color::darkGray());
    note->setBackgroundColor(Color::clear());
    m_root->addSubview(note);
    m_y += kRowHeight;
    addSeparator();
    return note;
}

void SheetForm::addSeparator()
{
    // The line takes the last point of the finished row, so rows need no extra height for it: with
    // the offset at 88 it covers 87 to 88. It is inset on the left only and reaches the right
    // edge.
    auto line = std::make_shared<View>(Rect(15, m_y - 1, m_root->bounds().width() - 15, 1));
    line->setAutoresizingMask(FlexibleWidth);
    line->setBackgroundColor(kSeparatorColor);
    m_root->addSubview(line);
}

double sheetTop()
{
    // A sheet laid out before it is shown takes the application frame's top: below the status bar on a phone
    // screen (a form sheet on a tablet is placed away from the bar, so its own top is 0 there).
    if (Device::current().isTablet())
        return 0;
    return Screen::main().applicationFrame().minY();
}

} // namespace sheets
