#pragma once
// The attributed-text drawing of the screens together: the framesetter (STWFramesetter.h), the safe attribute
// names (STWSafe.h) and measuring and drawing with a limit on the lines (STWComptability.h). The framesetter and
// the measuring share one layout of the text (AttributedTextLayout.h). Main thread, where views draw.
#include "screens/STWComptability.h"
#include "screens/STWFramesetter.h"
#include "screens/STWSafe.h"
