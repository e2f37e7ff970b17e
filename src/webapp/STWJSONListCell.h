#pragma once
// The cell of a settings row (every row type but "switch"): the title at the left, the detail at the right
// (for a "select" row the title of the stored option), an optional description in smaller text under the
// title, and the caret. Its height follows the description. Only the row types in `highlightableCellTypes`
// show the pressed state.
#include "screens/STWTableViewCell.h"

#include <QSet>
#include <QVariantMap>

#include <memory>

class STWJSONListViewController;

class STWJSONListCell : public STWTableViewCell {
public:
    explicit STWJSONListCell(const QString& reuseIdentifier);

    static const QSet<QString>& highlightableCellTypes();

    void setup() override;
    void updateStyle() override;
    void updateLabelBackgrounds() override;

    const QVariantMap& rowDictionary() const { return m_rowDictionary; }
    // Keeps the row and fills the labels; an empty row empties them.
    virtual void setRowDictionary(const QVariantMap& row);
    std::shared_ptr<STWJSONListViewController> JSONListView() const { return m_JSONListView.lock(); }
    void setJSONListView(const std::shared_ptr<STWJSONListViewController>& screen) { m_JSONListView = screen; }
    std::shared_ptr<ui::Label> descriptionLabel() const { return m_descriptionLabel; }
    bool isDescriptionLabelHidden() const;

    void prepareForReuse() override;
    void layoutSubviews() override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    // 44 without a description; else the description's height plus 54.
    double rowHeight() override;

    // Accessibility traits of the cell (one element: label title, value detail, hint description).
    static constexpr unsigned kAccessibilityTraitButton = 1;
    static constexpr unsigned kAccessibilityTraitLink = 2;

    QString className() const override { return QStringLiteral("STWJSONListCell"); }

private:
    QVariantMap m_rowDictionary;
    std::weak_ptr<STWJSONListViewController> m_JSONListView;
    std::shared_ptr<ui::Label> m_descriptionLabel;
};
