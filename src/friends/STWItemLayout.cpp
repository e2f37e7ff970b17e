/*
 * Computes where a row's title, domain line and image go, and pools the layout objects that do it.
 * Geometry flows one way: the width, less the image's share and the insets, bounds the title; the
 * domain line hangs below the title, and the row height follows from the domain line. Text sizes
 * are remembered twice, in per-layout slots that empty when the layout's inputs change and in a
 * table shared by all layouts. A layout taken from the queue needs its item and width set before
 * its rectangles mean anything.
 */
#include "friends/STWItemLayout.h"

#include "data/list/Item.h"
#include "friends/STWItemCell.h"
#include "platform/foundation/ObjectRuntime.h"
#include "screens/AttributedText.h"
#include "screens/STWDimmedStyles.h"
#include "screens/STWHighlightedStyles.h"
#include "screens/STWSelectedStyles.h"
#include "screens/STWStyles.h"

#include <cmath>

STWItemLayout::STWItemLayout() = default;
STWItemLayout::~STWItemLayout() = default;

std::shared_ptr<STWStyles> STWItemLayout::activeStyle() const
{
    // The cell is a plain pointer that this layout does not own, so it must be reset before the
    // cell is destroyed.
    if (m_referenceCell)
        if (auto s = m_referenceCell->itemStyle())
            return s;
    return style();
}

std::shared_ptr<STWStyles> STWItemLayout::style() const { return STWStyles::sharedStyles<STWStyles>(); }
std::shared_ptr<STWStyles> STWItemLayout::dimmedStyle() const { return STWStyles::sharedStyles<STWDimmedStyles>(); }
std::shared_ptr<STWStyles> STWItemLayout::highlightedStyle() const
{
    return STWStyles::sharedStyles<STWHighlightedStyles>();
}
std::shared_ptr<STWStyles> STWItemLayout::selectedStyle() const { return STWStyles::sharedStyles<STWSelectedStyles>(); }

bool STWItemLayout::shouldShowImage() const
{
    return m_item && !m_item->images().isEmpty();
}

double STWItemLayout::height() const
{
    if (m_fixedHeight != 0)
        return m_fixedHeight;
    return domainRect().maxY() + contentInsets().bottom;
}

ui::Rect STWItemLayout::contentRect() const
{
    ui::Rect r = contentRectWithoutHeight();
    r.size.height = height();
    return r;
}

ui::Rect STWItemLayout::contentRectWithoutHeight() const
{
    // Must not ask for height(), which itself depends on this rectangle through the title; that
    // would recurse without end. At width 320 with an image, the content is 240 wide, and 200
    // inside the default insets.
    return ui::Rect(0, 0, shouldShowImage() ? width() - imageWidth() : width(), 0);
}

ui::Rect STWItemLayout::contentInnerRect() const
{
    const ui::EdgeInsets insets = contentInsets();
    ui::Rect r = contentInnerRectWithoutHeight();
    r.size.height = contentRect().height() - insets.top - insets.bottom;
    return r;
}

ui::Rect STWItemLayout::contentInnerRectWithoutHeight() const
{
    const ui::Rect content = contentRectWithoutHeight();
    const ui::EdgeInsets insets = contentInsets();
    return ui::Rect(content.origin.x + insets.left, content.origin.y + insets.top,
                    content.size.width - insets.left - insets.right, 0);
}

ui::Rect STWItemLayout::contentInnerRectStartingAtY(double y, double height) const
{
    const ui::Rect inner = contentInnerRectWithoutHeight();
    // y is a position in the row, not an offset from the inner top; only x and the width come from
    // the insets.
    return ui::Rect(inner.origin.x, y, inner.size.width, height);
}

std::optional<ui::AttributedString> STWItemLayout::attributedTitleString() const
{
    if (!m_item)
        return std::nullopt;
    QString title = m_item->title();
    if (title.isEmpty())
        title = m_item->url().isValid() ? m_item->url().lastPathComponent() : QString();
    if (title.isEmpty())
        return std::nullopt;
    const auto s = activeStyle();
    ui::AttributedString text = STWComptability::attributedStringWithString(title, s->titleColor(), s->titleFont());
    text.setMaximumLineHeight(16);
    return text;
}

ui::Rect STWItemLayout::measure(const std::optional<ui::AttributedString>& text, ui::Size size)
{
    if (!text || text->length() == 0 || size.width <= 0)
        return ui::Rect();
    return STWComptability::safeBoundingRectWithSize(*text, size);
}

namespace {

// The measures shared by every layout; emptied when full (a full inbox's texts fit several times over).
constexpr int kMeasureLimit = 20000;

QHash<QString, ui::Size>& sharedMeasures()
{
    static QHash<QString, ui::Size> measures;
    return measures;
}

} // namespace

void STWItemLayout::forgetMeasures() { sharedMeasures().clear(); }

ui::Size STWItemLayout::rememberedSize(const QString& kind, const ui::AttributedString& text, ui::Size size,
                                      const std::function<ui::Size()>& compute) const
{
    // Everything that affects the size has to be in the key. Colours are left out, so styles that
    // differ only in colour share one measure.
    QString key = kind + QLatin1Char('\x1f') + QString::number(size.width) + QLatin1Char('x') + QString::number(size.height)
                  + QLatin1Char('\x1f') + QString::number(text.lineHeightMultiple()) + QLatin1Char('/')
                  + QString::number(text.maximumLineHeight());
    for (const ui::TextRun& run : text.runs())
        if (run.font)
            key += QLatin1Char('\x1f') + QString::number(run.start) + QLatin1Char('+') + QString::number(run.length)
                   + QLatin1Char(':') + run.font->fontName() + QLatin1Char(':') + QString::number(run.font->pointSize());
    key += QLatin1Char('\x1f') + text.text();
    auto& measures = sharedMeasures();
    auto it = measures.constFind(key);
    if (it != measures.constEnd())
        return *it;
    const ui::Size measured = compute();
    if (measures.size() >= kMeasureLimit)
        measures.clear();
    // Inserts by key, not through the earlier iterator, which may no longer be valid after compute
    // or the clearing. Clearing the table costs only repeated measuring, since layouts keep their
    // own rectangles.
    measures.insert(key, measured);
    return measured;
}

ui::Rect STWItemLayout::measureOnce(const std::optional<ui::AttributedString>& text, ui::Size size) const
{
    if (!text || text->length() == 0 || size.width <= 0)
        return ui::Rect();
    const ui::Size s = rememberedSize(QStringLiteral("bounding"), *text, size,
                                      [&] { return measure(text, size).size; });
    return ui::Rect(ui::Point(), s);
}

void STWItemLayout::checkRememberedKey() const
{
    // Width and fixed height are compared here, which is why their setters need not call
    // geometryChanged. Any difference empties all slots at once, because the rectangles build on
    // one another.
    const auto key = std::make_tuple(m_fixedWidth, m_fixedHeight, m_changeCount, style()->cacheGeneration());
    if (key != m_rectsKey) {
        m_rectsKey = key;
        m_rects.fill(std::nullopt);
        m_laidOut.fill(LaidOutText());
    }
}

const STWFramesetter* STWItemLayout::framesetterFor(RectSlot slot, const ui::AttributedString& text) const
{
    checkRememberedKey();
    LaidOutText& laid = m_laidOut[slot];
    const void* styleKey = activeStyle().get();
    // The style's address serves only as an identity, so a cell switching to another style object
    // gets a new framesetter even for equal text. The slot owns the result: the returned pointer
    // lasts until the slot is refilled or the remembered key changes.
    if (!laid.framesetter || laid.text != text.text() || laid.style != styleKey)
        laid = LaidOutText{text.text(), styleKey, std::make_shared<STWFramesetter>(STWComptability::newFramesetter(text))};
    return laid.framesetter.get();
}

ui::Rect STWItemLayout::rememberedRect(RectSlot slot, const std::function<ui::Rect()>& compute) const
{
    checkRememberedKey();
    // This reference stays valid while compute fills other slots, as the array never changes size.
    auto& slotValue = m_rects[slot];
    if (!slotValue)
        slotValue = compute();
    return *slotValue;
}

ui::Rect STWItemLayout::titleRect() const
{
    return rememberedRect(SlotTitle, [this] {
        const double h = measureOnce(attributedTitleString(), ui::Size(contentInnerWidth(), maxTitleHeight())).height();
        // Rounds up so that the lines fit: a measured 31.2 becomes 32. Without a title the height
        // is 0 and the domain line moves up.
        return contentInnerRectStartingAtY(contentInnerRectWithoutHeight().origin.y + titleYOffset(), std::ceil(h));
    });
}

ui::Rect STWItemLayout::domainRect() const
{
    return contentInnerRectStartingAtY(titleRect().maxY() + 2, 15);
}

double STWItemLayout::imageWidth() const
{
    // A quarter of the row in whole units: 375 gives 93.75, rounded to 94. The content width
    // subtracts this same value, so text and image meet without a gap.
    return std::round(width() * 0.25);
}

ui::Rect STWItemLayout::imageRect() const
{
    if (!shouldShowImage())
        return ui::Rect();
    return ui::Rect(width() - imageWidth(), 0, imageWidth(), height());
}

// ---- the pool --------------------------------------------------------------------------------------------------

STWItemLayoutQueue& STWItemLayoutQueue::sharedQueue()
{
    static STWItemLayoutQueue queue;
    return queue;
}

STWItemLayoutPtr STWItemLayoutQueue::dequeueLayoutForClassName(const QString& className)
{
    if (m_queues) {
        auto it = m_queues->find(className);
        if (it != m_queues->end() && !it->second.empty()) {
            // A recycled layout comes back with the fixed sizes and reference cell it had when
            // queued; only its item was cleared.
            STWItemLayoutPtr layout = it->second.back();
            it->second.pop_back();
            return layout;
        }
    }
    registerLayoutClasses();
    STWItemLayoutPtr layout = rt::ClassRegistry<STWItemLayout>::make(className);
    if (layout)
        layout->setQueue(this);
    return layout;
}

void STWItemLayoutQueue::queueLayout(const STWItemLayoutPtr& layout)
{
    if (!layout)
        return;
    // Releases the item while the layout is idle and invalidates its remembered rectangles. A
    // layout must not be queued again while it is already idle, or two rows would receive the same
    // object.
    layout->setItem(nullptr);
    if (!m_queues)
        m_queues = std::make_unique<std::map<QString, std::vector<STWItemLayoutPtr>>>();
    (*m_queues)[layout->className()].push_back(layout);
}

int STWItemLayoutQueue::idleCount(const QString& className) const
{
    if (!m_queues)
        return 0;
    // Uses find so that counting does not create an empty entry for an unknown class.
    auto it = m_queues->find(className);
    return it == m_queues->end() ? 0 : int(it->second.size());
}
