#pragma once
// The services whose sign-in is their own page in the application (OAuth 1.0 and 2.0: Twitter, App.net, Tumblr, Evernote,
// WordPress.com, Buffer): `registerWebSignInSharers` makes them known by name, for the menus and the offline replay.
void registerWebSignInSharers();
