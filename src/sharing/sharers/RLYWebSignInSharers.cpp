#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYTumblrV2.h"
#include "sharing/sharers/RLYTwitter.h"

void registerWebSignInSharers()
{
    RLYSharer::registerClass<RLYTwitter>(QStringLiteral("RLYTwitter"));
    RLYSharer::registerClass<RLYTumblrV2>(QStringLiteral("RLYTumblrV2"));
}
