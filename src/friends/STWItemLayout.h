#pragma once
// The geometry and text of one row of the native item list: for one item and one row width it answers every
// rectangle the row's cell draws into and the strings drawn there. Each answer is computed from the width, the
// insets and the item through overridable operations, so a subclass changes the row by overriding single
// operations (the inbox rows do); only text measures and the rectangles made from them are remembered.
// `STWItemLayoutQueue` is the one pool layouts come from, by class name. Main thread only.
#include "platform/ui/Geometry.h"
#include "platform/ui/TextLayout.h"

#include <QHash>
#include <QString>

#include <functional>

#include <array>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <vector>

class Item;
class STWItemCell;
class STWItemLayoutQueue;
class STWFramesetter;
class STWStyles;

class STWItemLayout : public std::enable_shared_from_this<STWItemLayout> {
public:
    STWItemLayout();
    virtual ~STWItemLayout();
    virtual QString className() const { return QStringLiteral("STWItemLayout"); }

    // The attached cell's current style, else `style`.
    virtual std::shared_ptr<STWStyles> activeStyle() const;
    std::shared_ptr<STWStyles> style() const;
    std::shared_ptr<STWStyles> dimmedStyle() const;
    std::shared_ptr<STWStyles> highlightedStyle() const;
    std::shared_ptr<STWStyles> selectedStyle() const;

    virtual bool shouldShowImage() const;
    virtual bool shouldShowAvatar() const { return false; }
    virtual ui::EdgeInsets contentInsets() const { return ui::EdgeInsets(11, 20, 15, 20); }
    ui::Size size() const { return ui::Size(width(), height()); }
    virtual double width() const { return m_fixedWidth; }
    virtual double height() const;
    virtual ui::Rect contentRect() const;
    virtual ui::Rect contentRectWithoutHeight() const;
    virtual ui::Rect contentInnerRect() const;
    virtual ui::Rect contentInnerRectWithoutHeight() const;
    virtual double contentInnerWidth() const { return contentInnerRectWithoutHeight().width(); }
    virtual ui::Rect contentInnerRectStartingAtY(double y, double height) const;
    virtual double maxTitleHeight() const { return 60; }
    virtual double titleYOffset() const { return 0; }
    // The title, else the last path component of the URL; nothing without either.
    virtual std::optional<ui::AttributedString> attributedTitleString() const;
    virtual ui::Rect titleRect() const;
    virtual ui::Rect domainRect() const;
    virtual double imageWidth() const;
    virtual ui::Rect imageRect() const;
    virtual ui::Rect timeRect() const { return ui::Rect(); }
    virtual ui::Rect avatarRect() const { return ui::Rect(); }
    virtual ui::Rect headerRect() const { return ui::Rect(); }

    STWItemLayoutQueue* queue() const { return m_queue; }
    void setQueue(STWItemLayoutQueue* queue) { m_queue = queue; }
    std::shared_ptr<Item> item() const { return m_item; }
    void setItem(std::shared_ptr<Item> item)
    {
        m_item = std::move(item);
        geometryChanged();
    }
    double fixedWidth() const { return m_fixedWidth; }
    void setFixedWidth(double width) { m_fixedWidth = width; }
    double fixedHeight() const { return m_fixedHeight; }
    void setFixedHeight(double height) { m_fixedHeight = height; }
    STWItemCell* referenceCell() const { return m_referenceCell; }
    void setReferenceCell(STWItemCell* cell) { m_referenceCell = cell; }

    // The height of `text` within `size`, measured as the rows draw it (line-fragment origin, the last visible
    // line truncated); 0 without text.
    static ui::Rect measure(const std::optional<ui::AttributedString>& text, ui::Size size);
    // `measure`, remembered for the same text, fonts and size: the rectangles are asked many times per drawing and
    // per height query, and text layout is their whole cost.
    ui::Rect measureOnce(const std::optional<ui::AttributedString>& text, ui::Size size) const;
    // Any other text measure, remembered under `kind` with the text, fonts, line heights and size. The measures
    // are shared by every layout (bounded in number): the same text measures the same in any row, and a reload
    // builds every row's layout again, so a text is laid out once per width, not once per layout.
    ui::Size rememberedSize(const QString& kind, const ui::AttributedString& text, ui::Size size,
                            const std::function<ui::Size()>& compute) const;
    // Forgets the shared measures (a change of fonts does not need it: fonts are part of each key).
    static void forgetMeasures();

public:
    // The text rectangles are asked many times per drawing and per height query, and text layout is their whole
    // cost: each is computed once for the current width, entry, expansion and styles, and again after any change.
    enum RectSlot { SlotTitle, SlotComment, SlotQuote, SlotSharer, SlotTime, SlotNoticeTitle, SlotNoticeText, SlotExpand,
                    SlotCount };
    ui::Rect rememberedRect(RectSlot slot, const std::function<ui::Rect()>& compute) const;
    // The laid-out text of a slot for drawing it, kept while the text and the style stay the same.
    const STWFramesetter* framesetterFor(RectSlot slot, const ui::AttributedString& text) const;
    // Forgets the remembered rectangles (a subclass calls it when what it shows changes).
    void geometryChanged() { ++m_changeCount; }

private:
    STWItemLayoutQueue* m_queue = nullptr;
    int m_changeCount = 0;
    mutable std::array<std::optional<ui::Rect>, SlotCount> m_rects;
    mutable std::tuple<double, double, int, int> m_rectsKey{-1, -1, -1, -1};
    struct LaidOutText {
        QString text;
        const void* style = nullptr;
        std::shared_ptr<STWFramesetter> framesetter;
    };
    mutable std::array<LaidOutText, SlotCount> m_laidOut;
    void checkRememberedKey() const;
    std::shared_ptr<Item> m_item;
    double m_fixedWidth = 0;
    double m_fixedHeight = 0;
    STWItemCell* m_referenceCell = nullptr;
};

using STWItemLayoutPtr = std::shared_ptr<STWItemLayout>;

class STWItemLayoutQueue {
public:
    static STWItemLayoutQueue& sharedQueue();
    // An idle layout of that class when the pool holds one, else a new one made by name with this pool as its
    // queue; nothing for a class name that is not registered.
    STWItemLayoutPtr dequeueLayoutForClassName(const QString& className);
    // Clears the layout's item and keeps it for the next dequeue of its class name.
    void queueLayout(const STWItemLayoutPtr& layout);
    int idleCount(const QString& className) const;

    // The layout classes of this library, made by name (called once at start; safe to call again).
    static void registerLayoutClasses();

private:
    std::unique_ptr<std::map<QString, std::vector<STWItemLayoutPtr>>> m_queues;
};
