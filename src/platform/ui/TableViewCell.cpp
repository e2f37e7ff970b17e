/*
 * Builds a table row as a small tree of views and keeps it in step with selection, editing and
 * accessory state. Most setters record a value and ask for layout; layoutSubviews then takes space
 * from the left and right edges, gives the rest to the content view and places the labels in it by
 * style. Selection skips layout: it goes through applySelectionLook, which swaps the background
 * and label colours at once. Taps on the cell's own controls go to the table through a weak
 * pointer and do nothing once the table is gone. The editing style must be set before editing
 * starts, because that is when the delete control is made.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

#include <cmath>

namespace ui {

namespace {

constexpr double kMargin = 15;
// Width of the slot that built-in accessories are centred in, so glyphs of different widths share
// one centre line. Custom accessory views ignore it.
constexpr double kAccessoryWidth = 20;
constexpr double kEditingControlWidth = 38;
constexpr double kDeleteButtonWidth = 82;

const Color kDetailGrey = Color::rgb255(142, 142, 147);
const Color kAccessoryGrey = Color::rgb255(199, 199, 204);
const Color kTint = Color::rgb255(0, 122, 255);

// The built-in accessories.
class ChevronView : public View {
public:
    ChevronView() : View(Rect(0, 0, 8, 13)) { setOpaque(false); setUserInteractionEnabled(false); }
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        // The points sit 1 in from the edges because half of the 2-wide stroke falls outside the
        // path. For an 8 by 13 rect they are (1, 1), (6.5, 6.5) and (1, 12).
        Path p;
        p.moveTo(Point(r.minX() + 1, r.minY() + 1));
        p.lineTo(Point(r.maxX() - 1.5, r.midY()));
        p.lineTo(Point(r.minX() + 1, r.maxY() - 1));
        ctx.setStrokeColor(kAccessoryGrey);
        ctx.setLineWidth(2);
        ctx.strokePath(p);
    }
};

class CheckmarkView : public View {
public:
    CheckmarkView() : View(Rect(0, 0, 14, 11)) { setOpaque(false); setUserInteractionEnabled(false); }
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        Path p;
        p.moveTo(Point(r.minX() + 1, r.midY()));
        // The low corner lies 38% across, which makes the left arm the short one: in a 14 by 11
        // rect the path runs (1, 5.5), (5.32, 10), (13, 1).
        p.lineTo(Point(r.minX() + r.width() * 0.38, r.maxY() - 1));
        p.lineTo(Point(r.maxX() - 1, r.minY() + 1));
        ctx.setStrokeColor(kTint);
        ctx.setLineWidth(2);
        ctx.strokePath(p);
    }
};

class DetailButton : public Control {
public:
    DetailButton() : Control(Rect(0, 0, 22, 22)) { setOpaque(false); }
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        ctx.setStrokeColor(isHighlighted() ? kAccessoryGrey : kTint);
        ctx.setLineWidth(1);
        ctx.strokeEllipse(r.insetBy(1, 1));
        ctx.setFillColor(isHighlighted() ? kAccessoryGrey : kTint);
        // Stem and dot of the "i". In a 22-high rect the stem covers y 9 to 16 and the dot 5 to
        // 7.5, leaving a gap of 1.5 between them.
        ctx.fillRect(Rect(r.midX() - 1, r.midY() - 2, 2, 7));
        ctx.fillEllipse(Rect(r.midX() - 1.25, r.midY() - 6, 2.5, 2.5));
    }
};

// The round red control at a row's left while editing.
class DeleteControl : public Control {
public:
    // The height of 44 is only a start value; layoutSubviews stretches the control to the row, and
    // drawing from the rect's middle keeps the circle centred at any height.
    DeleteControl() : Control(Rect(0, 0, kEditingControlWidth, 44)) { setOpaque(false); }
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        Rect circle(r.midX() - 11, r.midY() - 11, 22, 22);
        ctx.setFillColor(Color::rgb255(255, 59, 48));
        ctx.fillEllipse(circle);
        ctx.setFillColor(Color::whiteColor());
        // The minus bar: 5 in from the left of the 22-wide circle and 12 long, so 5 remain on the
        // right.
        ctx.fillRect(Rect(circle.minX() + 5, circle.midY() - 1, 12, 2));
    }
};

} // namespace

// Creates the parts that live as long as the cell. The detail label exists only for the three
// styles handled together below, and layoutSubviews uses it without a null check in exactly those
// styles, so a new style with a detail label must create it here.
TableViewCell::TableViewCell(TableViewCellStyle style, const QString& reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)), m_style(style), m_reuseIdentifier(reuseIdentifier)
{
    setBackgroundColor(Color::whiteColor());
    m_contentView = std::make_shared<View>(bounds());
    m_contentView->setBackgroundColor(Color::clear());
    m_contentView->setOpaque(false);
    addSubview(m_contentView);

    m_imageView = std::make_shared<ImageView>();
    m_imageView->setContentMode(ContentMode::Center);
    m_contentView->addSubview(m_imageView);

    m_textLabel = std::make_shared<Label>();
    m_textLabel->setBackgroundColor(Color::clear());
    m_textLabel->setHighlightedTextColor(Color::whiteColor());
    m_contentView->addSubview(m_textLabel);
    switch (style) {
    case TableViewCellStyle::Default:
        m_textLabel->setFont(Font::boldSystemFont(18));
        break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2:
    case TableViewCellStyle::Subtitle:
        m_textLabel->setFont(style == TableViewCellStyle::Value2 ? Font::boldSystemFont(12)
                                                                  : Font::boldSystemFont(style == TableViewCellStyle::Subtitle ? 18 : 17));
        m_detailTextLabel = std::make_shared<Label>();
        m_detailTextLabel->setBackgroundColor(Color::clear());
        m_detailTextLabel->setHighlightedTextColor(Color::whiteColor());
        m_detailTextLabel->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 12 : 17));
        m_detailTextLabel->setTextColor(style == TableViewCellStyle::Value1 ? kDetailGrey : Color::black());
        if (style == TableViewCellStyle::Value2)
            m_textLabel->setTextColor(kTint);
        // Replaces the black set just above; of the three styles only Value2 keeps black detail
        // text.
        if (style == TableViewCellStyle::Subtitle)
            m_detailTextLabel->setTextColor(Color::gray());
        m_contentView->addSubview(m_detailTextLabel);
        break;
    }
}

TableViewCell::~TableViewCell() = default;

// Turns the raw pointer into a weak one, so the cell never keeps its table alive. The cast is
// needed because weak_from_this yields the base type. Null detaches the cell, after which its taps
// go nowhere.
void TableViewCell::setTable(TableView* t)
{
    m_table = t ? std::dynamic_pointer_cast<TableView>(t->weak_from_this().lock()) : nullptr;
}

// Clears only the transient state: selection, highlight, delete confirmation, alpha and transform.
// Text, image, accessory and editing mode stay as the last row left them, so whoever fills the
// cell must set them again.
void TableViewCell::prepareForReuse()
{
    setSelected(false, false);
    setHighlighted(false, false);
    showDeleteConfirmation(false);
    setAlpha(1);
    setTransform(AffineTransform());
}

void TableViewCell::setBackgroundView(const ViewPtr& v)
{
    if (m_backgroundView == v)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = v;
    // Index 0 puts it beneath the content view and beneath any selected background;
    // applySelectionLook counts on it being there.
    if (v)
        insertSubview(v, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(const ViewPtr& v)
{
    if (m_selectedBackgroundView == v)
        return;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = v;
    // Applied at once so that a cell already selected or highlighted swaps to the new view
    // immediately. With null, the default background takes over.
    applySelectionLook(m_selected || m_highlighted);
    setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t)
{
    if (m_accessoryType == t)
        return;
    m_accessoryType = t;
    // The built-in view is a cache for one type. Dropping it makes the next layout call
    // makeAccessory for the new type.
    if (m_builtAccessory) {
        m_builtAccessory->removeFromSuperview();
        m_builtAccessory.reset();
    }
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(const ViewPtr& v)
{
    if (m_accessoryView == v)
        return;
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = v;
    setNeedsLayout();
}

// Picks the type by editing mode and returns a fresh view, or null for None. It neither stores nor
// adds the view; layoutSubviews does both.
ViewPtr TableViewCell::makeAccessory() const
{
    switch (m_editing ? m_editingAccessoryType : m_accessoryType) {
    case TableViewCellAccessoryType::None:
        return nullptr;
    case TableViewCellAccessoryType::DisclosureIndicator:
        return std::make_shared<ChevronView>();
    case TableViewCellAccessoryType::Checkmark:
        return std::make_shared<CheckmarkView>();
    case TableViewCellAccessoryType::DetailDisclosureButton: {
        auto b = std::make_shared<DetailButton>();
        // The method is const, but the table's callback takes a mutable cell.
        TableViewCell* self = const_cast<TableViewCell*>(this);
        b->addTarget(self, QStringLiteral("accessoryTapped"), ControlEventTouchUpInside, [self](Control&, const Event*) {
            if (auto table = self->m_table.lock())
                table->cellAccessoryTapped(self);
        });
        return b;
    }
    }
    return nullptr;
}

// Deselecting may fade the background out; every other change takes effect at once through
// applySelectionLook. The fade is skipped while the cell is still highlighted, since the
// background has to stay then.
void TableViewCell::setSelected(bool selected, bool animated)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (animated && !selected && !m_highlighted && m_selectionStyle != TableViewCellSelectionStyle::None) {
        // Deselecting animated fades the selected background out.
        ViewPtr bg = m_selectedBackgroundView ? m_selectedBackgroundView : m_defaultSelectedBackground;
        if (bg && bg->superview().get() == this) {
            // Weak, so a pending completion does not keep the cell alive. The background itself is
            // held strongly, so its alpha can be restored either way.
            std::weak_ptr<TableViewCell> weak = sharedAs<TableViewCell>();
            View::animate(0.3, [bg] { bg->setAlpha(0); }, [weak, bg](bool) {
                // The same view serves the next selection, so it must not stay transparent. The
                // look is then worked out from the current flags: a cell selected again during the
                // fade keeps its background, otherwise the view is removed here.
                bg->setAlpha(1);
                if (auto self = weak.lock())
                    self->applySelectionLook(self->m_selected || self->m_highlighted);
            });
            // The labels return to normal colours when the fade starts, not when it ends, so white
            // text is not left on a vanishing background.
            m_textLabel->setHighlighted(false);
            if (m_detailTextLabel)
                m_detailTextLabel->setHighlighted(false);
            return;
        }
    }
    applySelectionLook(m_selected || m_highlighted);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    (void)animated;
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    applySelectionLook(m_selected || m_highlighted);
}

// Brings background, labels and image in line with one flag. Callers pass selected or highlighted
// combined, so clearing one of them leaves the look on while the other holds.
void TableViewCell::applySelectionLook(bool on)
{
    // Forcing the flag off, rather than returning, also removes a background still showing from an
    // earlier style.
    if (m_selectionStyle == TableViewCellSelectionStyle::None)
        on = false;
    ViewPtr bg = m_selectedBackgroundView;
    if (!bg) {
        if (!m_defaultSelectedBackground) {
            m_defaultSelectedBackground = std::make_shared<View>();
        }
        // Set on each call because the selection style may have changed since the view was made.
        // setSelectionStyle does not refresh the look itself, so a new style shows from the next
        // call.
        m_defaultSelectedBackground->setBackgroundColor(m_selectionStyle == TableViewCellSelectionStyle::Gray
                                                            ? Color::white(0.85)
                                                            : Color::rgb255(4, 111, 225));
        bg = m_defaultSelectedBackground;
    }
    // A custom background has taken over, so the default one must not remain beside it.
    if (m_defaultSelectedBackground && m_defaultSelectedBackground != bg)
        m_defaultSelectedBackground->removeFromSuperview();
    if (on) {
        bg->setFrame(bounds());
        bg->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        if (bg->superview().get() != this) {
            // Just above the background view when there is one, otherwise at the very bottom, and
            // so behind the content in both cases. The clamp keeps the index within the subview
            // list.
            size_t index = m_backgroundView ? 1 : 0;
            insertSubview(bg, std::min(index, subviews().size()));
        }
    } else if (bg->superview().get() == this) {
        bg->removeFromSuperview();
    }
    // Only the blue background needs white text; on grey the labels keep their normal colours. The
    // image is highlighted for both.
    bool whiteText = on && m_selectionStyle == TableViewCellSelectionStyle::Blue;
    m_textLabel->setHighlighted(whiteText);
    if (m_detailTextLabel)
        m_detailTextLabel->setHighlighted(whiteText);
    m_imageView->setHighlighted(on);
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool animated)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    if (!editing)
        showDeleteConfirmation(false);
    // Editing switches between the two accessory types, so the cached view is dropped and rebuilt
    // for the other mode.
    if (m_builtAccessory) {
        m_builtAccessory->removeFromSuperview();
        m_builtAccessory.reset();
    }
    // Only the Delete style gets a control; with Insert or None the row enters editing without one
    // and the content does not shift right.
    if (editing && m_editingStyle == TableViewCellEditingStyle::Delete) {
        if (!m_editingControl) {
            auto control = std::make_shared<DeleteControl>();
            TableViewCell* self = this;
            control->addTarget(self, QStringLiteral("editingControlTapped"), ControlEventTouchUpInside,
                               [self](Control&, const Event*) {
                                   if (auto table = self->m_table.lock())
                                       table->cellEditingControlTapped(self);
                               });
            m_editingControl = control;
        }
        addSubview(m_editingControl);
    } else if (m_editingControl) {
        m_editingControl->removeFromSuperview();
        m_editingControl.reset();
    }
    setNeedsLayout();
    if (animated) {
        // Layout was marked as needed above, so running it inside the animation block makes the
        // frame changes animate. Without that mark layoutIfNeeded would have nothing to do.
        auto self = sharedAs<TableViewCell>();
        View::animate(0.3, [self] { self->layoutIfNeeded(); });
    }
}

// The button exists only while the confirmation shows, and layoutSubviews takes its presence as
// the sign to reserve space and hide the accessory.
void TableViewCell::showDeleteConfirmation(bool show)
{
    if (m_showingDeleteConfirmation == show)
        return;
    m_showingDeleteConfirmation = show;
    if (show) {
        m_deleteButton = Button::buttonWithType(ButtonType::Custom);
        m_deleteButton->setBackgroundColor(Color::rgb255(255, 59, 48));
        m_deleteButton->setTitleColor(Color::whiteColor(), ControlStateNormal);
        m_deleteButton->titleLabel()->setFont(Font::systemFont(17));
        QString title = QStringLiteral("Delete");
        // The delegate's title is used only if the table is alive, has a delegate, knows this
        // cell's index path and gets a title back; if any step fails, "Delete" stays.
        if (auto table = m_table.lock())
            if (auto d = table->delegate())
                if (auto path = table->indexPathForCell(this))
                    if (auto t = d->titleForDeleteConfirmationButtonForRowAtIndexPath(table.get(), *path))
                        title = *t;
        m_deleteButton->setTitle(title, ControlStateNormal);
        TableViewCell* self = this;
        m_deleteButton->addTarget(self, QStringLiteral("deleteConfirmed"), ControlEventTouchUpInside,
                                  [self](Control&, const Event*) {
                                      if (auto table = self->m_table.lock())
                                          table->cellDeleteConfirmed(self);
                                  });
        addSubview(m_deleteButton);
    } else if (m_deleteButton) {
        m_deleteButton->removeFromSuperview();
        m_deleteButton.reset();
    }
    setNeedsLayout();
}

void TableViewCell::setSeparator(TableViewCellSeparatorStyle style, const Color& color, EdgeInsets inset)
{
    m_separatorStyle = style;
    m_separatorColor = color;
    m_separatorInset = inset;
    setNeedsLayout();
}

// Works inwards from both edges. The order matters: the editing control moves left, the delete
// button and then the accessory move right, and only then is the content view's width known, on
// which the image and labels depend.
void TableViewCell::layoutSubviews()
{
    const Rect b = bounds();
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    if (ViewPtr sel = m_selectedBackgroundView ? m_selectedBackgroundView : m_defaultSelectedBackground;
        sel && sel->superview().get() == this)
        sel->setFrame(b);

    double left = 0, right = b.width();
    if (m_editingControl) {
        m_editingControl->setFrame(Rect(0, 0, kEditingControlWidth, b.height()));
        left = kEditingControlWidth;
    }
    if (m_deleteButton) {
        m_deleteButton->setFrame(Rect(b.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.height()));
        bringSubviewToFront(m_deleteButton);
        right = b.width() - kDeleteButtonWidth;
    }

    // The accessory: a custom view wins over the type's built-in one.
    ViewPtr accessory = m_editing ? nullptr : m_accessoryView;
    // Reached while editing or when no custom view is set. For type None the cache stays null, so
    // makeAccessory simply runs again on the next layout.
    if (!accessory) {
        if (!m_builtAccessory)
            m_builtAccessory = makeAccessory();
        accessory = m_builtAccessory;
    }
    // While editing, the custom view leaves the tree but stays in m_accessoryView, so it returns
    // on the first layout after editing.
    if (m_accessoryView && m_accessoryView != accessory)
        m_accessoryView->removeFromSuperview();
    if (m_builtAccessory && m_builtAccessory != accessory)
        m_builtAccessory->removeFromSuperview();
    if (accessory && !m_deleteButton) {
        Size s = accessory->frame().size;
        // Centres the glyph in its slot, shifted 5 towards the edge. For the 8-wide chevron in a
        // 320-wide row: 320 - 15 + 6 - 20 + 5 = 296, so the content ends at 291.
        double x = right - kMargin + (kAccessoryWidth - s.width) / 2 - kAccessoryWidth + 5;
        // A custom view keeps its own width and ends at the margin: 50 wide in a 320-wide row
        // gives x = 255 and content up to 250.
        if (accessory == m_accessoryView)
            x = right - kMargin - s.width;
        accessory->setFrame(Rect(std::round(x), std::round((b.height() - s.height) / 2), s.width, s.height));
        if (accessory->superview().get() != this)
            addSubview(accessory);
        right = accessory->frame().minX() - 5;
    } else if (accessory) {
        accessory->removeFromSuperview();
    }

    m_contentView->setFrame(Rect(left, 0, std::max(0.0, right - left), b.height()));
    const Rect c = m_contentView->bounds();
    // Indentation moves the image and text, not the content view. Level 2 at width 10 starts them
    // at 35.
    double x = kMargin + m_indentationLevel * m_indentationWidth;
    if (m_imageView->image()) {
        Size s = m_imageView->image()->size();
        m_imageView->setFrame(Rect(x, std::round((c.height() - s.height) / 2), s.width, s.height));
        m_imageView->setHidden(false);
        x += s.width + kMargin;
    } else {
        m_imageView->setHidden(true);
    }
    // Leaves 10 free on the right. With the chevron and no image or indentation: 291 - 15 - 10 =
    // 266.
    const double textWidth = std::max(0.0, c.width() - x - 10);
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_textLabel->setFrame(Rect(x, 0, textWidth, c.height()));
        break;
    case TableViewCellStyle::Value1: {
        // The detail text gets its measured width plus 1, capped at 60% so the title keeps some
        // room. With 266 available and text measuring 80, the detail takes 81 and the title 266 -
        // 81 - 6 = 179.
        double dw = m_detailTextLabel->text().isEmpty()
                        ? 0
                        : std::min(textWidth * 0.6, m_detailTextLabel->font().widthOfText(m_detailTextLabel->text()) + 1);
        m_detailTextLabel->setTextAlignment(TextAlignment::Right);
        m_detailTextLabel->setFrame(Rect(c.width() - 10 - dw, 0, dw, c.height()));
        m_textLabel->setFrame(Rect(x, 0, std::max(0.0, textWidth - dw - 6), c.height()));
        break;
    }
    case TableViewCellStyle::Value2: {
        // A fixed column for the right-aligned title. From x = 15 the detail starts at 15 + 67 + 6
        // = 88, so details line up across rows with the same indentation and no image.
        double lw = 67;
        m_textLabel->setTextAlignment(TextAlignment::Right);
        m_textLabel->setFrame(Rect(x, 0, lw, c.height()));
        m_detailTextLabel->setFrame(Rect(x + lw + 6, 0, std::max(0.0, textWidth - lw - 6), c.height()));
        break;
    }
    case TableViewCellStyle::Subtitle: {
        // Title and detail are centred as one block. With line heights 22 and 15 in a 44-high row,
        // the top is round(3.5) = 4 and the detail starts at 26. An empty detail counts as 0,
        // which centres the title alone.
        double th = m_textLabel->font().lineHeight();
        double dh = m_detailTextLabel->text().isEmpty() ? 0 : m_detailTextLabel->font().lineHeight();
        double top = std::round((c.height() - th - dh) / 2);
        m_textLabel->setFrame(Rect(x, top, textWidth, th));
        m_detailTextLabel->setFrame(Rect(x, top + th, textWidth, dh));
        break;
    }
    }

    // The separator: one device pixel along the bottom edge, above everything else in the cell.
    if (m_separatorStyle == TableViewCellSeparatorStyle::None || m_separatorColor.isClear()) {
        // Only taken out of the tree; the view is kept for when the separator comes back. Any
        // style other than None draws the same single line.
        if (m_separatorView)
            m_separatorView->removeFromSuperview();
    } else {
        if (!m_separatorView) {
            m_separatorView = std::make_shared<View>();
            m_separatorView->setUserInteractionEnabled(false);
        }
        // At scale 2 this is 0.5, so in a 44-high row the line sits at y = 43.5.
        const double px = 1.0 / Screen::main().scale();
        m_separatorView->setBackgroundColor(m_separatorColor);
        m_separatorView->setFrame(Rect(m_separatorInset.left, b.height() - px,
                                       std::max(0.0, b.width() - m_separatorInset.left - m_separatorInset.right), px));
        // Done last because the accessory, delete button or editing control may have been added or
        // raised since the previous pass and would otherwise cover the line.
        if (m_separatorView->superview().get() != this)
            addSubview(m_separatorView);
        else
            bringSubviewToFront(m_separatorView);
    }
}

} // namespace ui
