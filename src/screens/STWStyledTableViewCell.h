#pragma once
// A self-drawing cell that draws with one of four style objects, chosen by its state: selected, else
// highlighted, else dimmed, else the default. Item and notification rows derive from it and draw with
// `itemStyle`. Main thread only.
#include "screens/FastDrawingTableViewCell.h"
#include "screens/Styles.h"

class STWStyledTableViewCell : public FastDrawingTableViewCell {
public:
    explicit STWStyledTableViewCell(const QString& reuseIdentifier,
                                    ui::TableViewCellStyle style = ui::TableViewCellStyle::Default);

    template <typename T>
    static std::shared_ptr<T> create(const QString& reuseIdentifier)
    {
        auto cell = std::make_shared<T>(reuseIdentifier);
        cell->configureStyles();
        return cell;
    }

    // The shared default, selected, highlighted and dimmed styles; subclasses may choose others.
    virtual void configureStyles();
    std::shared_ptr<STWStyles> itemStyle() const;

    bool isDimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);
    std::shared_ptr<STWStyles> defaultStyle() const { return m_defaultStyle; }
    void setDefaultStyle(std::shared_ptr<STWStyles> s) { m_defaultStyle = std::move(s); }
    std::shared_ptr<STWStyles> selectedStyle() const { return m_selectedStyle; }
    void setSelectedStyle(std::shared_ptr<STWStyles> s) { m_selectedStyle = std::move(s); }
    std::shared_ptr<STWStyles> dimmedStyle() const { return m_dimmedStyle; }
    void setDimmedStyle(std::shared_ptr<STWStyles> s) { m_dimmedStyle = std::move(s); }
    std::shared_ptr<STWStyles> highlightedStyle() const { return m_highlightedStyle; }
    void setHighlightedStyle(std::shared_ptr<STWStyles> s) { m_highlightedStyle = std::move(s); }
    QString className() const override { return QStringLiteral("STWStyledTableViewCell"); }

private:
    bool m_dimmed = false;
    std::shared_ptr<STWStyles> m_defaultStyle, m_selectedStyle, m_dimmedStyle, m_highlightedStyle;
};
