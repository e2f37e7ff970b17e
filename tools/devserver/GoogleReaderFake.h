#pragma once
// Google Reader's notes, as the sharer uses them (the service itself has closed; this fake is the only one).
//
// "/accounts/ClientLogin" (POST, a form with "Email", "Passwd", "service" = "reader", "accountType" = "GOOGLE" and
// a "source") answers the demo account (kEmail and the password, "demo" unless a test sets another) with three
// lines "SID=", "LSID=" and "Auth=" of a new session; a wrong password gets 403 "Error=BadAuthentication", and
// when told, every sign-in gets 403 "Error=CaptchaRequired" with the captcha lines. "/reader/api/0/token" (GET,
// with a "ck" query) wants the session twice, as the "SID" and "Auth" values of a "Cookie" field and as
// "Authorization: GoogleLogin auth=<Auth>", and answers a new edit token as plain text; "/reader/api/0/item/edit"
// (POST, the same two fields) takes a note whose "T" is a token handed out and not used yet. Refusals are 401.
// Every session value and token handed out is kept in the secret ledger.
#include "ServiceFake.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace devserver {

class GoogleReaderFake : public ServiceFake {
public:
    static constexpr const char* kEmail = "demo@example.com";

    // How the fake answers: as the service does, or with a page in another format.
    enum class Reply { Service, Html };

    struct Note {
        QString url;
        QString title;
        QString snippet;
        QString source;
    };

    QString name() const override { return QStringLiteral("googlereader"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // The password the demo account takes ("demo" until set).
    void setPassword(const QString& password);
    // Every sign-in answers "CaptchaRequired".
    void setCaptchaRequired(bool required);
    void setSignInReply(Reply reply);
    void setTokenReply(Reply reply);
    // The sessions handed out so far stop being accepted (as when they run out).
    void expireSessions();

    QList<Note> notes() const;
    // Sign-ins answered with a session.
    int sessionsIssued() const;
    // {"notes": [{"url", "title", "snippet", "source"}], "sessionsIssued"}.
    QJsonObject inspection() const override;

private:
    ServiceReply clientLogin(const ServiceRequest& request);
    // The session the request carries, checked both ways; empty when it carries none the fake knows.
    QString sessionOf(const ServiceRequest& request) const;

    mutable std::mutex m_mutex; // the server thread answers, the test steers and reads
    QString m_password = QStringLiteral("demo");
    bool m_captcha = false;
    Reply m_signInReply = Reply::Service;
    Reply m_tokenReply = Reply::Service;
    struct Session {
        QString sid;
        QString auth;
    };
    QList<Session> m_sessions;
    int m_issued = 0;
    QSet<QString> m_tokens;
    QList<Note> m_notes;
};

} // namespace devserver
