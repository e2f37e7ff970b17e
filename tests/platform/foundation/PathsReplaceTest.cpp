// Whole-file replacement, with and without the flush: the new content in place, the old file's permissions
// kept, a symbolic link replaced by the file (never written through), and no temporary file left beside it.
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

struct ReplaceCase {
    const char* name;
    bool (*write)(const QString&, const QByteArray&);
};

bool flushed(const QString& path, const QByteArray& data)
{
    return Paths::writeFileAtomically(path, data);
}

class PathsReplaceTest : public ::testing::TestWithParam<ReplaceCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString file(const QString& name) const { return dir.path() + "/" + name; }
    // Everything in the folder but the files the test made itself.
    QStringList leftovers(const QStringList& expected) const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : expected)
            names.removeAll(name);
        return names;
    }
    QTemporaryDir dir;
};

TEST_P(PathsReplaceTest, ANewFileGetsTheContent)
{
    ASSERT_TRUE(GetParam().write(file("new.png"), "fresh"));
    EXPECT_EQ(Paths::readFile(file("new.png")), QByteArray("fresh"));
    EXPECT_TRUE(leftovers({"new.png"}).isEmpty()) << leftovers({"new.png"}).join(' ').toStdString();
}

TEST_P(PathsReplaceTest, AnExistingFileIsReplacedWholeAndKeepsItsPermissions)
{
    const QString path = file("old.css");
    ASSERT_TRUE(Paths::writeFile(path, QByteArray(4096, 'o')));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    for (int round = 0; round < 3; ++round) {
        const QByteArray content = "round " + QByteArray::number(round);
        ASSERT_TRUE(GetParam().write(path, content));
        EXPECT_EQ(Paths::readFile(path), content);
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                               | QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_TRUE(leftovers({"old.css"}).isEmpty()) << leftovers({"old.css"}).join(' ').toStdString();
}

TEST_P(PathsReplaceTest, ALinkIsReplacedNotWrittenThrough)
{
    const QString target = file("target.bin");
    ASSERT_TRUE(Paths::writeFile(target, "kept"));
    ASSERT_TRUE(QFile::link(target, file("link.bin")));
    ASSERT_TRUE(GetParam().write(file("link.bin"), "new"));
    EXPECT_FALSE(QFileInfo(file("link.bin")).isSymLink());
    EXPECT_EQ(Paths::readFile(file("link.bin")), QByteArray("new"));
    EXPECT_EQ(Paths::readFile(target), QByteArray("kept"));
    EXPECT_TRUE(leftovers({"link.bin", "target.bin"}).isEmpty());
}

// A name taken by a link to nothing is no file to replace, yet the new file still takes the name.
TEST_P(PathsReplaceTest, ADanglingLinkIsReplacedByTheFile)
{
    ASSERT_TRUE(QFile::link(file("gone.bin"), file("link.bin")));
    ASSERT_TRUE(GetParam().write(file("link.bin"), "new"));
    EXPECT_FALSE(QFileInfo(file("link.bin")).isSymLink());
    EXPECT_EQ(Paths::readFile(file("link.bin")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(file("gone.bin")));
    EXPECT_TRUE(leftovers({"link.bin"}).isEmpty()) << leftovers({"link.bin"}).join(' ').toStdString();
}

// A file made new is never seen under its name before it is whole, and has the default permissions.
TEST_P(PathsReplaceTest, ANewFileHasTheDefaultPermissions)
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(GetParam().write(file("new.bin"), QByteArray(100000, 'n')));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file("new.bin")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(Paths::readFile(file("new.bin")), QByteArray(100000, 'n'));
}

TEST_P(PathsReplaceTest, AFolderIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(file("folder")));
    EXPECT_FALSE(GetParam().write(file("folder"), "x"));
    EXPECT_TRUE(QFileInfo(file("folder")).isDir());
    EXPECT_TRUE(leftovers({}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Writes, PathsReplaceTest,
                         ::testing::Values(ReplaceCase{"flushed", flushed}, ReplaceCase{"unflushed", Paths::replaceFile}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
