// The tests' log recorder: nested recorders each get every line; a recorder that passes lines on leaves the usual
// output as it was, unless another recorder alive keeps the line from it.
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Stands for the usual output: the handler in place before any recorder.
QStringList& usualOutput()
{
    static QStringList lines;
    return lines;
}

void usualHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    usualOutput() << message;
}

class LogRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usualOutput().clear();
        m_previous = qInstallMessageHandler(&usualHandler);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(LogRecorderTest, APassingOnRecorderKeepsTheUsualOutputUnlessAKeepingOneIsAlive)
{
    {
        test::LogRecorder wide(test::LogRecorder::Output::PassOn);
        qInfo("first");
        {
            test::LogRecorder own;
            qInfo("second");
            EXPECT_EQ(own.lines(), QStringList{"second"});
        }
        qInfo("third");
        EXPECT_EQ(wide.lines(), (QStringList{"first", "second", "third"}));
    }
    EXPECT_EQ(usualOutput(), (QStringList{"first", "third"})) << "a test's own recorder keeps its lines from the output";
    qInfo("fourth");
    EXPECT_EQ(usualOutput().last(), "fourth") << "the usual handler is back once no recorder lives";
}

TEST_F(LogRecorderTest, ARecorderKeepsItsLinesFromTheUsualOutput)
{
    {
        test::LogRecorder own;
        qWarning("kept");
        EXPECT_TRUE(own.contains("kept"));
    }
    EXPECT_TRUE(usualOutput().isEmpty());
}

} // namespace
