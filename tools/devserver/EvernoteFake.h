#pragma once
// The note service, in its two deployments (international and China) under two prefixes of one mount point,
// "/intl" and "/china"; a sign-in at one is no sign-in at the other. Under each prefix:
//  - "/oauth/request_token", "/OAuth.action?oauth_token=" (the consent page) and "/oauth/access_token": the OAuth
//    1.0 triple, every call's signature checked byte for byte, a nonce taken once; Allow leads to the callback with
//    the verifier, Deny with "denied";
//  - "/json": JSON-RPC 2.0 (POST, "application/json"): "NoteStore.listNotebooks", "NoteStore.getDefaultNotebook",
//    "NoteStore.listTags", "NoteStore.createTag" ([token, {"name"}]; a name that exists, compared without case, is
//    the conflict error {"code": 10, "message": "DATA_CONFLICT"}), each with the access token as its first
//    parameter, and "NoteStoreExtra.clipNote" ([token, options, title, url, content]), which takes the token only
//    when the request's "auth" cookie is that same token. A wrong token is the error {"code": 9, "message":
//    "AUTH_EXPIRED"}.
// The account has three notebooks (one the default) and two tags. The notes made are listed, with their HTML, on
// the server's "/svc/" page.
#include "ConsentFake.h"
#include "OAuthCheck.h"
#include "OAuthRequestTokens.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

namespace devserver {

class EvernoteFake : public ConsentFake {
public:
    EvernoteFake();

    static constexpr const char* kConsumerKey = "ekehykfliev-5749";
    static constexpr const char* kConsumerSecret = "e41b07ad9c35f628";

    struct Note {
        QString deployment;  // "intl" or "china"
        QString title;
        QString url;
        QString content;
        QString notebookGuid;
        QString notebook;
        QStringList tags;
    };

    QString name() const override { return QStringLiteral("evernote"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    QStringList applicationKeySettings() const override
    {
        return {QStringLiteral("EvernoteConsumerKey"), QStringLiteral("EvernoteConsumerSecret")};
    }
    ServiceReply handle(const ServiceRequest& request) override;
    QJsonArray held() const override;

    // A signed-in account at a deployment without the page: its access token (key and secret).
    OAuthSecrets issueAccessToken(const QString& deployment = QStringLiteral("intl"));
    // The next `count` calls of `method` ("NoteStore.createTag", ...) answer a method error; an empty
    // `message` gives one without message.
    void failMethod(const QString& method, int count, int code = 1, const QString& message = QString());
    // The next `count` calls to `path` (below the prefix, "/oauth/access_token") answer `status`.
    void failPath(const QString& path, int count, int status);
    // The account's notebooks: (guid, name, default) each.
    void setNotebooks(const QList<std::tuple<QString, QString, bool>>& notebooks);
    void setTags(const QStringList& names);

    QList<Note> notes() const;
    QStringList tagNames() const;
    // The JSON-RPC methods received, in order.
    QStringList calls() const;
    // Why the last refused request was refused.
    QString problem() const;
    // {"notes": [{"deployment", "title", "url", "content", "notebookGuid", "notebook", "tags"}], "tagNames",
    // "problem"}.
    QJsonObject inspection() const override;

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;

private:
    enum class Signer { Consumer, RequestToken };
    QString signatureProblem(const ServiceRequest& request, const QString& url, Signer signer);
    ServiceReply requestToken(const ServiceRequest& request, const QString& deployment, const QString& url);
    ServiceReply accessToken(const ServiceRequest& request, const QString& deployment, const QString& url);
    ServiceReply rpc(const ServiceRequest& request, const QString& deployment);
    OAuthSecrets newAccessToken(const QString& deployment);

    OAuthRequestTokens m_requestTokens; // their realm: the deployment asked
    QMap<QString, QPair<QString, QString>> m_accessTokens;  // token -> (secret, deployment)
    NonceMemory m_nonces;
    QList<std::tuple<QString, QString, bool>> m_notebooks;
    QStringList m_tags;
    QList<Note> m_notes;
    QStringList m_calls;
    QMap<QString, std::tuple<int, int, QString>> m_methodFailures;  // method -> (count, code, message)
    QMap<QString, QPair<int, int>> m_pathFailures;                   // path -> (count, status)
    QString m_problem;
};

} // namespace devserver
