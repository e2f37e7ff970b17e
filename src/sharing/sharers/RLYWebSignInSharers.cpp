#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYAppDotNet.h"
#include "sharing/sharers/RLYWordPressDotCom.h"

void registerWebSignInSharers()
{
    RLYSharer::registerClass<RLYAppDotNet>(QStringLiteral("RLYAppDotNet"));
    RLYSharer::registerClass<RLYWordPressDotCom>(QStringLiteral("RLYWordPressDotCom"));
}
