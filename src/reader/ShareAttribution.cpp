#include "reader/ShareAttribution.h"

#include "data/extras/WebHelpers.h"
#include "data/list/Action.h"
#include "data/list/STWShare.h"
#include "data/sync/Sync.h"
#include "platform/ui/GraphicsContext.h"

namespace {

constexpr double kShareRowTop = 12;
constexpr double kShareButtonHeight = 30;
constexpr double kShareLineGap = 4;

ui::Font senderFont() { return ui::Font::named(QStringLiteral("HelveticaNeue-Bold"), 13); }
ui::Font commentFont() { return ui::Font::named(QStringLiteral("HelveticaNeue"), 13); }
ui::Font quoteFont() { return ui::Font::italicSystemFont(12); }

QString senderLine(const std::shared_ptr<STWShare>& share)
{
    const QString name = share->fromName();
    return (name.isEmpty() ? QStringLiteral("A friend") : name) + QStringLiteral(" shared this with you");
}

QString quoteLine(const std::shared_ptr<STWShare>& share)
{
    return share->quote().isEmpty() ? QString() : QStringLiteral("\u201C%1\u201D").arg(share->quote());
}

} // namespace

// ---- a row -----------------------------------------------------------------------------------------------------

STWShareAttributionCell::STWShareAttributionCell() : ui::View(ui::Rect())
{
    setOpaque(false);
    setBackgroundColor(ui::Color::clear());
    auto button = [this](const QString& title, bool accept) {
        auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 100, kShareButtonHeight));
        b->setTitle(title, ui::ControlStateNormal);
        b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
        b->setBackgroundColor(accept ? ui::Color::rgb255(238, 64, 86) : ui::Color::rgb255(150, 150, 150));
        b->layer().setCornerRadius(4);
        b->setAccessibilityLabel(title);
        b->addTarget(this, accept ? QStringLiteral("accept") : QStringLiteral("ignore"), ui::ControlEventTouchUpInside,
                     [this, accept](ui::Control&, const ui::Event*) {
                         if (!m_attribution)
                             return;
                         // The answer may drop this row (and its attribution may be replaced): both stay alive
                         // until the handler returns.
                         const auto keepRow = sharedAs<STWShareAttributionCell>();
                         const auto keepHeader = m_attribution->sharedAs<STWShareAttribution>();
                         if (accept)
                             m_attribution->didAcceptFromCell(this);
                         else
                             m_attribution->didIgnoreFromCell(this);
                     });
        addSubview(b);
        return b;
    };
    m_accept = button(QStringLiteral("Add to List"), true);
    m_ignore = button(QStringLiteral("Ignore"), false);
}

double STWShareAttributionCell::heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed)
{
    if (!share)
        return 0;
    const double textWidth = std::max(40.0, width - 2 * STWReaderAttribution::padX());
    double height = kShareRowTop + senderFont().sizeOfText(senderLine(share), textWidth, 1).height;
    if (!share->comment().isEmpty())
        height += kShareLineGap + commentFont().sizeOfText(share->comment(), textWidth, condensed ? 2 : 0).height;
    if (!quoteLine(share).isEmpty())
        height += kShareLineGap + quoteFont().sizeOfText(quoteLine(share), textWidth, share->isQuoteExpanded() ? 0 : 3).height;
    if (share->isPending())
        height += 10 + kShareButtonHeight;
    return height + kShareRowTop;
}

void STWShareAttributionCell::setShare(std::shared_ptr<STWShare> share)
{
    m_share = std::move(share);
    setNeedsLayout();
    setNeedsDisplay();
}

void STWShareAttributionCell::layoutSubviews()
{
    const bool pending = m_share && m_share->isPending();
    m_accept->setHidden(!pending);
    m_ignore->setHidden(!pending);
    const double y = bounds().height() - kShareRowTop - kShareButtonHeight;
    const double pad = STWReaderAttribution::padX();
    m_accept->setFrame(ui::Rect(pad, y, 110, kShareButtonHeight));
    m_ignore->setFrame(ui::Rect(pad + 120, y, 80, kShareButtonHeight));
}

void STWShareAttributionCell::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    if (!m_share)
        return;
    const int style = m_attribution ? m_attribution->style() : 0;
    auto styles = STWReaderAttributionStyles::stylesForToolbarStyle(style);
    const int group = STWReaderAttributionStyles::groupOf(style);
    const ui::Color text = group == 0 ? ui::Color::black() : group == 1 ? ui::Color::rgb255(191, 191, 191)
                                                                        : ui::Color::rgb255(91, 70, 54);
    const double pad = STWReaderAttribution::padX();
    const double width = std::max(40.0, bounds().width() - 2 * pad);
    double y = kShareRowTop;
    const double senderHeight = senderFont().sizeOfText(senderLine(m_share), width, 1).height;
    context.drawText(senderLine(m_share), ui::Rect(pad, y, width, senderHeight), senderFont(),
                     styles->color(QStringLiteral("notificationsSharer")).value_or(text));
    y += senderHeight;
    if (!m_share->comment().isEmpty()) {
        const double h = commentFont().sizeOfText(m_share->comment(), width, 0).height;
        context.drawText(m_share->comment(), ui::Rect(pad, y + kShareLineGap, width, h), commentFont(), text);
        y += kShareLineGap + h;
    }
    if (!quoteLine(m_share).isEmpty()) {
        const double h = quoteFont().sizeOfText(quoteLine(m_share), width, m_share->isQuoteExpanded() ? 0 : 3).height;
        context.fillRect(ui::Rect(pad, y + kShareLineGap, 2, h), styles->color(QStringLiteral("quoteLine")).value_or(text));
        context.drawText(quoteLine(m_share), ui::Rect(pad + 10, y + kShareLineGap, width - 10, h), quoteFont(),
                         styles->color(QStringLiteral("meta")).value_or(text));
    }
    // The hairline between rows.
    context.fillRect(ui::Rect(0, bounds().height() - 1, bounds().width(), 1),
                     styles->color(QStringLiteral("quoteLine")).value_or(text));
}

// ---- the header ------------------------------------------------------------------------------------------------

STWShareAttribution::STWShareAttribution(const ui::Rect& frame) : STWReaderAttribution(frame) {}

void STWShareAttribution::setItem(const ItemPtr& item)
{
    if (item == m_item)
        return;
    m_item = item;
    reloadRows();
    updateAttributionSize();
}

void STWShareAttribution::clear()
{
    STWReaderAttribution::clear();
    setItem(nullptr);
}

void STWShareAttribution::setStyle(int style)
{
    if ((style == 7 ? 2 : style) == this->style())
        return;
    STWReaderAttribution::setStyle(style);
    for (const auto& row : m_rows)
        row->setNeedsDisplay();
}

double STWShareAttribution::heightForAttribution() const
{
    double height = 0;
    for (const auto& row : m_rows)
        height += STWShareAttributionCell::heightForShare(row->share(), frame().width(), false) + 1;
    return height;
}

void STWShareAttribution::reloadRows()
{
    for (const auto& row : m_rows)
        row->removeFromSuperview();
    m_rows.clear();
    if (!m_item)
        return;
    for (const std::shared_ptr<STWShare>& share : m_item->sharesOrderedByMostRecent().value_or(QList<std::shared_ptr<STWShare>>{})) {
        auto row = std::make_shared<STWShareAttributionCell>();
        row->setAttribution(this);
        row->setShare(share);
        addSubview(row);
        m_rows.push_back(row);
    }
    setNeedsLayout();
}

void STWShareAttribution::layoutSubviews()
{
    STWReaderAttribution::layoutSubviews();
    double y = 0;
    for (const auto& row : m_rows) {
        const double h = STWShareAttributionCell::heightForShare(row->share(), frame().width(), false) + 1;
        row->setFrame(ui::Rect(0, y, frame().width(), h));
        row->setNeedsLayout();
        y += h;
    }
    if (carrot())
        bringSubviewToFront(carrot());
}

void STWShareAttribution::setOtherViewsAsHidden(bool hidden)
{
    STWReaderAttribution::setOtherViewsAsHidden(hidden);
    for (const auto& row : m_rows)
        row->setHidden(hidden);
}

void STWShareAttribution::reloadCell(STWShareAttributionCell* cell)
{
    if (cell) {
        cell->setNeedsLayout();
        cell->setNeedsDisplay();
    }
    setNeedsLayout();
    updateAttributionSize();
}

QVariantMap STWShareAttribution::shareActionData(const std::shared_ptr<STWShare>& share, qint64* uniqueId,
                                                 qint64* itemId) const
{
    *uniqueId = share->uniqueId().value_or(m_item ? m_item->uniqueId() : 0);
    *itemId = share->itemId().value_or(m_item ? m_item->itemId().value_or(0) : 0);
    return {{QStringLiteral("share_id"), share->shareId()}};
}

void STWShareAttribution::didAcceptFromCell(STWShareAttributionCell* cell)
{
    const std::shared_ptr<STWShare> share = cell ? cell->share() : nullptr;
    if (!share)
        return;
    qint64 uniqueId = 0, itemId = 0;
    const QVariantMap data = shareActionData(share, &uniqueId, &itemId);
    const QVariantMap context = reader() ? reader()->attributionActionContext(QStringLiteral("attribution")) : QVariantMap();
    Action::action(QStringLiteral("share_added"), uniqueId, itemId, data, context)->commitAction();
    share->setStatus(1);
    if (reader())
        if (const ItemPtr loaded = reader()->itemLoaded(); loaded && loaded->status() == 3)
            loaded->setStatus(0);
    if (m_item && m_item->status() == 3)
        m_item->setStatus(0);
    reloadCell(cell);
    if (reader())
        reader()->updateControls();
    if (Sync* sync = Sync::mainDelegate())
        sync->sync(false);
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
}

void STWShareAttribution::didIgnoreFromCell(STWShareAttributionCell* cell)
{
    const std::shared_ptr<STWShare> share = cell ? cell->share() : nullptr;
    if (!share || !m_item)
        return;
    qint64 uniqueId = 0, itemId = 0;
    const QVariantMap data = shareActionData(share, &uniqueId, &itemId);
    const QVariantMap context = reader() ? reader()->attributionActionContext(QStringLiteral("attribution")) : QVariantMap();
    Action::action(QStringLiteral("share_ignored"), uniqueId, itemId, data, context)->commitAction();
    m_item->removeShare(share);
    reloadRows();
    updateAttributionSize();
    if (reader())
        reader()->updateControls();
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
    bool pendingLeft = false;
    for (const auto& row : m_rows)
        pendingLeft = pendingLeft || (row->share() && row->share()->isPending());
    if (!pendingLeft && reader())
        reader()->goBack();
}
