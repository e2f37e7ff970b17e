#pragma once
// The screens' style classes together, for the screens that use several: the shared named colours and fonts
// (STWStyles.h), their dimmed, highlighted, selected and toolbar variants, and the "Proxima Nova" family.
// Main thread only, as every style.
#include "screens/ProximaNova.h"
#include "screens/STWDimmedStyles.h"
#include "screens/STWHighlightedStyles.h"
#include "screens/STWSelectedStyles.h"
#include "screens/STWStyles.h"
#include "screens/STWToolbarStyles.h"
