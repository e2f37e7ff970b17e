#pragma once
// The bookmark services with HTTP Basic authorization (Delicious, Pinboard, Kippt): `registerBookmarkSharers`
// makes them known by name, for the menus and the offline replay.
void registerBookmarkSharers();
