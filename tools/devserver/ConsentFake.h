#pragma once
// The web side of a service that lets another application act for its user (OAuth): the page where the user
// allows or denies Stowly, and the service's web session. The fakes of such services derive from it and say
// which requests the page may answer and where Allow and Deny lead.
//
// The page (GET) shows the service, the application, what it may do, and the buttons Allow (id "allow") and Deny
// (id "deny"); they post the request's fields back to the same address with "answer" = "allow" or "deny". Allow
// starts the browser's session at the service: a cookie named "<name>_session" set on the fake's own mount path
// only ("/svc/<name>/"), so that clearing the cookies of the page's address signs the user out of this fake and of
// no other. While that session lasts, a new request of a client it allowed is answered at once, as the services
// do, without the page.
//
// A fake that names an account (`requireSignIn`) asks for its user name and password on the page while the browser
// has no session there: Allow checks them (fields "email" and "pass") and answers a wrong pair on the page again.
//
// Thread-safe: every call takes `m_mutex`; the hooks below run under it.
#include "ServiceFake.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace devserver {

class ConsentFake : public ServiceFake {
public:
    // How many browser sessions the page started (each Allow without a session starts one).
    int sessionCount() const;

protected:
    // `title`: the service as the page names it; `abilities`: what the application may do, one line each.
    ConsentFake(QString title, QStringList abilities);

    // Answers the authorization page's address: GET shows the page (or answers at once for a remembered
    // approval), POST takes the answer. Takes the lock.
    ServiceReply consent(const ServiceRequest& request);
    // The page the callback address shows when a browser follows it instead of the application.
    ServiceReply callbackPage() const;
    // The account the page signs in with (set once, by the constructor of a fake that has one).
    void requireSignIn(QString user, QString password);

    // What the service makes of a request for the page, under the lock: the client it is for (approvals are
    // remembered per client) and why it cannot be answered ("" when it can: not for an unknown client or a
    // return address that is not the client's).
    struct ConsentCheck {
        QString client;
        QString problem;
    };
    virtual ConsentCheck checkConsent(const ServiceRequest& request) const = 0;
    // Where Allow (`allowed`) or Deny leads, with what the service hands out. Under the lock.
    virtual QString answerTarget(const ServiceRequest& request, bool allowed) = 0;
    // Markup shown under the page's buttons (links of the service's own); none by default. Under the lock.
    virtual QString pageFooter(const ServiceRequest&) const { return {}; }

    mutable std::mutex m_mutex;

private:
    QString sessionOf(const ServiceRequest& request) const;
    // The page itself, asking for the account when `askAccount`, with `problem` above the buttons.
    ServiceReply consentPage(const ServiceRequest& request, bool askAccount, const QString& problem, int status) const;

    QString m_title;
    QStringList m_abilities;
    QString m_user;     // empty: no sign-in asked
    QString m_password;
    QHash<QString, QSet<QString>> m_sessions; // session cookie -> clients it allowed
};

// A redirect to `location` (which never carries line breaks into the header), with a link for a browser that
// does not follow it.
ServiceReply redirectReply(const QString& location);

// A page in the style of the consent page: `card` is the page's body markup, already escaped.
ServiceReply consentStylePage(int status, const QString& title, const QString& card);

// Every parameter of a request signed with OAuth 1.0: the Authorization header's fields, the query and a form
// body (a later one of the same name wins).
QMap<QString, QString> oauthRequestFields(const ServiceRequest& request);

// `target` with `fields` added to its query (after the fields it has).
QString withQuery(const QString& target, const QList<QPair<QString, QString>>& fields);

} // namespace devserver
