#pragma once
// Posts a link or a text to one or more of the user's Tumblr blogs (API version 2). The sign-in is the OAuth 1.0
// three-legged flow with a verifier (the base's page); the account's blogs are read with a signed GET of
// "user/info" before the share form shows, and the form's "Blog" row (only for an account with more than one
// blog) picks among them. Saving sends one signed POST to "blog/<host>/post" for each chosen blog (every blog
// when none was chosen); the share finishes when every post was taken and fails once, with one alert, when any
// was refused.
//
// A share replayed from the offline queue may carry no blog choice and the new sharer knows no blogs yet: it
// reads them first, then posts. Refusals are read from Tumblr's JSON ("meta" and "errors"); a refused sign-in
// (401, or the service's authentication texts) removes the stored token and opens the sign-in page again, after
// which the share goes on. Pictures and files are not taken: the sharer is not offered for them, and such an
// item that reaches it anyway fails with a clear message.
#include "platform/net/OAuth.h"
#include "sharing/core/RLYForm.h"
#include "sharing/core/RLYOAuthSharer.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class RLYTumblrV2 : public RLYOAuthSharer, public RLYFormOptionProvider {
public:
    RLYTumblrV2();

    // ---- class-level values ----
    QString sharerTitle() const override { return QStringLiteral("Tumblr"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }

    // ---- the life cycle ----
    // The page's end: a callback must carry both "oauth_token" and "oauth_verifier".
    void tokenAuthorizeView(RLYOAuthView& view, bool success, const RLYAuthorizeCallback& callback,
                            const STWError& error) override;
    // The share form once the blogs are known; otherwise `fetchBlogs` first. An account without a blog fails.
    void show() override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    bool send() override;
    void stopSending() override;

    // The "Blog" row's options: the account's blogs, at once.
    void enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list) override;

    // ---- the blogs ----
    // Reads the account's blogs (a signed GET of "user/info"); then shows the form or, for a send that waited
    // for them, sends.
    void fetchBlogs();
    // The "user" object of the last user/info reply (empty until one came).
    const QVariantMap& userInfo() const { return userInfo_; }
    bool blogsKnown() const { return blogsKnown_; }
    // The host of each blog's "url", in the reply's order.
    QStringList blogNames() const { return blogNames_; }
    // The blog hosts of a user/info "user" object; entries without an address are left out.
    static QStringList blogNamesOf(const QVariantMap& user);

    QUrl apiBaseURL() const { return apiBase_; }

private:
    enum class AfterBlogs { Show, Send };

    void blogsAnswered(const OAuthTicket& ticket, const QByteArray& body);
    void postAnswered(quint64 send, const QString& blog, const OAuthTicket& ticket, const QByteArray& body);
    // A refusal of the service: a new sign-in when it refused the token (then `pending`), else a failure with
    // its message.
    void refused(const OAuthTicket& ticket, const QByteArray& body, int pending, const QString& context);
    void signInAgain(int pending);
    void fail(const QString& message, int should = FailureNothing);
    // A link or a text; anything else ends the share with a failure.
    bool takesItem();
    QStringList chosenBlogs() const;
    QUrl apiURL(const QString& path) const;

    QUrl apiBase_;
    QVariantMap userInfo_;
    QStringList blogNames_;
    bool blogsKnown_ = false;
    AfterBlogs afterBlogs_ = AfterBlogs::Show;
    std::shared_ptr<OAuthFetcher> blogsFetcher_;

    // The posts of the send under way (by blog), the blogs that took this item's post already (a send after a
    // new sign-in leaves them out), and whether a post of this send failed.
    quint64 sendNumber_ = 0;
    QSet<QString> inflightPostRequests_;
    std::vector<std::shared_ptr<OAuthFetcher>> postCalls_;
    QSet<QString> postedBlogs_;
    bool failed_ = false;
};
