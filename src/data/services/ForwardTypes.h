#pragma once
// Types of the screen and application subsystems that the data layer only passes around. They are declared
// here and defined by their own subsystems; until those exist the headless services answer null for them.
class VorodIvevor;             // the application's main window
class MGNNavigationController; // the root navigation controller
class ViewController;          // any screen controller (the UI kit's)
class MGNStatusBar;            // the custom status bar
class MGNErrorPage;            // the shared error page
class MGNSessionID;            // the application's session id
class MGNTextStylesView;       // the reader's text-style panel
class STWStatusBarDelegate;    // a progress source of the custom status bar
class STWAuthorizationController; // the screen that approves another application's access request
