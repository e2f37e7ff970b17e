#pragma once
// Registers with the page router how the in-app browser is made for web addresses (the Done title from the
// page options), the subscription sites screen and the developers page. The application shell calls it once at start-up, beside its own native screens.
class STWRouter;

void installBrowserRoutes(STWRouter& router);
