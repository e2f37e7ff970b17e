#pragma once
// Records the log lines written while it lives, from any thread. Recorders nest: each one alive gets every line,
// so a recorder over a whole test program still sees what a test's own recorder takes. A recorder keeps the
// lines it takes from the usual output; one made with `PassOn` lets them through as well, unless another
// recorder alive keeps them (a program-wide recorder leaves the output as it was without it).
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace test {

class LogRecorder {
public:
    enum class Output { Keep, PassOn };

    explicit LogRecorder(Output output = Output::Keep) : m_passOn(output == Output::PassOn)
    {
        QMutexLocker lock(&mutex());
        if (recorders().empty())
            previous() = qInstallMessageHandler(&LogRecorder::handler);
        recorders().push_back(this);
    }
    ~LogRecorder()
    {
        QMutexLocker lock(&mutex());
        recorders().erase(std::find(recorders().begin(), recorders().end(), this));
        if (recorders().empty())
            qInstallMessageHandler(previous());
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler passOn = nullptr;
        {
            QMutexLocker lock(&mutex());
            bool kept = false;
            for (LogRecorder* recorder : recorders()) {
                recorder->m_lines << message;
                kept = kept || !recorder->m_passOn;
            }
            if (!kept)
                passOn = previous();
        }
        // Outside the lock: the usual output may take its time, and other threads keep recording meanwhile.
        if (passOn)
            passOn(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<LogRecorder*>& recorders()
    {
        static std::vector<LogRecorder*> all;
        return all;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }

    const bool m_passOn;
    QStringList m_lines;
};

} // namespace test
