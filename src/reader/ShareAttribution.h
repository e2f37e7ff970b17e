#pragma once
// The friends'-shares header: one row per share of the item, newest first, with the sender, the comment and the
// quote; a pending share offers "Add to List" and "Ignore".
//
// Accepting commits "share_added", marks the share accepted, puts an item that is present only because of the
// share into the list, starts a sync and tells the list page ("notificationsChanged"). Ignoring commits
// "share_ignored", removes the share, tells the list page, and leaves the item when no pending share is left.
// Main thread only.
#include "reader/ReaderAttribution.h"

#include "platform/ui/Button.h"

#include <functional>

#include <vector>

class STWShare;
class STWShareAttribution;

// One share's row. The rows are made by the program's friends screens, which register how at start-up (the
// reader does not know them); without a registered row class the panel shows no rows.
class STWShareAttributionRow : public ui::View {
public:
    struct RowClass {
        std::function<std::shared_ptr<STWShareAttributionRow>()> make;
        // The row's height for a share at a width, condensed (the name line only) or not.
        std::function<double(const std::shared_ptr<STWShare>& share, double width, bool condensed)> heightForShare;
    };
    static void registerRowClass(RowClass rowClass);
    static bool hasRowClass();
    static std::shared_ptr<STWShareAttributionRow> makeRow();
    static double heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed);

    STWShareAttributionRow() : ui::View(ui::Rect()) {}
    virtual void setShare(std::shared_ptr<STWShare> share) { m_share = std::move(share); }
    std::shared_ptr<STWShare> share() const { return m_share; }
    virtual void setAttribution(STWShareAttribution* attribution) { m_attribution = attribution; }
    STWShareAttribution* attribution() const { return m_attribution; }
    // The Add to List and Ignore controls (null when the row has none).
    virtual ui::ViewPtr acceptButtonView() const { return nullptr; }
    virtual ui::ViewPtr ignoreButtonView() const { return nullptr; }
    QString className() const override { return QStringLiteral("STWShareAttributionRow"); }

protected:
    std::shared_ptr<STWShare> m_share;
    STWShareAttribution* m_attribution = nullptr;
};

class STWShareAttribution : public STWReaderAttribution {
public:
    explicit STWShareAttribution(const ui::Rect& frame = ui::Rect());

    void setItem(const ItemPtr& item);
    ItemPtr item() const { return m_item; }
    void clear() override;
    void setStyle(int style) override;
    double heightForAttribution() const override;
    void layoutSubviews() override;
    // The rows' heights follow the width: a new width while the panel shows measures them again.
    void setFrame(const ui::Rect& frame) override;
    void setOtherViewsAsHidden(bool hidden) override;

    // The rows, in the order of the item's shares, newest first.
    const std::vector<std::shared_ptr<STWShareAttributionRow>>& rows() const { return m_rows; }
    void reloadCell(STWShareAttributionRow* cell);
    void didAcceptFromCell(STWShareAttributionRow* cell);
    void didIgnoreFromCell(STWShareAttributionRow* cell);
    QString className() const override { return QStringLiteral("STWShareAttribution"); }

private:
    void reloadRows();
    QVariantMap shareActionData(const std::shared_ptr<STWShare>& share, qint64* uniqueId, qint64* itemId) const;

    ItemPtr m_item;
    std::vector<std::shared_ptr<STWShareAttributionRow>> m_rows;
};
