#pragma once
// One web clip sent to the Evernote service: the JSON-RPC 2.0 call "NoteStoreExtra.clipNote" on
// "<webApiURLPrefix>/json" with, in order, the token, the notebook and tag options (when a notebook is given),
// the note's title, the page's URL and the HTML content. The token authenticates the call through the "auth"
// cookie of this one request's own header: it never enters the shared cookie store, so no later request or
// page to the service's host carries it. The completion runs once, on the main queue: no error, the
// transport's error, or for a method error an error whose domain is the service's message ("Method error"
// when it has none) and whose code is the service's code.
#include "platform/net/JsonRpcClient.h"
#include "platform/net/UrlRequest.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class EvernoteWebClipper : public std::enable_shared_from_this<EvernoteWebClipper> {
public:
    struct Error {
        QString domain;
        int code = 0;
        QString message;       // for people
        QVariantMap userInfo;  // "data" and "trace" of a method error, when given
    };
    using Completion = std::function<void(const std::optional<Error>& error)>;

    static std::shared_ptr<EvernoteWebClipper> make();
    static std::shared_ptr<EvernoteWebClipper> initWithWebURL(const QString& webURL, const QString& webApiURLPrefix,
                                                              const QString& htmlContent,
                                                              const QString& authenticationToken,
                                                              const QString& noteTitle, const QString& notebookGUID,
                                                              const QString& notebookName, const QStringList& tags);

    // A request for `url` that carries the token as its "auth" cookie in its own header field and takes no
    // cookie from the shared store or gives it any. Nothing when the token could end the header field or add
    // a cookie of its own.
    std::optional<UrlRequest> authenticatedURLRequestForURL(const QUrl& url) const;
    // Sends the clip; from another thread it starts on the main thread.
    void clipURLWithCompletionHandler(Completion completion);

    // The error a method error gives.
    static Error errorForMethodError(const JsonRpcMethodError& methodError);

    QString webURL() const { return webURL_; }
    void setWebURL(const QString& value) { webURL_ = value; }
    QString webApiURLPrefix() const { return webApiURLPrefix_; }
    void setWebApiURLPrefix(const QString& value) { webApiURLPrefix_ = value; }
    QString htmlContent() const { return htmlContent_; }
    void setHtmlContent(const QString& value) { htmlContent_ = value; }
    QString authenticationToken() const { return authenticationToken_; }
    void setAuthenticationToken(const QString& value) { authenticationToken_ = value; }
    QString noteTitle() const { return noteTitle_; }
    void setNoteTitle(const QString& value) { noteTitle_ = value; }
    QString notebookGUID() const { return notebookGUID_; }
    void setNotebookGUID(const QString& value) { notebookGUID_ = value; }
    QString notebookName() const { return notebookName_; }
    void setNotebookName(const QString& value) { notebookName_ = value; }
    QStringList tags() const { return tags_; }
    void setTags(const QStringList& value) { tags_ = value; }
    QString userAgent() const { return userAgent_; }
    void setUserAgent(const QString& value) { userAgent_ = value; }

    static constexpr double kTimeout = 60.0;

private:
    EvernoteWebClipper() = default;
    void finish(const std::optional<Error>& error);

    QString webURL_;
    QString webApiURLPrefix_;
    QString htmlContent_;
    QString authenticationToken_;
    QString noteTitle_;
    QString notebookGUID_;
    QString notebookName_;
    QStringList tags_;
    QString userAgent_;
    Completion completion_;
};
