#include "screens/MGNLoadingIndicator.h"

#include "data/extras/NameHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/ui/Animation.h"
#include "screens/ImageAdditions.h"

#include <cmath>

namespace {

int& storedPatternWidth()
{
    static int width = 0;
    return width;
}

} // namespace

MGNLoadingIndicator::MGNLoadingIndicator(const ui::Rect& frame)
    : ui::View(frame)
{
    adjustBar();
    setOn(false);
}

int MGNLoadingIndicator::patternWidth()
{
    return storedPatternWidth();
}

void MGNLoadingIndicator::adjustBar()
{
    if (!m_bar) {
        const ui::ImagePtr pattern = MGNImage::cachedResource(QStringLiteral("load_bar"));
        if (storedPatternWidth() == 0 && pattern)
            storedPatternWidth() = int(std::lround(pattern->size().width));
        m_bar = std::make_shared<ui::View>(ui::Rect());
        if (pattern)
            m_bar->setBackgroundColor(ui::Color::patternImage(pattern));
        addSubview(m_bar);
    }
    const ui::Size own = bounds().size;
    const int width = roundUpToMultiple(storedPatternWidth(), 29, int(std::lround(2 * own.width)));
    m_bar->setFrame(ui::Rect(0, 0, width, own.height));
    startAnimation();
}

void MGNLoadingIndicator::startAnimation()
{
    const double width = m_bar->frame().size.width;
    const double travel = width - bounds().size.width;
    const int pass = ++m_pass;
    ui::View::performWithoutAnimation([this] {
        const ui::Rect f = m_bar->frame();
        m_bar->setFrame(ui::Rect(0, f.origin.y, f.size.width, f.size.height));
    });
    // Made from the constructor too, where no owner exists yet: that pass is not repeated.
    std::weak_ptr<MGNLoadingIndicator> self = std::dynamic_pointer_cast<MGNLoadingIndicator>(weak_from_this().lock());
    ui::View::animate(
        width / 29, 0, ui::AnimationCurveLinear | ui::AnimationAllowUserInteraction,
        [this, travel] {
            const ui::Rect f = m_bar->frame();
            m_bar->setFrame(ui::Rect(-travel, f.origin.y, f.size.width, f.size.height));
        },
        [self, pass](bool finished) {
            auto bar = self.lock();
            // A pass that took no time (animations complete at once) is not repeated: the bar would restart
            // on every turn of the main loop and repaint the screen each time, for as long as it is on.
            if (bar && finished && bar->m_on && bar->m_pass == pass && !ui::Animations::completesImmediately())
                bar->startAnimation();
        });
}

void MGNLoadingIndicator::setOn(bool on)
{
    m_on = on;
    if (on) {
        startAnimation();
        ui::View::performWithoutAnimation([this] { setAlpha(1); });
    } else {
        ui::View::animate(0.2, [this] { setAlpha(0); });
    }
}

void MGNLoadingIndicator::updateStyle()
{
    setAlpha(isDarkTextStyle() ? 0.75 : 1.0);
}

void MGNLoadingIndicator::layoutSubviews()
{
    adjustBar();
}
