#pragma once
// The automation server's commands that touch and type as a person does (see `STWAutomationServer`): touches on
// screen points, labelled views, page elements and picker rows, a slow swipe, the page's menu for selected text,
// and text typed into the focused control. Main thread.
#include "app/AutomationScreen.h"

namespace automation {

// Runs `then` once no view showing animates (a sliding screen or keyboard moves its controls, a touch on a
// moving control misses it, and a screen presented while another is still being dismissed is refused) and no
// scroll view showing still glides to its rest (a touch there only stops it, as a paging container settling on
// a page), or after a few seconds: a screen that always animates is tapped as it is. Animations out of sight
// (a loading bar's pass while the bar is off, a closed screen's) are not waited for.
void whenSettled(std::function<void()> then, int turnsLeft = 200);

// A touch at "x", "y" (screen points), at the centre of the front-most view "label", or on the front page's
// element "selector" (see the protocol in STWAutomationServer.h).
void tap(const QJsonObject& request, const Reply& reply);

// A touch on the row titled "title" of the front-most picker's first column, where that row shows now (a
// picker turns to a row touched above or below its band, and chooses it).
void pick(const QJsonObject& request, const Reply& reply);

// The front page's menu for its selected text, and a touch on its item titled "title". The menu is the page's
// own, brought up as the engine brings it up: a secondary click inside the selection (the engine swallows a
// bare context-menu event and asks for the menu itself). No selection, no menu.
void selectionMenu(const QJsonObject& request, const Reply& reply);

// Text into the control with the keyboard focus; each "\n" presses Return.
void type(const QJsonObject& request, const Reply& reply);

// A finger drawn slowly from one screen point to another and lifted after a pause, so a scroll view follows it
// and does not fling on.
void swipe(const QJsonObject& request, const Reply& reply);

} // namespace automation
