#pragma once
// The launch overlay: the launch image laid over the whole application window (the key window), with a
// spinner, while the application starts or runs a long transition. It follows the interface orientation while
// it shows. The kit's windows turn with the interface (their bounds become landscape), so on tablets the
// overlay takes the turned size and shows the landscape image upright without a rotation of its own; phones
// have one portrait image, which the overlay keeps on the device's portrait axis (turned against the
// interface), as the phone's screen shows it. Main thread only.
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

class MGNDefaultView : public ui::View {
public:
    explicit MGNDefaultView(const ui::Rect& frame = ui::Rect());
    ~MGNDefaultView() override;

    static std::shared_ptr<MGNDefaultView> defaultView();
    static bool isShown();

    void show(bool show);
    void show(bool show, bool withSpinner);

    void updateImage();
    void updateImageForOrientation(ui::InterfaceOrientation orientation);
    void showSpinner();
    void showSpinner(bool show);
    void showSpinnerAfterDelay();
    void positionSpinner();

    std::shared_ptr<ui::ImageView> image() const { return m_image; }
    std::shared_ptr<ui::ActivityIndicatorView> spinner() const { return m_spinner; }
    // The name of the launch image shown ("Default", "Default-568h", "Default-Portrait", "Default-Landscape").
    QString imageName() const { return m_imageName; }

    QString className() const override { return QStringLiteral("MGNDefaultView"); }

private:
    std::shared_ptr<ui::ImageView> m_image;
    std::shared_ptr<ui::ActivityIndicatorView> m_spinner;
    QString m_imageName;
};

// The application-wide shortcuts the application shell calls.
void showDefaultView();
void showDefaultViewWithSpinner();
void hideDefaultView();
