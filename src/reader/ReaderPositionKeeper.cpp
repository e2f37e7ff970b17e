#include "reader/ReaderPositionKeeper.h"

#include "reader/Reader.h"
#include "reader/ReaderPositions.h"

#include "data/list/Action.h"

#include <QDateTime>

#include <cmath>

namespace {

void savePositionRecord(const ItemPtr& item, QVariantMap record)
{
    if (!item || !item->uniqueIdIfSet())
        return;
    record.insert(QStringLiteral("item_id"), item->itemId().value_or(0));
    record.insert(QStringLiteral("unique_id"), item->uniqueId());
    record.insert(QStringLiteral("time_updated"), QDateTime::currentSecsSinceEpoch());
    QVariantMap positions = item->positions();
    positions.insert(record.value(QStringLiteral("view")).toString(), record);
    item->setPositions(positions);
    Action::action(QStringLiteral("scrolled"), record, QVariantMap())->commitActionOnItem(item.get());
}

// A position near the top resets an earlier one to the top and is not saved where there was none; an article
// position without a node is at the top.
void saveMeasuredPosition(const ItemPtr& item, int view, double documentHeight, double windowHeight, double offset,
                          int node, int section, int page)
{
    std::optional<double> percent = readerpos::percent(documentHeight, windowHeight, offset);
    if (!percent)
        return;
    if (view == 1 && node == 0)
        percent = 0.0;
    if (offset < readerpos::kTopThreshold) {
        if (!item->position(view))
            return;
        node = 0;
        percent = 0.0;
    }
    savePositionRecord(item, QVariantMap{{QStringLiteral("view"), QString::number(view)},
                                         {QStringLiteral("section"), section},
                                         {QStringLiteral("page"), page},
                                         {QStringLiteral("node_index"), node},
                                         {QStringLiteral("percent"), *percent}});
}

} // namespace

struct ReaderPositionKeeper::Private {
    bool keepTryingToScroll = false;
    bool pageBarWasOpen = false;
    bool shouldHideTrayOnScroll = false;
};

ReaderPositionKeeper::ReaderPositionKeeper(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderPositionKeeper::~ReaderPositionKeeper() = default;

bool ReaderPositionKeeper::keepTryingToScroll() const
{
    return d->keepTryingToScroll;
}

void ReaderPositionKeeper::setKeepTryingToScroll(bool keepTrying)
{
    d->keepTryingToScroll = keepTrying;
}

bool ReaderPositionKeeper::pageBarWasOpen() const
{
    return d->pageBarWasOpen;
}

void ReaderPositionKeeper::setPageBarWasOpen(bool open)
{
    d->pageBarWasOpen = open;
}

bool ReaderPositionKeeper::shouldHideTrayOnScroll() const
{
    return d->shouldHideTrayOnScroll;
}

void ReaderPositionKeeper::setShouldHideTrayOnScroll(bool hide)
{
    d->shouldHideTrayOnScroll = hide;
}

void ReaderPositionKeeper::shouldSavePosition()
{
    if (replacesLoaded())
        savePosition();
}

void ReaderPositionKeeper::savePositionOfReplacedPage()
{
    if (replacesLoaded())
        savePosition(false);
}

bool ReaderPositionKeeper::replacesLoaded() const
{
    const Reader& r = m_reader;
    if (!r.itemLoaded() || r.URLloaded().isEmpty())
        return false;
    return !(r.URLloaded() == r.URLloading() && r.viewTypeLoading() == r.viewTypeLoaded());
}

void ReaderPositionKeeper::savePosition(bool waitForPage)
{
    // Only a shown page of the loaded item is measured, and the position goes to that item (a load that
    // replaces it has not made its own item the shown one yet). The error page is no position.
    Reader& r = m_reader;
    if (!r.loaded() || !r.itemLoaded() || r.errorView())
        return;
    const ItemPtr item = r.itemLoaded();
    const bool article = r.viewTypeLoaded() == 1;
    // The article's position is kept and read in the same task.
    const QString script = article ? QStringLiteral("article.saveScroll(); article.getPosition()") : readerpos::webMeasureScript();
    const auto save = [item, article](const QString& answer) {
        if (article) {
            if (const auto m = readerpos::parseArticleMeasure(answer))
                saveMeasuredPosition(item, 1, m->documentHeight, m->windowHeight, m->offset, m->node, 1, m->page);
        } else if (const auto m = readerpos::parseWebMeasure(answer)) {
            saveMeasuredPosition(item, 2, m->documentHeight, m->windowHeight, m->offset, int(m->offset), 0, 1);
        }
    };
    if (waitForPage) {
        save(r.js(script));
        return;
    }
    // Asked of the page shown now, ahead of the load that replaces it; the answer goes to the item it was read on
    // whenever it comes.
    r.jsWithoutWaiting(script, save);
}

void ReaderPositionKeeper::scrollToSavedPosition()
{
    const ItemPtr item = m_reader.itemLoaded();
    if (!item)
        return;
    const QVariantMap position = item->positions().value(QString::number(m_reader.viewTypeLoaded())).toMap();
    if (position.isEmpty())
        return;
    if (m_reader.viewTypeLoaded() == 1) {
        m_reader.js(QStringLiteral("article.scrollToNodeIndex(%1, %2, %3)")
                        .arg(position.value(QStringLiteral("section")).toInt())
                        .arg(position.value(QStringLiteral("page")).toInt())
                        .arg(position.value(QStringLiteral("node_index")).toInt()));
        return;
    }
    const double percent = position.value(QStringLiteral("percent")).toDouble();
    if (d->keepTryingToScroll && std::floor(percent) >= 2)
        scrollToPercentOfWebView(percent);
}

void ReaderPositionKeeper::scrollToPercentOfWebView(double percent)
{
    m_reader.js(readerpos::restoreScript(percent));
}
