#pragma once
// A plain screen that turns with the device whichever way it is held: the container the sharing screens use when
// what they wrap must not limit the orientations.
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

class RLYViewControllerWrapper : public ui::ViewController {
public:
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }
};
