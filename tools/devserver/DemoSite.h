#pragma once
// The demo site: pages on this server (under "/demo/") that the demo account's items point at. About twenty
// articles of a few hundred to ten thousand words, written procedurally from a small bank of phrases (the same
// text for the same page every time), with headings, lists, quotes and captioned images drawn at request time;
// and the pages that exercise the client's other paths: a page with a video, a tweet, a PDF, a page whose body a
// script builds, a paywalled page, a page in Windows-1252, a slow page and a page that fails.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace devserver {

struct DemoPage {
    int status = 200;
    QByteArray body;
    QString contentType = "text/html; charset=utf-8";
    bool slow = false;  // answered after the server's slow-page delay
};

// One item of the demo list.
struct DemoEntry {
    QString path;           // on this server
    QString title;
    QStringList tags;
    bool favorite = false;
    bool archived = false;
    QString tweetId;        // a tweet item: the tweet's id
    bool sharedByFriend = false;  // arrives as a pending share from the demo friend
    int daysAgo = 0;
    // For a shared entry: who shares it ("sam" when empty), with what, how long ago, and whether it goes to the
    // demo account's address that waits for confirmation (then it is held until that is confirmed).
    QString sharedBy;
    QString shareComment;
    QString shareQuote;
    int shareMinutesAgo = 0;
    bool toUnconfirmedAddress = false;
};

// A friend of the demo account: user name (also the password under --demo), names and whether it has a picture.
struct DemoFriend {
    QString username;
    QString firstName, lastName;
    QString email;
    bool hasPicture = true;
};

namespace demo {

QList<DemoEntry> entries();
QList<DemoFriend> friends();
// A friend's round picture, served under /demo/avatars/<user name>.png.
QString avatarPath(const QString& username);
QByteArray avatarPng(const QString& username, int side);
// A landscape drawn for `seed` (the same picture for the same seed), as PNG bytes; sides kept within 16..2000.
QByteArray pngImage(int seed, int width, int height);
// A picture's size as its address asks for it ("w" and "h" in the query), 640 by 400 when it does not say.
QSize imageSize(const QString& query);
// About `words` words of the demo's prose for `seed`, as <p> elements.
QString prose(int seed, int words);
// A headline made from the demo's phrases for `seed`.
QString headline(int seed);
// The page at `path` (with its query, for images), or nullopt when the demo site has none.
std::optional<DemoPage> page(const QString& path, const QString& query);

} // namespace demo

} // namespace devserver
