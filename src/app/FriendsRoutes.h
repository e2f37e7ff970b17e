#pragma once
// Registers the friends' screens where other parts of the program reach them: the inbox with the page router
// ("notifications") and the share rows with the reader's share panel. The application shell calls it once at
// start-up, beside its own native screens.
class STWRouter;
void installFriendsRoutes(STWRouter& router);
