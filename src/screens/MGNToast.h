#pragma once
// The toast: one shared dark rounded box near the bottom of a view with a short white text, shown for about a
// second; every display restarts the second. Dropped when its fade-out completes (the next `currentToast`
// makes a new one). Main thread only.
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <optional>

class MGNToast : public ui::View {
public:
    explicit MGNToast(const ui::Rect& frame = ui::Rect());

    static std::shared_ptr<MGNToast> currentToast();
    // The shared toast when one exists (none made).
    static std::shared_ptr<MGNToast> existingToast();

    void displayMessage(const QString& message, ui::View* view);
    // On phones `addedOffset` replaces the default bottom distance of 55 points; tablets always use 100.
    void displayMessage(const QString& message, ui::View* view, std::optional<double> addedOffset);

    void show();
    void persist();
    void hide();
    void hideAfterDelay();
    void hidden();
    void setMessage(const QString& message);

    std::shared_ptr<ui::Label> messageLabel() const { return m_messageLabel; }
    std::optional<double> addedOffset() const { return m_addedOffset; }

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("MGNToast"); }

private:
    std::shared_ptr<ui::Label> m_messageLabel;
    std::optional<double> m_addedOffset;
};
