/*
 * Ties four sharer classes to their names in the sharer registry; a lookup by one of these names
 * depends on this call having run before it.
 */
#include "sharing/sharers/RLYBookmarkSharers.h"

#include "sharing/sharers/RLYDelicious.h"
#include "sharing/sharers/RLYGoogleReader.h"
#include "sharing/sharers/RLYKippt.h"
#include "sharing/sharers/RLYPinboard.h"

void registerBookmarkSharers()
{
    RLYSharer::registerClass<RLYDelicious>(QStringLiteral("RLYDelicious"));
    RLYSharer::registerClass<RLYPinboard>(QStringLiteral("RLYPinboard"));
    RLYSharer::registerClass<RLYKippt>(QStringLiteral("RLYKippt"));
    RLYSharer::registerClass<RLYGoogleReader>(QStringLiteral("RLYGoogleReader"));
}
