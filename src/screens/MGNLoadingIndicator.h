#pragma once
// The loading bar: a thin strip filled with the repeating "load_bar" pattern that slides continuously to the
// left while something loads. The strip is at least twice the bar's width and a multiple of both the pattern's
// width and 29 points, so each pass (29 points a second) ends where the pattern looks as it did at its start.
// Main thread only.
#include "platform/ui/View.h"

class MGNLoadingIndicator : public ui::View {
public:
    explicit MGNLoadingIndicator(const ui::Rect& frame = ui::Rect());

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // Alpha 0.75 in the dark reading theme, else 1.
    void updateStyle();
    void adjustBar();
    void startAnimation();

    std::shared_ptr<ui::View> bar() const { return m_bar; }
    // The pattern's width in points, read from the image the first time a strip is made.
    static int patternWidth();

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("MGNLoadingIndicator"); }

private:
    bool m_on = false;
    std::shared_ptr<ui::View> m_bar;
    int m_pass = 0; // the current pass; an older pass's end does not restart the strip
};
