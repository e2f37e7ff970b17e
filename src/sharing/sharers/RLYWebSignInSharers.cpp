#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"

void registerWebSignInSharers()
{
}
