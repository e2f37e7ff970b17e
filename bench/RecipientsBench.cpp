// Send to friend with many recipients, beside the floors measured in the same run:
// - a Send's update of the recent people (1,500 recipients over a store that holds 1,500 from an earlier Send)
//   against one write of that store;
// - 2,000 pasted addresses through the recipients row's token field (the real paste: Control-V into its native
//   editor) against parsing the same text into its addresses.
// Compare each pair.
#include "BenchMain.h"

#include "data/extras/StringAdditions.h"
#include "data/social/RecentPeople.h"
#include "data/social/STWContact.h"
#include "data/social/STWManualContact.h"
#include "friends/STWToFormFieldCell.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

QList<STWPersonPtr> people(const QString& prefix, int count)
{
    QList<STWPersonPtr> list;
    for (int i = 0; i < count; ++i)
        list << std::make_shared<STWManualContact>(QString(), QStringLiteral("%1%2@example.com").arg(prefix).arg(i));
    return list;
}

void seedStore()
{
    STWContact::resetRecentPeople();
    RecentPeople::addAll(people(QStringLiteral("earlier"), 1500));
}

void BM_SendUpdatesRecentPeople(benchmark::State& state)
{
    const QList<STWPersonPtr> recipients = people(QStringLiteral("friend"), 1500);
    for (auto _ : state) {
        state.PauseTiming();
        seedStore();
        state.ResumeTiming();
        RecentPeople::addAll(recipients);
    }
}
BENCHMARK(BM_SendUpdatesRecentPeople)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one write of the store as it is after that Send (3,000 people).
void BM_StoreWriteFloor(benchmark::State& state)
{
    seedStore();
    RecentPeople::addAll(people(QStringLiteral("friend"), 1500));
    const QMap<qint64, STWPersonPtr> stored = STWContact::recentPeopleByDate();
    const qint64 mostRecent = stored.isEmpty() ? 0 : stored.lastKey();
    for (auto _ : state)
        STWContact::replaceRecentPeople(stored, mostRecent);
}
BENCHMARK(BM_StoreWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

QString pastedAddresses()
{
    QStringList addresses;
    for (int i = 0; i < 2000; ++i)
        addresses << QStringLiteral("reader%1@example.com").arg(i);
    return addresses.join(QStringLiteral(", "));
}

void BM_PasteTwoThousandAddresses(benchmark::State& state)
{
    ui::Animations::setCompletesImmediately(true);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    const QString pasted = pastedAddresses();
    QApplication::clipboard()->setText(pasted);
    size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto row = STWTableViewCell::create<STWToFormFieldCell>(QStringLiteral("ToFormCell"));
        row->setFrame(ui::Rect(0, 20, 320, 44));
        window->addSubview(row);
        row->tokenField()->becomeFirstResponder();
        state.ResumeTiming();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(row->tokenField()->lineEdit(), &paste);
        tokens = size_t(row->tokenField()->tokens().size());
        state.PauseTiming();
        row->cancelLookUps();
        row->resignFirstResponder();
        row->removeFromSuperview();
        row.reset(); // the row goes with its tokens outside the time measured
        state.ResumeTiming();
    }
    state.counters["tokens"] = double(tokens);
    window->setHidden(true);
}
BENCHMARK(BM_PasteTwoThousandAddresses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same text split into its entries, each checked as an address.
void BM_ParseAddressesFloor(benchmark::State& state)
{
    const QString pasted = pastedAddresses();
    for (auto _ : state) {
        int addresses = 0;
        for (const QString& entry : STWTokenField::entriesOfText(pasted))
            addresses += isEmailAddress(entry) ? 1 : 0;
        benchmark::DoNotOptimize(addresses);
    }
}
BENCHMARK(BM_ParseAddressesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv);
}
