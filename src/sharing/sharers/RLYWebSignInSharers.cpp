#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYTumblrV2.h"

void registerWebSignInSharers()
{
    RLYSharer::registerClass<RLYTumblrV2>(QStringLiteral("RLYTumblrV2"));
}
