#pragma once
// The general pasteboard: a string, a URL or an image, and a change count that goes up whenever its contents
// change (here or in another program). On the desktop's clipboard (QClipboard) when a GUI application runs
// (the offscreen platform keeps an in-process clipboard, so tests use the real path); a program without one
// (core tools, core-only tests) gets an in-process pasteboard with the same behaviour. Main thread only.
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    // The text, or a null string when the pasteboard holds none.
    QString string() const;
    void setString(const QString& text);
    // The URL when the pasteboard holds one as a URL (text that looks like a URL is not one: callers read the
    // string for that); an empty URL otherwise.
    QUrl url() const;
    // Sets the URL and, for programs that only read text, its text.
    void setURL(const QUrl& url);
    QImage image() const;
    void setImage(const QImage& image);

    long changeCount() const;

    ~Pasteboard();

private:
    Pasteboard();
    struct Impl;
    std::unique_ptr<Impl> d;
};
