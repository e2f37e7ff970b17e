#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYTwitter.h"

void registerWebSignInSharers()
{
    registerTwitterSharer();
}
