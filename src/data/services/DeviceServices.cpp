/*
 * Answers the data layer's questions about the device through one process-wide slot, which falls
 * back to a HeadlessDevice. DeviceServices::shared and setShared both go through that slot, so a
 * registration reaches later callers of shared. HeadlessDevice answers from plain fields behind
 * one mutex; each call locks separately, so two successive reads can see different states if a
 * setter runs between them.
 */
#include "data/services/DeviceServices.h"

#include "data/services/ServiceSlot.h"

namespace {

ServiceSlot<DeviceServices>& deviceSlot()
{
    // A function-local static is built on first use, so a caller running during static
    // initialisation still finds a constructed slot.
    static ServiceSlot<DeviceServices> s([] { return std::make_shared<HeadlessDevice>(); });
    return s;
}

} // namespace

std::shared_ptr<DeviceServices> DeviceServices::shared()
{
    return deviceSlot().get();
}

void DeviceServices::setShared(std::shared_ptr<DeviceServices> device)
{
    deviceSlot().set(std::move(device));
}

bool HeadlessDevice::isPad() const
{
    std::lock_guard lock(mutex_);
    return pad_;
}

QString HeadlessDevice::modelIdentifier() const
{
    std::lock_guard lock(mutex_);
    return model_;
}

QString HeadlessDevice::systemName() const
{
    return QStringLiteral("Linux");
}

QString HeadlessDevice::systemVersion() const
{
    std::lock_guard lock(mutex_);
    return systemVersion_;
}

QSizeF HeadlessDevice::screenSize() const
{
    std::lock_guard lock(mutex_);
    return screen_;
}

double HeadlessDevice::screenScale() const
{
    std::lock_guard lock(mutex_);
    return scale_;
}

QSizeF HeadlessDevice::statusBarFrameSize() const
{
    std::lock_guard lock(mutex_);
    // screen_ stays in portrait form whatever the orientation, so landscape puts the 20 points in
    // the width and keeps the portrait height: 320 x 480 gives 20 x 480.
    const bool landscape = interfaceOrientation_ == OrientationLandscapeLeft
        || interfaceOrientation_ == OrientationLandscapeRight;
    return landscape ? QSizeF(20, screen_.height()) : QSizeF(screen_.width(), 20);
}

int HeadlessDevice::deviceOrientation() const
{
    std::lock_guard lock(mutex_);
    return deviceOrientation_;
}

int HeadlessDevice::interfaceOrientation() const
{
    std::lock_guard lock(mutex_);
    return interfaceOrientation_;
}

void HeadlessDevice::setPad(bool pad)
{
    std::lock_guard lock(mutex_);
    pad_ = pad;
    // Overwrites any screen size and model set earlier, so choose the idiom first and call
    // setScreenSize or setModelIdentifier afterwards. Scale, version and orientations are kept.
    screen_ = pad ? QSizeF(768, 1024) : QSizeF(320, 480);
    model_ = pad ? QStringLiteral("iPad2,1") : QStringLiteral("iPhone4,1");
}

void HeadlessDevice::setModelIdentifier(const QString& identifier)
{
    std::lock_guard lock(mutex_);
    model_ = identifier;
}

void HeadlessDevice::setSystemVersion(const QString& version)
{
    std::lock_guard lock(mutex_);
    systemVersion_ = version;
}

void HeadlessDevice::setScreenSize(const QSizeF& size)
{
    std::lock_guard lock(mutex_);
    screen_ = size;
}

void HeadlessDevice::setScreenScale(double scale)
{
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

void HeadlessDevice::setDeviceOrientation(int orientation)
{
    std::lock_guard lock(mutex_);
    deviceOrientation_ = orientation;
}

void HeadlessDevice::setInterfaceOrientation(int orientation)
{
    std::lock_guard lock(mutex_);
    interfaceOrientation_ = orientation;
}
