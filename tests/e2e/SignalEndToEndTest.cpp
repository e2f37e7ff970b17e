// The real program in a process group of its own, as a desktop session starts it. When the session ends it signals
// the whole group (the program and the web engine's helper processes at once); a user or a service manager may
// signal the program alone. Either way the program ends by itself, cleanly and at once, whatever its pages were
// doing (a page whose renderer was ended with it can no longer answer a script), and leaves no helper behind.
#include "E2ESession.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <csignal>

namespace {

// A process's parent and state, from /proc/<pid>/stat (the command name in parentheses may hold spaces).
struct ProcessStat {
    bool exists = false;
    char state = '?';
    pid_t parent = 0;
};

ProcessStat processStat(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2)
        return {};
    return {true, fields[0].isEmpty() ? '?' : fields[0][0], pid_t(fields[1].toInt())};
}

// The processes below `root`: its children, theirs, and so on.
QList<pid_t> descendantsOf(pid_t root)
{
    QMap<pid_t, pid_t> parents;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        const ProcessStat stat = processStat(pid);
        if (number && stat.exists)
            parents.insert(pid, stat.parent);
    }
    QList<pid_t> found{root};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (it.value() == found[i])
                found.append(it.key());
    found.removeFirst();
    return found;
}

// Gone, or ended and waiting only to be reaped.
bool hasEnded(pid_t pid)
{
    const ProcessStat stat = processStat(pid);
    return !stat.exists || stat.state == 'Z' || stat.state == 'X';
}

// The processes of `pids` that still run, each with its state and command line.
QString describe(const QList<pid_t>& pids)
{
    QStringList running;
    for (const pid_t pid : pids) {
        if (hasEnded(pid))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ').left(160) : QByteArray();
        running << QStringLiteral("%1 (%2) %3").arg(pid).arg(QChar::fromLatin1(processStat(pid).state), QString::fromLocal8Bit(line));
    }
    return running.join(QStringLiteral("; "));
}

struct Delivery {
    const char* name;
    bool toGroup; // the whole process group, else the program's process alone
    friend void PrintTo(const Delivery& d, std::ostream* os) { *os << d.name; }
};

class SessionEnd : public e2e::Session, public ::testing::WithParamInterface<Delivery> {
protected:
    bool ownProcessGroup() const override { return true; }
};

TEST_P(SessionEnd, ATerminateSignalEndsTheProgramAndItsHelpers)
{
    // Signed in: the list's page and the engine's helper processes run.
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    keepOnlyScreenshotsStartingWith("none");
    const pid_t program = pid_t(m_driver.processId());
    ASSERT_GT(program, 0);
    const QList<pid_t> helpers = descendantsOf(program);
    ASSERT_FALSE(helpers.isEmpty()) << "the web engine's helper processes run";

    ASSERT_TRUE(GetParam().toGroup ? m_driver.signalProcessGroup(SIGTERM) : m_driver.signalProcess(SIGTERM));
    // A liveness check with room to spare: the program ends by itself, with status 0, long before a desktop
    // session gives up waiting and kills what is left.
    const std::optional<int> code = m_driver.waitForExit(5000);
    ASSERT_TRUE(code.has_value()) << m_driver.error().toStdString() << "\n" << m_driver.programOutput().toStdString();
    EXPECT_EQ(*code, 0) << m_driver.programOutput().toStdString();
    // Nothing it started is left.
    EXPECT_TRUE(e2e::waitUntil([&] { return std::all_of(helpers.cbegin(), helpers.cend(), hasEnded); }, 5000))
        << "left running: " << describe(helpers).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SessionEnd,
                         ::testing::Values(Delivery{"ToTheProcessGroup", true}, Delivery{"ToTheProgramAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
