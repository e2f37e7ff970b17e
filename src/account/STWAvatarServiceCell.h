#pragma once
// The picker's row of one avatar source: the source's icon (its picture once loaded) in a square at the left
// behind a hairline, its name, and a spinner while it loads (the caret otherwise). It follows the source's
// "loadingState"; the row never shows a selection. Main thread only.
#include "account/STWAvatarService.h"
#include "platform/ui/ImageView.h"
#include "screens/STWTableViewCell.h"

#include <memory>

class STWAvatarServiceCell : public STWTableViewCell {
public:
    explicit STWAvatarServiceCell(const QString& reuseIdentifier);
    ~STWAvatarServiceCell() override;

    void setup() override;
    double rowHeight() override { return 43; }

    std::shared_ptr<STWAvatarService> service() const { return m_service; }
    // Moves the observation to `service` (none ends it) and shows its state.
    void setService(const std::shared_ptr<STWAvatarService>& service);
    void loadingStateChanged();

    std::shared_ptr<ui::ImageView> serviceImageView() const { return m_imageView; }
    ui::ViewPtr strokeView() const { return m_strokeView; }
    ui::ViewPtr originalAccessoryView() const { return m_originalAccessoryView; }

    void layoutSubviews() override;
    using STWTableViewCell::setHighlighted;
    using STWTableViewCell::setSelected;
    // A row that never shows it is selected or touched.
    void setSelected(bool, bool) override {}
    void setHighlighted(bool, bool) override {}
    QString className() const override { return QStringLiteral("STWAvatarServiceCell"); }

private:
    std::shared_ptr<ui::ImageView> m_imageView;
    ui::ViewPtr m_strokeView;
    ui::ViewPtr m_originalAccessoryView;
    std::shared_ptr<STWAvatarService> m_service;
    rt::Observation m_observation;
};
