#pragma once
// Records the log lines written while it lives, from any thread. Recorders nest: each one alive gets every line,
// so a recorder over a whole test program still sees what a test's own recorder takes.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace test {

class LogRecorder {
public:
    LogRecorder()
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
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        for (LogRecorder* recorder : recorders())
            recorder->m_lines << message;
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

    QStringList m_lines;
};

} // namespace test
