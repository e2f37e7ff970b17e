// A keystroke in the recipients row to its matches on the main thread, with 5,000 address-book contacts and
// 500 friends as candidates, beside its floor: one thread scanning the same names and addresses, folded once
// beforehand for case and accents, for the same term. Goal: within 2x of the floor (release build).
#include "BenchMain.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriendsCache.h"
#include "friends/STWContactSearch.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

const QString kTerm = QStringLiteral("Alv");
const char* const kFirst[] = {"Ann", "José", "Lee", "Marta", "Noé", "Zoë", "Sam", "Björn", "Chloé", "Ravi"};
const char* const kLast[] = {"Porter", "Álvarez", "Ångström", "Nguyen", "Okafor", "Müller", "Silva", "Kowalski"};

class SqlOperation : public DataOperation {
public:
    explicit SqlOperation(std::function<void(DataOperation&)> work) : work_(std::move(work)) {}
    bool operation() override
    {
        startTransaction();
        work_(*this);
        return endTransaction();
    }

private:
    std::function<void(DataOperation&)> work_;
};

std::shared_ptr<STWContactSearch>& search()
{
    static std::shared_ptr<STWContactSearch> s;
    return s;
}

QList<std::pair<QString, QString>>& floorNames()
{
    static QList<std::pair<QString, QString>> names;
    return names;
}

bool prepare()
{
    if (!DataOperationQueue::createAndOpenDatabase(true))
        return false;
    auto friends = std::make_shared<SqlOperation>([](DataOperation& op) {
        for (int i = 0; i < 500; ++i) {
            const QString name = QString("%1 %2 %3").arg(QString::fromUtf8(kFirst[i % 10]), QString::fromUtf8(kLast[(i / 10) % 8])).arg(i);
            op.addQuery("INSERT INTO friends (local_friend_id, friend_id, username, name) VALUES (?, ?, ?, ?)",
                        {1000 + i, 5000 + i, QString("friend%1").arg(i), name});
            op.addQuery("INSERT INTO ac_emails (local_friend_id, email) VALUES (?, ?)",
                        {1000 + i, QString("friend%1@friends.example.com").arg(i)});
        }
    });
    DataOperationQueue::mainQueue()->addOperation(friends);
    friends->waitUntilFinished();

    const QString folder = QDir::tempPath() + "/stw-bench-book-" + QString::number(QCoreApplication::applicationPid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    AddressBook::setFolder(folder);
    AddressBook::setSupportsAuthorization(false); // access open, as on systems that do not ask
    UserDefaults::standardUserDefaults().setObject(true, "didAuthorizeAddressBookUse");
    QByteArray cards;
    for (int i = 0; i < 5000; ++i) {
        const QString first = QString::fromUtf8(kFirst[i % 10]), last = QString::fromUtf8(kLast[(i / 10) % 8]);
        cards += QString("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nN:%2%1;%3;;;\r\nFN:%3 %2%1\r\n"
                         "EMAIL;TYPE=INTERNET:%4.%1@contacts.example.org\r\nEND:VCARD\r\n")
                     .arg(i).arg(last, first, first.toLower()).toUtf8();
    }
    QFile file(folder + "/book.vcf");
    if (!file.open(QIODevice::WriteOnly) || file.write(cards) != cards.size())
        return false;
    file.close();

    search() = STWContactSearch::create();
    if (!bench::spinUntil([] { return search()->isLoaded(); }, 60000))
        return false;
    for (const auto& person : *search()->allContacts())
        floorNames().append({foldCaseAndDiacritics(person->fullName()), foldCaseAndDiacritics(person->email())});
    return search()->allContacts()->size() == 5500;
}

// A keystroke: the search is asked for on the main thread; the time ends when its handler has run there.
void BM_KeystrokeToHandler(benchmark::State& state)
{
    qsizetype matches = 0;
    for (auto _ : state) {
        bool answered = false;
        QEventLoop loop; // left as soon as the handler has run (no polling in the measured time)
        search()->searchForContactWithString(kTerm, [&](const QList<STWPersonPtr>& people) {
            matches = people.size();
            answered = true;
            loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!answered)
            loop.exec();
        if (!answered)
            state.SkipWithError("no answer");
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_KeystrokeToHandler)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: one thread scanning the pre-folded names and addresses for the same term.
void BM_FoldedScanFloor(benchmark::State& state)
{
    qsizetype matches = 0;
    for (auto _ : state) {
        const QString needle = foldCaseAndDiacritics(kTerm);
        qsizetype found = 0;
        for (const auto& [name, email] : floorNames())
            if (name.contains(needle) || email.contains(needle))
                ++found;
        matches = found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_FoldedScanFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, prepare);
}
