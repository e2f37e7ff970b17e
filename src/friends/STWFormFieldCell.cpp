/*
 * Builds, fills and lays out one form row in the shape its field's type asks for. setFieldInfo
 * makes the text field, text area or image view when first needed, and layoutSubviews shows or
 * hides the text field and text area to fit the type, so a reused cell can change type. Edits in
 * the text area go to reloadHeight, which copies the text into the field before asking the
 * composer to measure the row again. The thumbnail is asked for when the item, frame or superview
 * changes, and its answer arrives as a notification that is checked against the stored key and
 * path.
 */
#include "friends/STWFormFieldCell.h"

#include "data/extras/DeviceHelpers.h"
#include "friends/STWMailComposeViewController.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWStyles.h"

#include <algorithm>
#include <cmath>

namespace {

// The quote's insets: top, left and right (the bottom is the row's own margin).
constexpr double kQuoteTop = 2, kQuoteLeft = 27, kQuoteRight = 10;
// The floor of the comment row's height, so an empty comment still leaves room to type.
constexpr double kCommentMinimumHeight = 100;
constexpr ui::Point kCommentLabelOrigin(7, 8);

std::shared_ptr<STWStyles> styles()
{
    return STWStyles::sharedStyles<STWStyles>();
}

} // namespace

STWFormFieldCell::STWFormFieldCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Subtitle)
{
    // The observer captures a plain `this`, so it also holds a weak reference to m_alive. Once the
    // cell is gone the lock fails and the notification is dropped.
    std::weak_ptr<bool> alive = m_alive;
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                    [this, alive](const Notification& n) {
                                                        if (alive.lock())
                                                            imageInfoFetched(n);
                                                    });
}

STWFormFieldCell::~STWFormFieldCell()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void STWFormFieldCell::setup()
{
    STWTableViewCell::setup();
    setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(bounds()));
    setAccessoryView(nullptr);
    // The quote's label and line are made here but join the content view only when setQuotedText
    // gets a text. layoutSubviews places both without a null test, so setup must have run before
    // the first layout.
    m_quoteLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 300, 100));
    m_quoteLabel->setNumberOfLines(100000);
    m_quoteLabel->setBackgroundColor(ui::Color::clear());
    m_quoteLine = std::make_shared<ui::View>(ui::Rect(0, 0, 2, 2));
    m_quoteLine->setBackgroundColor(MGNColor::r(204, 204, 204, 1.0));
    updateStyle();
}

// Makes the text area once; later calls keep the existing one and its text. It goes below the text
// label, so that the comment row's label can be seen over it as a placeholder.
void STWFormFieldCell::makeTextArea()
{
    if (m_textArea)
        return;
    m_textArea = std::make_shared<ui::TextView>(ui::Rect());
    m_textArea->setScrollEnabled(false);
    m_textArea->setDelegate(sharedAs<STWFormFieldCell>());
    m_textArea->setTextColor(textLabelColor());
    contentView()->insertSubviewBelow(m_textArea, textLabel());
}

// Fills the row from `field`, also when the cell is reused: views are made when missing, and their
// texts and styles are set again. A null field is stored, but the views keep what they showed.
void STWFormFieldCell::setFieldInfo(const STWFieldPtr& field)
{
    m_fieldInfo = field;
    if (!field)
        return;
    auto s = styles();
    const ui::Color cellColor = cellBackgroundView() ? cellBackgroundView()->cellBackgroundColor() : ui::Color::clear();
    textLabel()->setText(field->label + QStringLiteral(":"));
    // The style lookup may yield nothing, in which case the label keeps the font it has.
    if (auto font = s->font(QStringLiteral("formLabel")))
        textLabel()->setFont(*font);
    if (auto color = s->color(QStringLiteral("formLabel")))
        textLabel()->setTextColor(*color);
    textLabel()->setBackgroundColor(cellColor);
    detailTextLabel()->setText(QString());
    detailTextLabel()->setFont(s->subheadFont());
    detailTextLabel()->setTextColor(s->subheadColor());
    detailTextLabel()->setBackgroundColor(cellColor);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    if (field->type == STWField::SingleLine || field->type == STWField::Recipients) {
        if (!m_textField) {
            m_textField = std::make_shared<ui::TextField>(ui::Rect());
            m_textField->setDelegate(sharedAs<STWFormFieldCell>());
            contentView()->addSubview(m_textField);
        }
        if (auto font = s->font(QStringLiteral("formField")))
            m_textField->setFont(*font);
        if (auto color = s->color(QStringLiteral("formField")))
            m_textField->setTextColor(*color);
        // A recipients field holds a list of people in its variant, not a string. Its text is left
        // alone here, as converting the list would not give a usable text.
        if (field->value.typeId() == QMetaType::QString)
            m_textField->setText(field->value.toString());
    } else {
        makeTextArea();
        m_textArea->setTextColor(textLabelColor());
        if (field->type == STWField::MultiLine) {
            m_textArea->setEditable(true);
            if (auto font = s->font(QStringLiteral("formField")))
                m_textArea->setFont(*font);
            m_textArea->setText(field->value.toString());
        } else {
            m_textArea->setEditable(false);
            if (!m_itemImageView) {
                m_itemImageView = std::make_shared<ui::ImageView>(ui::Rect());
                // Filling keeps the picture's proportions and can make it larger than its frame,
                // so the view has to clip what sticks out.
                m_itemImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
                m_itemImageView->setClipsToBounds(true);
                m_itemImageView->layer().setBorderWidth(roundToScreenPixel(0.5));
                m_itemImageView->layer().setBorderColor(MGNColor::gray(83));
                contentView()->setClipsToBounds(true);
                contentView()->addSubview(m_itemImageView);
            }
            m_textArea->setFont(s->titleFont());
            m_textArea->setBackgroundColor(cellColor);
            m_textArea->setText(field->item ? field->item->title() : QString());
            detailTextLabel()->setText(field->item ? field->item->url().host() : QString());
            // The row's height depends on the title just set, so it is measured again shortly
            // after this call has returned. The weak pointer lets the cell be destroyed in the
            // meantime.
            std::weak_ptr<STWFormFieldCell> weak = sharedAs<STWFormFieldCell>();
            performAfter(0.01, [weak] {
                if (auto self = weak.lock())
                    self->reloadHeight();
            });
        }
    }
    // This also overrides the cell colour given to the labels and text area above. The quote line
    // is left out because it consists of nothing but its background colour and would vanish.
    for (const auto& sub : contentView()->subviews())
        if (sub != m_quoteLine)
            sub->setBackgroundColor(ui::Color::clear());
    setNeedsLayout();
}

QVariant STWFormFieldCell::value() const
{
    const int type = m_fieldInfo ? m_fieldInfo->type : STWField::SingleLine;
    if ((type == STWField::MultiLine || type == STWField::ItemRow) && m_textArea)
        return m_textArea->text();
    // Without a text field the answer is an invalid variant, which differs from the empty string
    // of an empty field.
    return m_textField ? QVariant(m_textField->text()) : QVariant();
}

// Writes to the views only; the field's own value is brought up to date by reloadHeight. A value
// that is not a string, such as a list of people, leaves the one-line field unchanged.
void STWFormFieldCell::setValue(const QVariant& value)
{
    const int type = m_fieldInfo ? m_fieldInfo->type : STWField::SingleLine;
    if ((type == STWField::MultiLine || type == STWField::ItemRow) && m_textArea)
        m_textArea->setText(value.toString());
    if (m_textField && value.typeId() == QMetaType::QString)
        m_textField->setText(value.toString());
}

void STWFormFieldCell::setItem(const ItemPtr& item)
{
    m_item = item;
    // Done here and not left to updateImageIfNecessary, which returns early for an item without an
    // image and would leave the former item's picture in place. An item with the same src keeps
    // its picture.
    dropImageUnlessFor(item ? item->thumbImageDictionary().value(QStringLiteral("src")).toString() : QString());
    updateImageIfNecessary();
}

void STWFormFieldCell::setFrame(const ui::Rect& frame)
{
    STWTableViewCell::setFrame(frame);
    setNeedsLayout();
    // The row's height is part of the image request, so a new height can call for another sized
    // file.
    updateImageIfNecessary();
}

void STWFormFieldCell::didMoveToSuperview()
{
    STWTableViewCell::didMoveToSuperview();
    setNeedsLayout();
    // No request is made while the cell has no superview, so entering one is the moment to try
    // again.
    updateImageIfNecessary();
}

void STWFormFieldCell::dropImageUnlessFor(const QString& key)
{
    if (key == m_imageKey)
        return;
    // With the key replaced and the path cleared, a late answer for the former image fails the
    // comparison in imageInfoFetched.
    m_imageKey = key;
    m_imageSizedPath.clear();
    m_itemImage.reset();
    if (m_itemImageView) {
        m_itemImageView->setImage(nullptr);
        m_itemImageView->setHidden(true);
    }
}

// Needs an item row inside a superview, an item with an image and a height above 0. Otherwise it
// returns without touching the present picture, and a later setItem, setFrame or
// didMoveToSuperview tries again.
void STWFormFieldCell::updateImageIfNecessary()
{
    if (!m_fieldInfo || m_fieldInfo->type != STWField::ItemRow || !superview() || !m_item || !m_item->hasImage())
        return;
    const QVariantMap description = m_item->thumbImageDictionary();
    const QString src = description.value(QStringLiteral("src")).toString();
    const double height = frame().height();
    if (src.isEmpty() || height <= 0)
        return;
    dropImageUnlessFor(src);
    QVariantMap asked = description;
    asked.insert(QStringLiteral("width"), 0);
    asked.insert(QStringLiteral("height"), height);
    asked.insert(QStringLiteral("allowUpScale"), 0);
    asked.insert(QStringLiteral("tryToFetchFromSource"), 1);
    // The src doubles as the notification key, which is what imageInfoFetched compares with
    // m_imageKey.
    asked.insert(QStringLiteral("notificationKey"), src);
    const auto request = ImageRequest::requestWithDictionary(asked);
    if (!request)
        return;
    // The picture already shown at this height needs no new request.
    if (m_itemImage && request->assetSizedPath() == m_imageSizedPath)
        return;
    // Stored before the request is handed over, so that an answer is recognised however soon it
    // comes.
    m_imageSizedPath = request->assetSizedPath();
    ImageCache::mainCache()->makeImageRequest(request);
}

void STWFormFieldCell::imageInfoFetched(const Notification& notification)
{
    // Only the answer to this row's own request: its image's key and the sized file it asked for (an answer for
    // another row, or for this row's former item, changes nothing).
    const QVariant value = notification.userInfo.value(QStringLiteral("request"));
    if (!value.canConvert<ImageRequestPtr>())
        return;
    const ImageRequestPtr request = value.value<ImageRequestPtr>();
    if (!request || m_imageKey.isEmpty() || request->notificationKey() != m_imageKey
        || request->assetSizedPath() != m_imageSizedPath)
        return;
    // The notification may carry the picture itself; if not, it is read from the sized file. If
    // that fails too, the row keeps what it shows.
    const QImage given = notification.userInfo.value(QStringLiteral("image")).value<QImage>();
    const ui::ImagePtr picture = !given.isNull() ? std::make_shared<ui::Image>(given, given.devicePixelRatio())
                                                 : ui::Image::fromFile(request->assetSizedPath(), ui::Screen::main().scale());
    if (!picture)
        return;
    // After a change of height alone, the picture of the former size stays until this line
    // replaces it. The layout asked for below then makes the image view visible.
    m_itemImage = picture;
    if (m_itemImageView) {
        m_itemImageView->setImage(picture);
        setNeedsLayout();
    }
}

// The superview tests keep a second text from adding the views twice, and an empty text takes both
// out. The row is laid out again but not measured, so a change of height reaches the composer
// through reloadHeight.
void STWFormFieldCell::setQuotedText(const QString& text)
{
    m_quotedText = text;
    if (!text.isEmpty()) {
        m_quoteLabel->setFont(ProximaNova::proximaNovaItalicFontWithSize(14));
        m_quoteLabel->setTextColor(MGNColor::r(119, 119, 119, 1.0));
        m_quoteLabel->setText(text);
        if (!m_quoteLabel->superview())
            contentView()->addSubview(m_quoteLabel);
        if (!m_quoteLine->superview())
            contentView()->addSubview(m_quoteLine);
    } else {
        m_quoteLabel->removeFromSuperview();
        m_quoteLine->removeFromSuperview();
    }
    setNeedsLayout();
}

double STWFormFieldCell::quoteTextHeight() const
{
    if (m_quotedText.isEmpty() || !m_quoteLabel)
        return 0;
    // Must equal the label's width in layoutSubviews, or the lines would wrap differently from
    // what was measured. Content 320 wide gives 320 - 37 = 283; a cell not yet sized gives 0
    // instead of a negative width.
    const double width = std::max(0.0, contentView()->bounds().width() - (kQuoteLeft + kQuoteRight));
    return m_quoteLabel->sizeThatFits(ui::Size(width, 100000)).height;
}

double STWFormFieldCell::rowHeight()
{
    const int type = m_fieldInfo ? m_fieldInfo->type : STWField::SingleLine;
    if (type == STWField::ItemRow) {
        // The text area's content height depends on its width, which layoutSubviews sets, so a
        // pending layout has to run first.
        layoutIfNeeded();
        // The 27 makes room for the host below the title. A title area 40 high gives 67: the area
        // starts at 4, and the host, 20 high and overlapping it by 8, ends at 56.
        double height = (m_textArea ? m_textArea->contentHeight() : 0) + 27;
        if (!m_quotedText.isEmpty()) {
            // A quote adds its own height and a gap of 16. With a quote 34 high, the 67 above
            // becomes 67 + 34 + 16 = 117.
            const double t = quoteTextHeight();
            height += t > 0 ? t + 16 : t;
        }
        return height;
    }
    if (type == STWField::MultiLine)
        return 165;
    return 44;
}

// Calls from within layoutSubviews are dropped: measuring can lead to rowHeight, which lays out
// the item row, and the two would keep calling each other.
void STWFormFieldCell::reloadHeight()
{
    if (m_layingOut)
        return;
    // Recipients are left out because their value is a list of people, which the field's plain
    // text would overwrite. This comes before the composer test, so the value is kept current
    // without a composer too.
    if (m_fieldInfo && m_fieldInfo->type != STWField::Recipients)
        m_fieldInfo->value = value();
    auto composer = mailComposer();
    if (!composer)
        return;
    composer->reloadHeightForRowAtIndexPath(composer->indexPathForCell(this));
}

bool STWFormFieldCell::resignFirstResponder()
{
    if (m_textField && m_textField->isFirstResponder())
        return m_textField->resignFirstResponder();
    if (m_textArea && m_textArea->isFirstResponder())
        return m_textArea->resignFirstResponder();
    // Neither view has the focus, so there is nothing to give up and the request counts as met.
    return true;
}

void STWFormFieldCell::setSelected(bool selected, bool)
{
    // The row never shows a selection: choosing it means editing it.
    if (!selected || !m_fieldInfo)
        return;
    // The item row is read-only and gets the focus in neither case; the one-line types go to the
    // text field.
    if (m_fieldInfo->type == STWField::MultiLine && m_textArea)
        m_textArea->becomeFirstResponder();
    else if (m_fieldInfo->type != STWField::ItemRow && m_textField)
        m_textField->becomeFirstResponder();
}

void STWFormFieldCell::layoutSubviews()
{
    // Blocks reloadHeight until the flag is cleared on the last line. A return added in between
    // would leave it set, and edits would stop reaching the field and the composer.
    m_layingOut = true;
    STWTableViewCell::layoutSubviews();
    const int type = m_fieldInfo ? m_fieldInfo->type : STWField::SingleLine;
    const ui::Rect content = contentView()->bounds();
    auto label = textLabel();
    auto detail = detailTextLabel();
    // The item row has no label: its title is in the text area and its host in the detail label.
    // The other types use the label and hide the detail.
    if (type == STWField::ItemRow) {
        label->setHidden(true);
        detail->setHidden(false);
    } else {
        const double width = label->text().isEmpty() ? 0.0 : label->font().widthOfText(label->text()) + 1;
        label->setFrame(ui::Rect(8, 11, width, label->font().lineHeight()));
        label->setHidden(false);
        detail->setHidden(true);
    }
    if (m_textField) {
        if (type == STWField::SingleLine || type == STWField::Recipients) {
            // The field takes what the label leaves. A label text 40 wide gives a label from 8 to
            // 49, so the field starts at 56 and, in content 320 wide, gets 320 - 56 - 8 = 256.
            const double x = label->frame().maxX() + 7;
            m_textField->setFrame(ui::Rect(x, 12, std::max(0.0, content.width() - x - 8), std::max(0.0, content.height() - 11)));
            m_textField->setHidden(false);
        } else {
            m_textField->setHidden(true);
        }
    }
    if (m_textArea) {
        if (type == STWField::MultiLine) {
            // The area starts under the label and stops 11 above the bottom. With a line height of
            // 18 the label ends at 29, which leaves 165 - 29 - 11 = 125 in a row of 165.
            m_textArea->setFrame(ui::Rect(0, label->frame().maxY(), content.width(),
                                          std::max(0.0, bounds().height() - label->frame().maxY() - 11)));
            m_textArea->setHidden(false);
        } else if (type == STWField::ItemRow) {
            const bool image = m_item && m_item->hasImage();
            // `m` is where the text column ends and the picture starts. With content 320 wide and
            // two pixels to the point it is 320 - 76.5 - 10 = 233.5, and the text gets 230;
            // without an image the text gets 316.
            const double m = image ? content.maxX() - roundToScreenPixel(76.5) - 10 : content.width();
            const double width = std::round(m - 4);
            // The first frame fixes the width so that the text wraps; only then does contentHeight
            // give the height for the second frame.
            m_textArea->setFrame(ui::Rect(1, 4, width, content.height()));
            m_textArea->setFrame(ui::Rect(1, 4, width, m_textArea->contentHeight()));
            m_textArea->setHidden(false);
            if (m_itemImageView) {
                // The picture reaches down beside the host: with a title area 40 high it is 48
                // high. It stays hidden until there is an image to show.
                m_itemImageView->setFrame(ui::Rect(m, 10 - roundToScreenPixel(0.5), 77, m_textArea->frame().height() + 8));
                if (m_itemImageView->image() != m_itemImage)
                    m_itemImageView->setImage(m_itemImage);
                m_itemImageView->setHidden(!m_itemImage);
            }
            detail->setFrame(ui::Rect(8, m_textArea->frame().maxY() - 8, m_textArea->frame().width() - 7, 20));
        } else {
            m_textArea->setHidden(true);
        }
    }
    // The quote: the bottom slice of the content, t high, beside a thin line.
    const double t = quoteTextHeight();
    // Content 117 high with a quote of 34 gives an area from 2 to 103 and a slice from 69 to 103.
    // The label then starts at 71 and ends at 105, clear of the host above it.
    const ui::Rect area(content.minX(), content.minY() + 2, content.width(), std::max(0.0, content.height() - 16));
    const ui::Rect slice(area.minX(), area.maxY() - t, area.width(), t);
    const double height = std::max(t, slice.height() - 2);
    m_quoteLabel->setFrame(ui::Rect(slice.minX() + kQuoteLeft, slice.minY() + kQuoteTop,
                                    std::max(0.0, slice.width() - (kQuoteLeft + kQuoteRight)), height));
    m_quoteLine->setFrame(ui::Rect(roundToScreenPixel(9.5), slice.minY() + kQuoteTop, roundToScreenPixel(1.5), height));
    m_quoteLine->setHidden(m_quotedText.isEmpty());
    m_layingOut = false;
}

bool STWFormFieldCell::textFieldShouldReturn(ui::TextField*)
{
    // Each section of the composer holds one row: there is no next row to move to.
    return true;
}

bool STWFormFieldCell::shouldChangeTextInRange(ui::TextView*, ui::TextRange, const QString& replacement)
{
    // Refuses a lone line break outside the multi-line type; the comment row overrides this and
    // accepts any change.
    if (replacement == QStringLiteral("\n") && m_fieldInfo && m_fieldInfo->type != STWField::MultiLine)
        return false;
    return true;
}

void STWFormFieldCell::textViewDidChange(ui::TextView*)
{
    reloadHeight();
}

// ---- the comment row ----

void STWCommentQuoteFormFieldCell::setFieldInfo(const STWFieldPtr& field)
{
    // Must come first: it makes the text area and sets the label's font and colours, which the
    // lines below replace.
    STWFormFieldCell::setFieldInfo(field);
    if (auto area = textArea()) {
        area->setReturnKeyType(ui::ReturnKeyType::Default);
        // Typed text starts where the "Comment:" placeholder does (the label sits at x = 7).
        ui::EdgeInsets inset = area->textContainerInset();
        inset.left = kCommentLabelOrigin.x;
        area->setTextContainerInset(inset);
        // The area and the label share one font, so the placeholder looks like the text that takes
        // its place.
        if (auto font = styles()->font(QStringLiteral("formCommentField"))) {
            area->setFont(*font);
            textLabel()->setFont(*font);
        }
    }
    if (auto color = styles()->color(QStringLiteral("formCommentField")))
        textLabel()->setTextColor(*color);
    textLabel()->setBackgroundColor(ui::Color::clear());
    updateTextLabelVisibility();
}

void STWCommentQuoteFormFieldCell::setValue(const QVariant& value)
{
    STWFormFieldCell::setValue(value);
    // The new value may have filled or emptied the area, and the placeholder has to follow.
    updateTextLabelVisibility();
}

void STWCommentQuoteFormFieldCell::updateTextLabelVisibility()
{
    // Without a text area the label stays visible.
    textLabel()->setHidden(textArea() && !textArea()->text().isEmpty());
}

void STWCommentQuoteFormFieldCell::textViewDidChange(ui::TextView*)
{
    updateTextLabelVisibility();
    reloadHeight();
}

void STWCommentQuoteFormFieldCell::layoutSubviews()
{
    // The base puts the label at (8, 11) and shows it, so its origin and visibility have to be set
    // again after this call.
    STWFormFieldCell::layoutSubviews();
    if (auto area = textArea()) {
        // Without a quote the area fills the whole content, under the placeholder; with one it
        // keeps the frame from the base.
        if (quotedText().isEmpty())
            area->setFrame(contentView()->bounds());
        area->layer().setCornerRadius(4);
    }
    ui::Rect frame = textLabel()->frame();
    frame.origin = kCommentLabelOrigin;
    textLabel()->setFrame(frame);
    updateTextLabelVisibility();
}

// Replaces the base's fixed 165 for a text row: content 60 high gives 100, content 140 high gives
// 140.
double STWCommentQuoteFormFieldCell::rowHeight()
{
    const double content = textArea() ? textArea()->contentHeight() : 0;
    return std::max(kCommentMinimumHeight, content);
}
