#pragma once
// The application's one heads-up display: a translucent rounded square in the middle of the application window
// that shows a spinner with a short text while work runs (an activity message), or a large centre mark with a
// short text that fades away by itself (a completed message). Every caller addresses the shared instance
// (`currentIndicator`), so a later message replaces the one on display. It never takes touches: the screen
// beneath stays usable. Main thread only.
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QString>

#include <functional>
#include <memory>

class RLYActivityIndicator : public ui::View {
public:
    // 160 x 160 points.
    static constexpr double kSide = 160;
    // How long a completed message stays before it fades.
    static constexpr double kCompletedDelay = 0.6;

    explicit RLYActivityIndicator(const ui::Rect& frame);
    ~RLYActivityIndicator() override;

    // The shared indicator, made when none exists: centred on the key window of that moment, at alpha 0, in no
    // window yet, following the device's orientation.
    static std::shared_ptr<RLYActivityIndicator> currentIndicator();
    // The shared indicator when one exists (none made).
    static std::shared_ptr<RLYActivityIndicator> existingIndicator();

    // Work under way: the spinner and `text` below it, no centre text; stays until replaced or hidden.
    void displayActivity(const QString& text);
    // Done: the check mark (U+2713) with `text`, fading 0.6 s later.
    void displayCompleted(const QString& text);
    // Done with a centre mark of the caller's ("+" for a page added to the list).
    void displayCompleted(const QString& text, const QString& centerMessage);

    // Into the application window as its topmost view, turned to the orientation, fading in over 0.3 s; a
    // pending delayed hide is cancelled.
    void show();
    // Cancels a pending delayed hide and fades in over 0.1 s from what shows now (taking over a fade-out).
    void persist();
    // `hide` in 0.6 s.
    void hideAfterDelay();
    // Fades out over 0.4 s; then, finished or interrupted, `hidden`.
    void hide();
    // Removes and forgets the shared indicator unless a message brought it back meanwhile (alpha above 0).
    void hidden();

    void setCenterMessage(const QString& text);
    void setSubMessage(const QString& text);
    void showSpinner();
    // Turns to the device's orientation (portrait 0, upside down pi, 3: +pi/2, 4: -pi/2; face up or down keep
    // the last turn); with the orientation unknown, to the interface orientation of the root screen.
    void setProperRotation();
    void setProperRotation(bool animated);

    std::shared_ptr<ui::Label> centerMessageLabel() const { return m_centerMessageLabel; }
    std::shared_ptr<ui::Label> subMessageLabel() const { return m_subMessageLabel; }
    std::shared_ptr<ui::ActivityIndicatorView> spinner() const { return m_spinner; }

    // The delayed hide's clock: the main queue's delayed calls unless a test steps time itself.
    class Timer {
    public:
        virtual ~Timer() = default;
        // Runs `fire` once after `seconds`, replacing what was scheduled before.
        virtual void schedule(double seconds, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };
    // Null puts the main queue's clock back.
    static void setTimer(std::shared_ptr<Timer> timer);

    QString className() const override { return QStringLiteral("RLYActivityIndicator"); }

private:
    std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double fontSize);
    void removeCenterMessage();
    void removeSpinner();
    // persist when already in a view, else show.
    void appear();

    std::shared_ptr<ui::Label> m_centerMessageLabel;
    std::shared_ptr<ui::Label> m_subMessageLabel;
    std::shared_ptr<ui::ActivityIndicatorView> m_spinner;
};
