#pragma once
// Main thread only, as every style.
#include "screens/STWStyles.h"

// A style that also carries a toolbar style number.
class STWToolbarStyles : public STWStyles {
public:
    static QString styleClassName() { return QStringLiteral("STWToolbarStyles"); }
    int toolbarStyle() const { return m_toolbarStyle; }
    void setToolbarStyle(int s) { m_toolbarStyle = s; }

private:
    int m_toolbarStyle = 0;
};
