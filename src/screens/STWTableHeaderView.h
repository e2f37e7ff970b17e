#pragma once
// The section header of the native tables: the title in capitals on the theme's header band. Main thread only.
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class STWTableHeaderView : public ui::View {
public:
    explicit STWTableHeaderView(const ui::Rect& frame);
    ~STWTableHeaderView() override;
    // Made, themed and observing the theme.
    static std::shared_ptr<STWTableHeaderView> create(const ui::Rect& frame);

    void updateStyle();
    // Shown in upper case.
    void setTitle(const QString& title);
    std::shared_ptr<ui::Label> label() const { return m_label; }
    QString className() const override { return QStringLiteral("STWTableHeaderView"); }

private:
    std::shared_ptr<ui::Label> m_label;
};
