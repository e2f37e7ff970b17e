#pragma once
// Main thread only, as every style.
#include "screens/STWStyles.h"
// Rows shown dimmed: half-transparent text, a plain grey background.
class STWDimmedStyles : public STWStyles {
public:
    static QString styleClassName() { return QStringLiteral("STWDimmedStyles"); }
    double textOpacity() const override { return 0.5; }

protected:
    std::optional<ui::Color> colorOperation(const QString& name) const override;
};
