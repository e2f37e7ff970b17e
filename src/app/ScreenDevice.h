#pragma once
// The device facts the data and offline layers ask for (tablet or phone, screen, scale, system version,
// orientations), read from the UI kit's device and screen, so that those layers see the device the program
// was started as (--device, --scale). Registered by the application delegate at launch. Any thread reads the
// kit's plain values.
#include "data/services/DeviceServices.h"

class ScreenDevice : public DeviceServices {
public:
    bool isPad() const override;
    QString modelIdentifier() const override;
    QString systemName() const override;
    QString systemVersion() const override;
    QSizeF screenSize() const override;
    double screenScale() const override;
    QSizeF statusBarFrameSize() const override;
    int deviceOrientation() const override;
    int interfaceOrientation() const override;
};
