#pragma once
// The phone's bottom sheet: a content view that slides up from the bottom edge of a container view over a
// shade that dims the container (black at 0.35). A tap on the shade closes the sheet when it hides on outside
// taps, and reports it; closing from code reports nothing but runs the given completion.
#include "platform/ui/View.h"

#include <functional>
#include <memory>

namespace ui {

class BottomSheet : public std::enable_shared_from_this<BottomSheet> {
public:
    explicit BottomSheet(ViewPtr contentView);
    ~BottomSheet();

    ViewPtr contentView() const { return m_content; }
    ViewPtr shadeView() const { return m_shade; }
    bool isVisible() const { return m_visible; }
    bool hidesWhenShadeTapped() const { return m_hidesOnShadeTap; }
    void setHidesWhenShadeTapped(bool h) { m_hidesOnShadeTap = h; }
    // Runs when a tap on the shade closes the sheet (after it has slid away).
    std::function<void()> onShadeDismiss;
    // Runs when the sheet has slid in.
    std::function<void()> onShown;

    // The content keeps its height and takes the container's width, at the bottom edge.
    void showInView(View* container, bool animated);
    void dismiss(bool animated, std::function<void()> completion = {});
    // Keeps the sheet's bottom edge where it is while its height changes.
    void setContentHeight(double height, bool animated);
    // What a tap on the shade does.
    void shadeTapped();

    static constexpr double kDuration = 0.3;
    static constexpr double kShadeAlpha = 0.35;

private:
    ViewPtr m_content, m_shade;
    bool m_visible = false, m_dismissing = false, m_hidesOnShadeTap = true;
    std::shared_ptr<BottomSheet> m_keepAlive;
};

} // namespace ui
