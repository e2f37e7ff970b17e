#pragma once
// The services whose login form is checked with the service (the bookmark services with HTTP Basic
// authorization, Delicious, Pinboard and Kippt, and Google Reader's notes): `registerBookmarkSharers` makes them
// known by name, for the menus and the offline replay.
void registerBookmarkSharers();
