#pragma once
// A row of the send-to-friend composer's form, edited by its field's type: a label and a one-line field (0 and
// the recipients, 1), a text area that grows with its text (2), or the read-only item row with the item's title,
// host and thumbnail (3); any row can show a quoted text under its content beside a thin line. The row keeps its
// field's value current and asks the composer to measure it again when its height may have changed. The comment
// row (`STWCommentQuoteFormFieldCell`) shows its label inside the text area as a placeholder. Main thread only.
#include "friends/STWField.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "screens/STWTableViewCell.h"

#include <memory>

class STWMailComposeViewController;

class STWFormFieldCell : public STWTableViewCell,
                         public ui::TextFieldDelegate,
                         public ui::TextViewDelegate {
public:
    explicit STWFormFieldCell(const QString& reuseIdentifier);
    ~STWFormFieldCell() override;

    void setup() override;

    STWFieldPtr fieldInfo() const { return m_fieldInfo; }
    virtual void setFieldInfo(const STWFieldPtr& field);
    // The text area's text for the text and item rows, else the one-line field's.
    virtual QVariant value() const;
    virtual void setValue(const QVariant& value);
    ItemPtr item() const { return m_item; }
    void setItem(const ItemPtr& item);
    QString quotedText() const { return m_quotedText; }
    void setQuotedText(const QString& text);

    std::shared_ptr<STWMailComposeViewController> mailComposer() const { return m_composer.lock(); }
    void setMailComposer(const std::shared_ptr<STWMailComposeViewController>& composer) { m_composer = composer; }

    std::shared_ptr<ui::TextField> textField() const { return m_textField; }
    std::shared_ptr<ui::TextView> textArea() const { return m_textArea; }
    std::shared_ptr<ui::ImageView> itemImageView() const { return m_itemImageView; }
    // The item's thumbnail once the thumbnail service answered this row's own request; null before.
    ui::ImagePtr itemImage() const { return m_itemImage; }
    std::shared_ptr<ui::Label> quoteLabel() const { return m_quoteLabel; }
    ui::ViewPtr quoteLine() const { return m_quoteLine; }

    double rowHeight() override;
    // The field's value follows the row; the composer measures the row again.
    void reloadHeight();
    bool resignFirstResponder() override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool, bool) override {}
    void layoutSubviews() override;
    void setFrame(const ui::Rect& frame) override;
    void didMoveToSuperview() override;
    QString className() const override { return QStringLiteral("STWFormFieldCell"); }

    // Editing.
    bool textFieldShouldReturn(ui::TextField*) override;
    bool shouldChangeTextInRange(ui::TextView*, ui::TextRange range, const QString& replacement) override;
    void textViewDidChange(ui::TextView*) override;

protected:
    // The height the quote needs at the content's width less 37; 0 without a quote.
    double quoteTextHeight() const;
    bool isLayingOut() const { return m_layingOut; }
    void makeTextArea();

private:
    // Asks the thumbnail service for the item's main image at the row's height (item rows inside a view only).
    void updateImageIfNecessary();
    void imageInfoFetched(const Notification& notification);
    // Forgets the picture when the row now shows another image (or none).
    void dropImageUnlessFor(const QString& key);

    STWFieldPtr m_fieldInfo;
    ItemPtr m_item;
    QString m_quotedText;
    std::weak_ptr<STWMailComposeViewController> m_composer;
    std::shared_ptr<ui::TextField> m_textField;
    std::shared_ptr<ui::TextView> m_textArea;
    std::shared_ptr<ui::ImageView> m_itemImageView;
    ui::ImagePtr m_itemImage;
    QString m_imageKey;        // the "src" of the image the row shows or waits for
    QString m_imageSizedPath;  // the sized file of the row's latest request
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<ui::Label> m_quoteLabel;
    ui::ViewPtr m_quoteLine;
    bool m_layingOut = false;
};

class STWCommentQuoteFormFieldCell : public STWFormFieldCell {
public:
    using STWFormFieldCell::STWFormFieldCell;
    void setFieldInfo(const STWFieldPtr& field) override;
    void setValue(const QVariant& value) override;
    // "Comment:" shows only while the text area is empty.
    void updateTextLabelVisibility();
    bool shouldChangeTextInRange(ui::TextView*, ui::TextRange, const QString&) override { return true; }
    void textViewDidChange(ui::TextView*) override;
    void layoutSubviews() override;
    double rowHeight() override;
    QString className() const override { return QStringLiteral("STWCommentQuoteFormFieldCell"); }
};
