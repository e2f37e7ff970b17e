#pragma once
// Saves a shared link as a note in the user's Google Reader account. The login form asks for the account's
// e-mail address and password, which the service's ClientLogin call checks before they are stored (in the
// keychain only). The session it answers (its "SID", "LSID" and "Auth" lines) is kept in memory for the run of
// the program and goes out only in the header fields of this sharer's own token and note requests, as a
// "Cookie" field and a "GoogleLogin" authorization: never through the shared cookie store, so never into the
// cookie file. Each note asks for a fresh edit token first. Both addresses are application settings (HTTPS;
// plain HTTP only on this machine, for the loopback fake).
#include "sharing/core/RLYSharer.h"

#include <QMap>
#include <QString>

class RLYGoogleReader : public RLYSharer {
public:
    // Session values by name ("SID", "LSID", "Auth", ...).
    using Session = QMap<QString, QString>;

    QString sharerTitle() const override { return QStringLiteral("Google Reader"); }
    bool canShareURL() const override { return true; }

    // "Email" (key "email") and "Password" (key "password").
    QList<RLYFormFieldSettings> authorizationFormFields() const override;
    QString authorizationFormCaption() const override;
    // Signs in with the entered address and password; stores them and goes on once the service accepts them.
    void authorizationFormValidate(const RLYFormValues& values) override;
    // One row "Note" (key "text") for a link; none for the other types.
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    // Signs in first when no session is kept for the stored address, then asks for an edit token and posts the
    // note. Reports the start once.
    bool send() override;
    // Removes the stored address and password and forgets the session.
    void logout() override;

    // The ClientLogin call with this address and password, its answer to `authFinished`.
    void getSession(const QString& email, const QString& password);
    // The session kept for the stored address; empty without one.
    Session session() const;
    // The header fields that sign a request with `session`: "Cookie" (one name=value pair per entry) and
    // "Authorization" ("GoogleLogin auth=" and the "Auth" value).
    static QVariantMap signedHeaderFields(const Session& session);
    // The name/value lines of a ClientLogin reply: a line of exactly one "=" whose name and value are plain
    // tokens; any other line is left out.
    static Session sessionFromReply(const QString& reply);
    // The token reply's token: a plain token (one trailing line break allowed); null for anything else.
    static QString tokenFromReply(const QString& reply);

    // The three addresses, from the settings.
    static Url signInURL();
    static Url tokenURL(qint64 secondsSince1970);
    static Url noteURL();

    // The session kept in memory for the program's run (tests start without one).
    static void forgetSession();

private:
    void authFinished(RLYRequest& request);
    void tokenFinished(RLYRequest& request);
    void sendWithToken(const QString& token);
    void sendFinished(RLYRequest& request);
    std::shared_ptr<RLYRequest> makeRequest(const Url& url, const QString& method,
                                            void (RLYGoogleReader::*finished)(RLYRequest&));
    void requestToken();

    // A sign-in was started by `send`, which goes on once it succeeds.
    bool sendAfterLogin_ = false;
    // The session in use was made by this share (a refused token then means the request, not an old session).
    bool signedInNow_ = false;
    // The login form's values while the service checks them.
    RLYFormValues pendingValues_;
    QString signingInAs_;
};
