#pragma once
// Facts about files on disk that the tests check.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace test {

// The permission bits of the file or folder at `path`, or -1 when it cannot be read.
inline int permissions(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace test
