#pragma once
// A table row: a content view with a text label, a detail label and an image view laid out by the cell's
// style (default, value-1, value-2, subtitle), an accessory (disclosure, detail button, checkmark or a custom
// view), background and selected-background views, selection and highlight looks, an editing mode with the
// delete control, and a reuse identifier for the table's reuse queue.
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           const QString& reuseIdentifier = {});
    ~TableViewCell() override;

    TableViewCellStyle style() const { return m_style; }
    const QString& reuseIdentifier() const { return m_reuseIdentifier; }
    // Called by the table before the cell is handed out again from the reuse queue.
    virtual void prepareForReuse();

    // The view that holds the cell's content (labels, image, the caller's subviews); narrower while an
    // accessory or the editing control shows.
    std::shared_ptr<View> contentView() const { return m_contentView; }
    std::shared_ptr<Label> textLabel() const { return m_textLabel; }
    // None for the default style.
    std::shared_ptr<Label> detailTextLabel() const { return m_detailTextLabel; }
    std::shared_ptr<ImageView> imageView() const { return m_imageView; }

    // Behind the content; stretched to the cell's bounds.
    ViewPtr backgroundView() const { return m_backgroundView; }
    void setBackgroundView(const ViewPtr& v);
    // Shown over the background while selected or highlighted (a default one per selection style when none).
    ViewPtr selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(const ViewPtr& v);

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType t);
    // A custom accessory replaces the type's.
    ViewPtr accessoryView() const { return m_accessoryView; }
    void setAccessoryView(const ViewPtr& v);
    TableViewCellAccessoryType editingAccessoryType() const { return m_editingAccessoryType; }
    void setEditingAccessoryType(TableViewCellAccessoryType t) { m_editingAccessoryType = t; setNeedsLayout(); }

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { m_selectionStyle = s; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Editing: the delete control on the left, the delete confirmation button on the right.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    TableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    // The confirmation button (present while it shows).
    std::shared_ptr<Button> deleteConfirmationButton() const { return m_deleteButton; }
    // The round control at the left while editing (present while editing with the delete style).
    std::shared_ptr<Control> editingControl() const { return m_editingControl; }

    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int l) { m_indentationLevel = l; setNeedsLayout(); }
    double indentationWidth() const { return m_indentationWidth; }
    void setIndentationWidth(double w) { m_indentationWidth = w; setNeedsLayout(); }

    // The table's separator settings (set by the table).
    void setSeparator(TableViewCellSeparatorStyle style, const Color& color, EdgeInsets inset);

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("TableViewCell"); }

    static constexpr double kDefaultHeight = 44;

protected:
    // Colours of the labels when the cell shows selected or highlighted.
    virtual void applySelectionLook(bool on);

private:
    friend class TableView;
    void setTable(TableView* t);
    void setEditingStyle(TableViewCellEditingStyle s) { m_editingStyle = s; }
    void showDeleteConfirmation(bool show);
    ViewPtr makeAccessory() const;

    TableViewCellStyle m_style;
    QString m_reuseIdentifier;
    std::weak_ptr<TableView> m_table; // the table showing the cell
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel, m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    ViewPtr m_backgroundView, m_selectedBackgroundView, m_defaultSelectedBackground;
    TableViewCellAccessoryType m_accessoryType = TableViewCellAccessoryType::None;
    TableViewCellAccessoryType m_editingAccessoryType = TableViewCellAccessoryType::None;
    ViewPtr m_accessoryView, m_builtAccessory;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    bool m_selected = false, m_highlighted = false, m_editing = false, m_showingDeleteConfirmation = false;
    TableViewCellEditingStyle m_editingStyle = TableViewCellEditingStyle::None;
    std::shared_ptr<Button> m_deleteButton;
    std::shared_ptr<Control> m_editingControl;
    int m_indentationLevel = 0;
    double m_indentationWidth = 10;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color m_separatorColor = Color::rgb255(224, 224, 224);
    EdgeInsets m_separatorInset{0, 15, 0, 0};
    ViewPtr m_separatorView;
};

} // namespace ui
