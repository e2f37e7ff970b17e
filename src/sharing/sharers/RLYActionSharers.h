#pragma once
// The sharers that act on the device or on the product's own server: copy the link, mail, open in the
// browser, report an article. `registerActionSharers` makes them known by name (menus, the picker and the
// offline replay make sharers by name) and lets the reader's report page link start the report. Main thread,
// once at launch (a second call changes nothing).
void registerActionSharers();
