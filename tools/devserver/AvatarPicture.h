#pragma once
// What the server takes as a user's avatar: a JPEG or PNG file of at most kMaxBytes that decodes whole, no side
// larger than kMaxSide pixels (the header is read first, so a file claiming a huge picture is refused before
// anything is decoded).
#include <QByteArray>
#include <QString>

namespace devserver {

struct AvatarPicture {
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kMaxSide = 4096;

    // "jpg" or "png" for a picture the server takes; otherwise empty, with the reason for the user in `why`.
    static QString check(const QByteArray& bytes, QString* why);
};

} // namespace devserver
