#pragma once
// A progress bar: a target value from 0 to 1 and the value drawn now. Set without animation the drawn value
// jumps to the target; set with animation it moves there over one second on a cosine ease-in-out, driven by
// a display link (so it keeps moving while a scroll or a modal loop runs). A new value during a movement
// starts a new one-second movement from the value shown at that moment. Draws a track and a filled part in
// its tint colours; subclasses may draw otherwise from `displayProgress`. Main thread only.
#include "platform/ui/View.h"

#include <functional>
#include <memory>

class DisplayLink;

namespace ui {

class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = Rect());
    ~ProgressView() override;

    static constexpr double kMovementDuration = 1.0; // seconds

    // The target value (clamped to 0...1).
    double progress() const { return m_progress; }
    void setProgress(double progress) { setProgress(progress, false); }
    virtual void setProgress(double progress, bool animated);
    // The value drawn now.
    double displayProgress() const { return m_displayProgress; }
    // Whether a movement runs (its display link is alive).
    bool isMoving() const { return m_link != nullptr; }

    // The shown value `t` seconds into a movement from `start` to `target`: start + (target - start) x
    // (1 - cos(pi t)) / 2 for t up to the movement's length, the target after it.
    static double easedProgress(double start, double target, double t);
    // The display link's frame: moves the shown value along the curve; ends the movement after one second.
    void updateDisplayProgress();

    // The clock of the movements (seconds, monotonic). Tests may replace it; an empty function restores it.
    static void setClockForTesting(std::function<double()> clock);

    const Color& progressTintColor() const { return m_progressTint; }
    void setProgressTintColor(const Color& c);
    const Color& trackTintColor() const { return m_trackTint; }
    void setTrackTintColor(const Color& c);

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    QString className() const override { return QStringLiteral("ProgressView"); }

private:
    void stopMovement();
    static double clockNow();

    double m_progress = 0;
    double m_startProgress = 0;
    double m_displayProgress = 0;
    double m_displayDate = -1; // when the last value was set; negative: none
    std::unique_ptr<DisplayLink> m_link;
    Color m_progressTint = Color::rgb255(0, 122, 255);
    Color m_trackTint = Color::white(0.72);
};

} // namespace ui
