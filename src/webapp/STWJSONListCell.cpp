/*
 * Turns one settings row, given as a dictionary, into label texts, accessibility values and a
 * height. setup builds the description label, and setRowDictionary then stores the row and fills
 * everything from it. Layout and height read the stored dictionary again to decide whether a
 * description is shown. A select row shows the title of its stored option, so the cell must be
 * given its row again after that setting changes.
 */
#include "webapp/STWJSONListCell.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/NameHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Label.h"
#include "screens/ColorAdditions.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/Styles.h"

#include <cmath>

STWJSONListCell::STWJSONListCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Value1)
{
}

const QSet<QString>& STWJSONListCell::highlightableCellTypes()
{
    // Built once, on the first call, and then shared by reference. The walkthrough and accounturl
    // types are not in the set, so setRowDictionary turns background highlighting off for them.
    static const QSet<QString> types{QStringLiteral("page"),   QStringLiteral("jsonpage"),    QStringLiteral("action"),
                                     QStringLiteral("select"), QStringLiteral("url"),         QStringLiteral("externalurl"),
                                     QStringLiteral("email")};
    return types;
}

void STWJSONListCell::setup()
{
    // Created before the base setup runs, so an override called from there already finds it.
    // setRowDictionary, layoutSubviews and setHighlighted use the label without a null check, so
    // setup must come before them.
    m_descriptionLabel = std::make_shared<ui::Label>();
    m_descriptionLabel->setFont(ProximaNova::proximaNovaFontWithSize(14));
    m_descriptionLabel->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // Zero means no limit on the number of lines; the text wraps and layoutSubviews takes the
    // height from the fitted size.
    m_descriptionLabel->setNumberOfLines(0);
    m_descriptionLabel->setHidden(true);
    contentView()->addSubview(m_descriptionLabel);
    STWTableViewCell::setup();
    for (const auto& label : {textLabel(), detailTextLabel()})
        if (label)
            label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    setIsAccessibilityElement(true);
}

void STWJSONListCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    if (!m_descriptionLabel)
        return;
    const bool dark = isDarkTextStyle();
    m_descriptionLabel->setTextColor(dark ? MGNColor::gray(187) : MGNColor::gray(119));
    m_descriptionLabel->setHighlightedTextColor(dark ? ui::Color::black() : MGNColor::gray(119));
    m_descriptionLabel->setBackgroundColor(textLabel()->backgroundColor());
}

void STWJSONListCell::updateLabelBackgrounds()
{
    STWTableViewCell::updateLabelBackgrounds();
    if (m_descriptionLabel)
        m_descriptionLabel->setBackgroundColor(textLabel()->backgroundColor());
}

void STWJSONListCell::setRowDictionary(const QVariantMap& row)
{
    // Stored first, because isDescriptionLabelHidden below reads the member and not the argument.
    m_rowDictionary = row;
    const QString type = stringValue(row.value(QStringLiteral("type")));
    // Values from the page file are shown as text.
    textLabel()->setText(stringValue(row.value(QStringLiteral("label"))));
    const QString description = stringValue(row.value(QStringLiteral("description")));
    m_descriptionLabel->setText(description.isEmpty() ? QString() : expandTemplate(description, {}));
    m_descriptionLabel->setHidden(isDescriptionLabelHidden());
    QString detail;
    // The stored value is the key into options: with "2" stored and options {"2": "Oldest first"},
    // the detail reads "Oldest first". With nothing stored, or a value that is not among the
    // options, the detail stays empty.
    if (type == QLatin1String("select")) {
        const QVariant stored = getDefault(stringValue(row.value(QStringLiteral("prefKey"))));
        const QString storedText = stored.isValid() && !isNullValue(stored) ? stringValue(stored) : QString();
        const QVariantMap options = row.value(QStringLiteral("options")).toMap();
        if (!storedText.isNull() && options.contains(storedText))
            detail = stringValue(options.value(storedText));
    } else {
        const QString text = stringValue(row.value(QStringLiteral("detail")));
        detail = text.isEmpty() ? QString() : expandTemplate(text, {});
    }
    if (auto label = detailTextLabel())
        label->setText(detail);
    if (auto background = cellBackgroundView())
        background->setCanHighlight(highlightableCellTypes().contains(type));

    setAccessibilityLabel(textLabel()->text());
    setAccessibilityValue(detail);
    setAccessibilityHint(m_descriptionLabel->text());
    // Matches url, externalurl and accounturl, and also a row without a type. A link gets 1 | 2 =
    // 3 as its traits, another row gets 1.
    const bool link = type.isEmpty() || type.contains(QLatin1String("url"));
    setAccessibilityTraits(kAccessibilityTraitButton | (link ? kAccessibilityTraitLink : 0));
    setNeedsLayout();
}

bool STWJSONListCell::isDescriptionLabelHidden() const
{
    return stringValue(m_rowDictionary.value(QStringLiteral("description"))).isEmpty();
}

void STWJSONListCell::prepareForReuse()
{
    STWTableViewCell::prepareForReuse();
    // An empty row clears the texts, the accessibility values and the highlight permission, so
    // nothing of the previous row shows through.
    setRowDictionary({});
}

void STWJSONListCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    // The labels sit at the top of the row, one line tall, whatever the row's height.
    auto placeAtTop = [](const std::shared_ptr<ui::Label>& label, double y) {
        if (!label)
            return;
        ui::Rect frame = label->frame();
        frame.origin.y = y;
        // Rounded up with one unit to spare, so a line height of 16.4 gives 18. The x position and
        // width from the base layout are kept.
        frame.size.height = std::ceil(label->font().lineHeight()) + 1;
        label->setFrame(frame);
    };
    placeAtTop(textLabel(), 13);
    placeAtTop(detailTextLabel(), 12);
    m_descriptionLabel->setHidden(isDescriptionLabelHidden());
    if (m_descriptionLabel->isHidden())
        return;
    // Leaves 10 on both sides, so a content width of 320 gives 300. The lower bound keeps a cell
    // that has no size yet from getting a negative width.
    const double width = std::max(0.0, contentView()->bounds().size.width - 20);
    const ui::Size fitted = m_descriptionLabel->sizeThatFits(ui::Size(width, 200));
    m_descriptionLabel->setFrame(ui::Rect(10, 44, width, std::ceil(fitted.height)));
}

void STWJSONListCell::setSelected(bool selected, bool animated)
{
    STWTableViewCell::setSelected(selected, animated);
    if (auto background = cellBackgroundView())
        background->setHighlighted(selected);
    if (auto caret = accessoryView())
        caret->setAlpha(selected ? 1.0 : 0.667);
}

void STWJSONListCell::setHighlighted(bool highlighted, bool animated)
{
    STWTableViewCell::setHighlighted(highlighted, animated);
    m_descriptionLabel->setHighlighted(highlighted);
}

double STWJSONListCell::rowHeight()
{
    if (isDescriptionLabelHidden())
        return 44;
    // The height is read from the description's frame, so that frame must be current. The direct
    // call to layoutSubviews places the label even when no layout was pending. A description 34
    // high gives 34 + 44 + 10 = 88.
    layoutIfNeeded();
    layoutSubviews();
    return m_descriptionLabel->frame().size.height + 44 + 10;
}
