#pragma once
// Main thread only, as every style.
#include "screens/STWStyles.h"

// Rows being touched: a yellow gradient (light) or amber (dark) behind darker text.
class STWHighlightedStyles : public STWStyles {
public:
    static QString styleClassName() { return QStringLiteral("STWHighlightedStyles"); }
    std::shared_ptr<STWGradient> backgroundGradient() const override;

protected:
    std::optional<ui::Color> colorOperation(const QString& name) const override;
};
