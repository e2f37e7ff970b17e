#pragma once
// A picker: columns ("components") of rows on a wheel; the row under the selection band is the selected one.
// Dragging turns a column and it settles on the nearest row; a tap above or below the band turns it to the
// tapped row. A row chosen by the user is reported to the delegate; rows selected from code are not.
#include "platform/ui/View.h"

#include <optional>
#include <vector>

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView*) { return 1; }
    virtual int numberOfRowsInComponent(PickerView*, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<QString> titleForRow(PickerView*, int row, int component)
    {
        (void)row;
        (void)component;
        return std::nullopt;
    }
    virtual void didSelectRow(PickerView*, int row, int component)
    {
        (void)row;
        (void)component;
    }
    virtual std::optional<double> rowHeightForComponent(PickerView*, int component)
    {
        (void)component;
        return std::nullopt;
    }
};

class PickerView : public View {
public:
    explicit PickerView(const Rect& frame = Rect());

    std::shared_ptr<PickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& d);
    std::shared_ptr<PickerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& d);
    bool showsSelectionIndicator() const { return m_showsIndicator; }
    void setShowsSelectionIndicator(bool s);

    int numberOfComponents() const { return int(m_components.size()); }
    int numberOfRowsInComponent(int component) const;
    double rowHeightForComponent(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    // From code: no delegate call. -1 when the column is empty.
    void selectRow(int row, int component, bool animated);
    int selectedRowInComponent(int component) const;
    // Where a row of a column shows now (the band's row is centred vertically).
    Rect rectForRow(int row, int component) const;

    static constexpr double kDefaultRowHeight = 32;
    static constexpr double kDefaultHeight = 216;

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    Size sizeThatFits(Size size) const override;
    QString className() const override { return QStringLiteral("PickerView"); }

private:
    struct Column {
        int rows = 0;
        double rowHeight = kDefaultRowHeight;
        std::vector<QString> titles;
        int selected = -1;
        double offset = 0; // rows from the top, in points (selected * rowHeight when at rest)
    };
    void loadColumn(int component);
    int columnAt(double x) const;
    Rect columnRect(int component) const;
    void userChose(int component, int row);

    std::weak_ptr<PickerViewDataSource> m_dataSource;
    std::weak_ptr<PickerViewDelegate> m_delegate;
    std::vector<Column> m_components;
    bool m_showsIndicator = true;
    bool m_loaded = false;
    int m_touchColumn = -1;
    double m_touchStartY = 0, m_startOffset = 0;
    bool m_moved = false;
};

} // namespace ui
