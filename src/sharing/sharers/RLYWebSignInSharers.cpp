/*
 * Ties each sharer class listed here to a string equal to its class name, so that it can be found
 * by that name at run time.
 */
#include "sharing/sharers/RLYWebSignInSharers.h"

#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYAppDotNet.h"
#include "sharing/sharers/RLYFacebook.h"
#include "sharing/sharers/RLYBuffer.h"
#include "sharing/sharers/RLYEvernote.h"
#include "sharing/sharers/RLYTumblrV2.h"
#include "sharing/sharers/RLYTwitter.h"
#include "sharing/sharers/RLYWordPressDotCom.h"

void registerWebSignInSharers()
{
    RLYSharer::registerClass<RLYTwitter>(QStringLiteral("RLYTwitter"));
    RLYSharer::registerClass<RLYAppDotNet>(QStringLiteral("RLYAppDotNet"));
    RLYSharer::registerClass<RLYTumblrV2>(QStringLiteral("RLYTumblrV2"));
    RLYSharer::registerClass<RLYWordPressDotCom>(QStringLiteral("RLYWordPressDotCom"));
    RLYSharer::registerClass<RLYFacebook>(QStringLiteral("RLYFacebook"));
    RLYSharer::registerClass<RLYBuffer>(QStringLiteral("RLYBuffer"));
    // Both Evernote classes are registered, each under its own name; the compiler does not check
    // that a string matches its class, so a rename must change both.
    RLYSharer::registerClass<MGNEvernote>(QStringLiteral("MGNEvernote"));
    RLYSharer::registerClass<RLYEvernote>(QStringLiteral("RLYEvernote"));
}
