#pragma once
// The friends'-shares header: one row per share of the item, newest first, with the sender, the comment and the
// quote; a pending share offers "Add to List" and "Ignore".
//
// Accepting commits "share_added", marks the share accepted, puts an item that is present only because of the
// share into the list, starts a sync and tells the list page ("notificationsChanged"). Ignoring commits
// "share_ignored", removes the share, tells the list page, and leaves the item when no pending share is left.
#include "reader/ReaderAttribution.h"

#include "platform/ui/Button.h"

#include <vector>

class STWShare;
class STWShareAttribution;

// One share's row.
class STWShareAttributionCell : public ui::View {
public:
    STWShareAttributionCell();
    static double heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed);

    void setShare(std::shared_ptr<STWShare> share);
    std::shared_ptr<STWShare> share() const { return m_share; }
    void setAttribution(STWShareAttribution* attribution) { m_attribution = attribution; }
    std::shared_ptr<ui::Button> acceptButton() const { return m_accept; }
    std::shared_ptr<ui::Button> ignoreButton() const { return m_ignore; }

    void layoutSubviews() override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWShareAttributionCell"); }

private:
    std::shared_ptr<STWShare> m_share;
    STWShareAttribution* m_attribution = nullptr;
    std::shared_ptr<ui::Button> m_accept, m_ignore;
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
    void setOtherViewsAsHidden(bool hidden) override;

    // The rows, in the order of the item's shares, newest first.
    const std::vector<std::shared_ptr<STWShareAttributionCell>>& rows() const { return m_rows; }
    void reloadCell(STWShareAttributionCell* cell);
    void didAcceptFromCell(STWShareAttributionCell* cell);
    void didIgnoreFromCell(STWShareAttributionCell* cell);
    QString className() const override { return QStringLiteral("STWShareAttribution"); }

private:
    void reloadRows();
    QVariantMap shareActionData(const std::shared_ptr<STWShare>& share, qint64* uniqueId, qint64* itemId) const;

    ItemPtr m_item;
    std::vector<std::shared_ptr<STWShareAttributionCell>> m_rows;
};
