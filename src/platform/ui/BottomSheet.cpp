/*
 * Slides a content view up over a shade and back down again. showInView() adds both views and
 * makes the sheet hold a reference to itself; dismiss() removes them and lets that reference go.
 * The flags m_visible and m_dismissing guard both, so a second show or a second dismiss is
 * ignored. The sheet must be owned by a shared_ptr, since showing and dismissing call
 * shared_from_this().
 */
#include "platform/ui/BottomSheet.h"

#include "platform/ui/Animation.h"

#include <algorithm>

namespace ui {

namespace {

class Shade : public View {
public:
    explicit Shade(BottomSheet* sheet) : m_sheet(sheet)
    {
        setBackgroundColor(Color::white(0, BottomSheet::kShadeAlpha));
        setOpaque(false);
        setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    void touchesBegan(const TouchSet&, const Event*) override {}
    void touchesEnded(const TouchSet&, const Event*) override
    {
        if (m_sheet)
            m_sheet->shadeTapped();
    }
    // A raw pointer, because the sheet owns the shade. The sheet's destructor clears it, as a
    // container may keep the shade longer.
    BottomSheet* m_sheet;
};

} // namespace

BottomSheet::BottomSheet(ViewPtr contentView) : m_content(std::move(contentView))
{
    m_shade = std::make_shared<Shade>(this);
}

BottomSheet::~BottomSheet()
{
    static_cast<Shade*>(m_shade.get())->m_sheet = nullptr;
}

void BottomSheet::showInView(View* container, bool animated)
{
    if (!container || !m_content || m_visible)
        return;
    m_visible = true;
    m_dismissing = false;
    m_keepAlive = shared_from_this(); // shown sheets live until they close
    const Rect b = container->bounds();
    const double h = m_content->frame().height();
    View::performWithoutAnimation([&] {
        m_shade->setFrame(b);
        m_shade->setAlpha(animated ? 0 : 1);
        container->addSubview(m_shade);
        m_content->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
        // With a container 480 high and content 200 high, an animated sheet starts at y = 480,
        // just below the edge, and ends at 280.
        m_content->setFrame(Rect(b.minX(), animated ? b.maxY() : b.maxY() - h, b.width(), h));
        container->addSubview(m_content);
    });
    std::weak_ptr<BottomSheet> weak = shared_from_this();
    auto content = m_content, shade = m_shade;
    auto shown = [weak](bool finished) {
        if (auto self = weak.lock())
            if (finished && self->m_visible && !self->m_dismissing && self->onShown)
                self->onShown();
    };
    if (!animated) {
        // Without animation onShown runs before showInView() returns.
        shown(true);
        return;
    }
    View::animate(kDuration, 0, AnimationAllowUserInteraction, [content, shade, b, h] {
        content->setFrame(Rect(b.minX(), b.maxY() - h, b.width(), h));
        shade->setAlpha(1);
    }, shown);
}

void BottomSheet::dismiss(bool animated, std::function<void()> completion)
{
    // On a hidden or already closing sheet the completion is dropped, not called.
    if (!m_visible || m_dismissing)
        return;
    m_dismissing = true;
    auto self = shared_from_this();
    auto finish = [self, completion] {
        self->m_content->removeFromSuperview();
        self->m_shade->removeFromSuperview();
        self->m_visible = false;
        self->m_dismissing = false;
        // The flags are reset and the self-reference moved out before the completion runs, so the
        // completion may show the sheet again and the new reference survives.
        auto keep = std::move(self->m_keepAlive);
        if (completion)
            completion();
    };
    if (!animated) {
        finish();
        return;
    }
    auto content = m_content, shade = m_shade;
    const Rect f = content->frame();
    View::animate(kDuration, 0, AnimationAllowUserInteraction, [content, shade, f] {
        content->setFrame(f.offsetBy(0, f.height()));
        // The finished flag is ignored, so an interrupted slide still removes the views.
        shade->setAlpha(0);
    }, [finish](bool) { finish(); });
}

void BottomSheet::setContentHeight(double height, bool animated)
{
    height = std::max(0.0, height);
    const Rect f = m_content->frame();
    // The top edge moves instead: a frame at y = 280 and 200 high, set to 300, goes to y = 180.
    const Rect to(f.minX(), f.maxY() - height, f.width(), height);
    auto content = m_content;
    if (animated)
        View::animate(kDuration, [content, to] { content->setFrame(to); });
    else
        content->setFrame(to);
}

void BottomSheet::shadeTapped()
{
    if (!m_visible || m_dismissing || !m_hidesOnShadeTap)
        return;
    std::weak_ptr<BottomSheet> weak = shared_from_this();
    // The callback travels as the completion, so isVisible() is already false when it runs.
    dismiss(true, [weak] {
        if (auto self = weak.lock())
            if (self->onShadeDismiss)
                self->onShadeDismiss();
    });
}

} // namespace ui
