#pragma once
// The permission bits of a path itself (a link is not followed); -1 when it does not exist.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace linkstest {

inline int fileMode(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace linkstest
