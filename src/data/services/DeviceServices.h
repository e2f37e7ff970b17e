#pragma once
// What the data layer asks of the device: idiom, model, screen, status bar, system version and orientations.
// The UI kit registers the real device at start-up; until then a headless phone answers (portrait, scale 2,
// 320 x 480 points, a 20-point status bar), so the data layer runs without a screen.
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>

// Orientation numbers as the platform gives them. Interface orientations: 1 portrait, 2 upside-down portrait,
// 3 landscape right, 4 landscape left. Device orientations use the same numbers 1-4 (the platform names 3 and 4
// the other way round for the device) plus 0 unknown, 5 face up and 6 face down.
enum DeviceOrientationValue {
    OrientationUnknown = 0,
    OrientationPortrait = 1,
    OrientationPortraitUpsideDown = 2,
    OrientationLandscapeRight = 3,
    OrientationLandscapeLeft = 4,
    OrientationFaceUp = 5,
    OrientationFaceDown = 6,
};

class DeviceServices {
public:
    virtual ~DeviceServices() = default;

    // The tablet user-interface idiom.
    virtual bool isPad() const = 0;
    // The hardware model identifier ("iPad2,5"); the user agent and the speed class use it.
    virtual QString modelIdentifier() const = 0;
    virtual QString systemName() const = 0;
    // The system version text ("6.1", "5.1.1").
    virtual QString systemVersion() const = 0;
    // The main screen's bounds in points (portrait) and its scale (1 or 2).
    virtual QSizeF screenSize() const = 0;
    virtual double screenScale() const = 0;
    // The status bar's frame size in the current orientation (320 x 20 in portrait, 20 x 480 in landscape).
    virtual QSizeF statusBarFrameSize() const = 0;
    // The device's physical orientation (0-6).
    virtual int deviceOrientation() const = 0;
    // The interface orientation (1-4) of the application's root navigation controller.
    virtual int interfaceOrientation() const = 0;

    // The registered device (the headless phone until one is registered). Thread-safe.
    static std::shared_ptr<DeviceServices> shared();
    // Registers `device`; null restores the headless phone.
    static void setShared(std::shared_ptr<DeviceServices> device);
};

// A device without a screen, with every fact settable (tests choose tablet, scale, orientation...).
class HeadlessDevice : public DeviceServices {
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

    // A tablet also gets the tablet screen (768 x 1024) and the model "iPad2,1"; a phone 320 x 480, "iPhone4,1".
    void setPad(bool pad);
    void setModelIdentifier(const QString& identifier);
    void setSystemVersion(const QString& version);
    void setScreenSize(const QSizeF& size);
    void setScreenScale(double scale);
    void setDeviceOrientation(int orientation);
    void setInterfaceOrientation(int orientation);

private:
    mutable std::mutex mutex_;
    bool pad_ = false;
    QString model_ = QStringLiteral("iPhone4,1");
    QString systemVersion_ = QStringLiteral("6.1");
    QSizeF screen_{320, 480};
    double scale_ = 2;
    int deviceOrientation_ = OrientationPortrait;
    int interfaceOrientation_ = OrientationPortrait;
};
