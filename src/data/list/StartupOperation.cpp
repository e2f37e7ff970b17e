/*
 * Queues one unfiltered UPDATE when the folder was just created; succeeds either way.
 */
#include "data/list/StartupOperation.h"

#include "data/list/ListServices.h"

bool StartupOperation::operation()
{
    if (ListServices::shared()->offlinePathHadToBeCreated() == 1)
        addQuery("UPDATE items SET offline_web = 0, offline_text = 0");
    return true;
}
