#pragma once
// Main thread only, as every style.
#include "screens/STWStyles.h"

// Rows that are selected: the plain styles under a class name of their own.
class STWSelectedStyles : public STWStyles {
public:
    static QString styleClassName() { return QStringLiteral("STWSelectedStyles"); }
};
