#pragma once
// The look the system sheets share (mail composer, new person): a bar across the top with a left button, a
// centred title and a right button, and rows of "label: field" separated by hairlines, on white. The views
// resize with the sheet (autoresizing), so a sheet builds them once for any size.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace sheets {

constexpr double kBarHeight = 44;
constexpr double kRowHeight = 44;

class SheetForm {
public:
    // `top` is where the bar starts (below the status bar when the sheet covers the screen).
    SheetForm(const ui::ViewPtr& root, double top);
    // Gives `sheet` its root view and a form on it: a form sheet `formSheetHeight` high (540 wide) on a tablet
    // when presented as one, else the whole application frame with the bar below the status bar.
    static SheetForm inNewRootView(ui::ViewController& sheet, double formSheetHeight);

    std::shared_ptr<ui::Toolbar> setBar(const QString& title, std::shared_ptr<ui::BarButtonItem> left,
                                        std::shared_ptr<ui::BarButtonItem> right);
    // A labelled one-line field under the previous row.
    std::shared_ptr<ui::TextField> addField(const QString& label, const QString& placeholder = {});
    // A line of text (not editable) under the previous row.
    std::shared_ptr<ui::Label> addNote(const QString& text);
    // Where the next row would go.
    double nextY() const { return m_y; }
    std::shared_ptr<ui::Label> titleLabel() const { return m_title; }

private:
    void addSeparator();
    ui::ViewPtr m_root;
    double m_y;
    std::shared_ptr<ui::Label> m_title;
};

// The top of a sheet's content: below the status bar when the sheet's view starts at the top of a screen
// that shows one.
double sheetTop();

} // namespace sheets
