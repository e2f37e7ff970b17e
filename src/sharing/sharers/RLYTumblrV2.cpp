/*
 * Signs the user in to Tumblr, reads the account's blogs, shows the share form and posts the item
 * once per blog. Both `show` and `send` may find the blogs unknown; they note in `afterBlogs_`
 * which of them waits, and `blogsAnswered` calls that one again. `send` starts all posts together,
 * and `postAnswered` gathers the answers into one outcome through `inflightPostRequests_`,
 * `failed_` and `sendNumber_`. A refused token leads through `refused` to `signInAgain`, which
 * clears what is known of the account but keeps `postedBlogs_`, so the repeated send leaves out
 * blogs that already took the post.
 */
#include "sharing/sharers/RLYTumblrV2.h"

#include "data/extras/AppSettings.h"
#include "data/extras/ServiceFailure.h"
#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace {

QString tumblrText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

// An address setting without its trailing slashes, so paths can follow it.
QString withoutTrailingSlash(const QUrl& url)
{
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The form row and `chosenBlogs` must use the same key, or the user's choice is lost and the post
// goes to every blog.
const QString kBlogKey = QStringLiteral("blog");

} // namespace

RLYTumblrV2::RLYTumblrV2()
{
    setConsumer(AppSettings::string(QStringLiteral("TumblrConsumerKey")),
                AppSettings::string(QStringLiteral("TumblrConsumerSecret")));
    const QString web =
        withoutTrailingSlash(settingURL(QStringLiteral("TumblrWebBaseURL"), QStringLiteral("https://www.tumblr.com")));
    setEndpoints(QUrl(web + QStringLiteral("/oauth/request_token")), QUrl(web + QStringLiteral("/oauth/authorize")),
                 QUrl(web + QStringLiteral("/oauth/access_token")),
                 settingURL(QStringLiteral("TumblrCallbackURL"), QStringLiteral("https://stowly.com/callback/tumblr")));
    apiBase_ = QUrl(withoutTrailingSlash(settingURL(QStringLiteral("TumblrAPIBaseURL"),
                                                    QStringLiteral("https://api.tumblr.com")))
                    + QStringLiteral("/v2/"));
}

QUrl RLYTumblrV2::apiURL(const QString& path) const
{
    return QUrl(apiBase_.toString(QUrl::FullyEncoded) + path);
}

// ---- sign-in ----

void RLYTumblrV2::tokenAuthorizeView(RLYOAuthView& view, bool success, const RLYAuthorizeCallback& callback,
                                     const STWError& error)
{
    // Without the verifier the access token cannot be asked for; the base turns a denial or a callback without
    // any value into its own ending.
    if (success && callback.hasValues() && callback.value(QStringLiteral("denied")).isNull()
        && (callback.value(QStringLiteral("oauth_token")).isEmpty()
            || callback.value(QStringLiteral("oauth_verifier")).isEmpty())) {
        // The base is not called on this path, so no access token is asked for with half a
        // callback.
        failWithAlert(tumblrText("Authorize Error"), tumblrText("Tumblr did not confirm the sign-in. Please try again."));
        closeOwnScreen();
        return;
    }
    RLYOAuthSharer::tokenAuthorizeView(view, success, callback, error);
}

// ---- the blogs ----

QStringList RLYTumblrV2::blogNamesOf(const QVariantMap& user)
{
    QStringList names;
    for (const QVariant& entry : user.value(QStringLiteral("blogs")).toList()) {
        const QVariant url = entry.toMap().value(QStringLiteral("url"));
        if (url.typeId() != QMetaType::QString)
            continue;
        const QString host = QUrl(url.toString()).host();
        if (!host.isEmpty() && !names.contains(host))
            names << host;
    }
    return names;
}

// `afterBlogs_` must be set before this call: it decides what follows the answer, and also what is
// resumed when a sign-in has to come first.
void RLYTumblrV2::fetchBlogs()
{
    if (!restoreAccessToken()) {
        signInAgain(afterBlogs_ == AfterBlogs::Send ? PendingTryToSend : PendingShare);
        return;
    }
    setSending(true); // the share waits for the service, not for a screen
    // The callback holds the sharer weakly, so a call under way does not keep an abandoned share
    // alive.
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    if (blogsFetcher_)
        blogsFetcher_->cancel();
    blogsFetcher_ = OAuthFetcher::fetch(signedRequest(QStringLiteral("GET"), apiURL(QStringLiteral("user/info"))),
                                        [weak](const OAuthTicket& ticket, const QByteArray& body) {
                                            auto self = std::static_pointer_cast<RLYTumblrV2>(weak.lock());
                                            if (!self || self->hasEnded())
                                                return;
                                            // The finished fetcher is dropped and the sending
                                            // state ended before the answer is handled, because
                                            // handling it may show the form, start the posts or
                                            // begin a new sign-in.
                                            self->blogsFetcher_.reset();
                                            self->setSending(false);
                                            self->blogsAnswered(ticket, body);
                                        });
}

void RLYTumblrV2::blogsAnswered(const OAuthTicket& ticket, const QByteArray& body)
{
    const int pending = afterBlogs_ == AfterBlogs::Send ? PendingTryToSend : PendingShare;
    if (!ticket.didSucceed) {
        refused(ticket, body, pending, tumblrText("Your Tumblr blogs could not be read."));
        return;
    }
    const JsonParseResult parsed = parseJson(body);
    const QVariantMap reply = parsed.value.toMap();
    const QVariant user = reply.value(QStringLiteral("response")).toMap().value(QStringLiteral("user"));
    // Only a reply without a "user" object is unusable. A user without blogs passes here and is
    // reported later by `show` or `send`.
    if (!parsed.ok() || user.typeId() != QMetaType::QVariantMap) {
        qCInfo(lcSharing) << "sharing: Tumblr's user/info reply is unusable:"
                          << (parsed.ok() ? QStringLiteral("no user") : parsed.error);
        fail(tumblrText("Your Tumblr blogs could not be read."));
        return;
    }
    userInfo_ = user.toMap();
    blogNames_ = blogNamesOf(userInfo_);
    // Known is kept apart from the list being empty; otherwise an account without blogs would be
    // read again and again instead of failing.
    blogsKnown_ = true;
    if (afterBlogs_ == AfterBlogs::Send)
        send();
    else
        show();
}

// On false the share has already been ended with a failure, so callers only return.
bool RLYTumblrV2::takesItem()
{
    const int type = item()->shareType();
    if (type == RLYItem::ShareTypeURL || type == RLYItem::ShareTypeText)
        return true;
    fail(tumblrText("Tumblr takes only links and texts."));
    return false;
}

// Runs a second time from `blogsAnswered` when the blogs had to be read first; the second pass
// finds `blogsKnown_` set and goes on to the form.
void RLYTumblrV2::show()
{
    if (!takesItem())
        return;
    if (!blogsKnown_) {
        afterBlogs_ = AfterBlogs::Show;
        fetchBlogs();
        return;
    }
    if (blogNames_.isEmpty()) {
        fail(tumblrText("Your Tumblr account has no blog to post to."));
        return;
    }
    RLYOAuthSharer::show();
}

// The rows are the same for links and texts, so the share type is not looked at. The blogs must be
// known by now, since they decide whether there is a "Blog" row.
QList<RLYFormFieldSettings> RLYTumblrV2::shareFormFieldsForType(int) const
{
    QList<RLYFormFieldSettings> rows{
        {tumblrText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}}};
    // With a single blog there is no row and so no choice, and `send` falls back to `blogNames_`,
    // which holds just that blog.
    if (blogNames_.size() > 1) {
        RLYFormFieldSettings blog{tumblrText("Blog"), kBlogKey, RLYFormFieldSettings::Options, blogNames_.first(),
                                  blogNames_};
        blog.optionsTitle = tumblrText("Blog");
        // Index 0 matches the row's start value, `blogNames_.first()`; change the two together.
        blog.curIndexes = QStringLiteral("0");
        blog.allowMultiple = true;
        blog.staticOptions = false;
        // The form holds the provider only weakly.
        blog.optionProvider = const_cast<RLYTumblrV2*>(this)->sharedAs<RLYTumblrV2>();
        rows << blog;
    }
    RLYFormFieldSettings state{tumblrText("State"), QStringLiteral("state"), RLYFormFieldSettings::Options,
                               QStringLiteral("Published"),
                               {QStringLiteral("Published"), QStringLiteral("Queue"), QStringLiteral("Private"),
                                QStringLiteral("Draft")}};
    state.optionsTitle = tumblrText("State");
    state.curIndexes = QStringLiteral("0");
    rows << RLYFormFieldSettings{tumblrText("Description"), QStringLiteral("description"), RLYFormFieldSettings::Text,
                                 item()->text(), {}}
         << RLYFormFieldSettings{tumblrText("Tags"), QStringLiteral("tags"), RLYFormFieldSettings::Text, item()->tags(), {}}
         << RLYFormFieldSettings{tumblrText("Slug"), QStringLiteral("slug"), RLYFormFieldSettings::Text, QString(), {}}
         << state
         << RLYFormFieldSettings{tumblrText("Send to Twitter"), QStringLiteral("twitter"), RLYFormFieldSettings::Switch,
                                 QStringLiteral("0"), {}};
    return rows;
}

// Answers from the list already read, without a call to the service.
void RLYTumblrV2::enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list)
{
    if (list)
        list->optionsEnumerated(blogNames_);
}

// ---- posting ----

QStringList RLYTumblrV2::chosenBlogs() const
{
    QStringList blogs;
    // Several blogs come as one comma-separated value: "a.tumblr.com, b.tumblr.com,,a.tumblr.com"
    // gives a.tumblr.com and b.tumblr.com, with blanks, empty parts and repeats dropped.
    for (const QString& part : item()->customValueForKey(kBlogKey).toString().split(QLatin1Char(',')))
        if (const QString blog = part.trimmed(); !blog.isEmpty() && !blogs.contains(blog))
            blogs << blog;
    return blogs;
}

// Returns false only when `validateItem` refuses the item. True also covers a share that has
// already failed, or that waits for a sign-in or for the blogs.
bool RLYTumblrV2::send()
{
    if (!validateItem())
        return false;
    if (!takesItem())
        return true;
    if (!restoreAccessToken()) {
        // A replay after a sign-out: there is no token to sign the posts with.
        signInAgain(PendingTryToSend);
        return true;
    }
    const int type = item()->shareType();
    QStringList blogs = chosenBlogs();
    // An explicit choice is used as it stands, without reading the account's blogs; only a missing
    // choice needs the full list.
    if (blogs.isEmpty()) {
        if (!blogsKnown_) {
            // A share replayed from the queue without a choice: read the account's blogs first.
            afterBlogs_ = AfterBlogs::Send;
            fetchBlogs();
            return true;
        }
        blogs = blogNames_;
    }
    if (blogs.isEmpty()) {
        fail(tumblrText("Your Tumblr account has no blog to post to."));
        return true;
    }

    OAuthParameters fields;
    // The form's words are sent in lower case, "Queue" as "queue"; an item without a state is
    // published.
    QString state = item()->customValueForKey(QStringLiteral("state")).toString().toLower();
    fields << qMakePair(QStringLiteral("state"), state.isEmpty() ? QStringLiteral("published") : state);
    for (const QString& key : {QStringLiteral("description"), QStringLiteral("tags"), QStringLiteral("slug")}) {
        const QString value = key == QLatin1String("tags") ? item()->tags() : item()->customValueForKey(key).toString();
        if (!value.isEmpty())
            fields << qMakePair(key, value);
    }
    // Anything but a switch set to "1" turns the tweet off, so an item that never went through the
    // form is not sent on to Twitter.
    if (item()->customValueForKey(QStringLiteral("twitter")).toString() != QLatin1String("1"))
        fields << qMakePair(QStringLiteral("tweet"), QStringLiteral("off"));
    if (!item()->title().isEmpty())
        fields << qMakePair(QStringLiteral("title"), item()->title());
    if (type == RLYItem::ShareTypeURL)
        fields << qMakePair(QStringLiteral("type"), QStringLiteral("link"))
               << qMakePair(QStringLiteral("url"), item()->URL().absoluteString());
    else
        fields << qMakePair(QStringLiteral("type"), QStringLiteral("text"))
               << qMakePair(QStringLiteral("body"), item()->text());

    // Each callback carries this number, which lets `postAnswered` tell answers of this send from
    // those of an earlier or stopped one.
    const quint64 number = ++sendNumber_;
    failed_ = false;
    inflightPostRequests_.clear();
    postCalls_.clear();
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    for (const QString& blog : blogs) {
        if (postedBlogs_.contains(blog))
            continue; // took this item's post before a new sign-in
        inflightPostRequests_.insert(blog);
        // The blog is percent-encoded so that whatever the item carries stays a single path
        // segment.
        const QUrl url = apiURL(QStringLiteral("blog/%1/post").arg(QString::fromLatin1(QUrl::toPercentEncoding(blog))));
        postCalls_.push_back(OAuthFetcher::fetch(signedRequest(QStringLiteral("POST"), url, fields),
                                                 [weak, number, blog](const OAuthTicket& ticket, const QByteArray& body) {
                                                     if (auto self = std::static_pointer_cast<RLYTumblrV2>(weak.lock()))
                                                         self->postAnswered(number, blog, ticket, body);
                                                 }));
    }
    // Nothing was started because every blog had taken the post in an earlier send, so the share
    // is complete.
    if (inflightPostRequests_.isEmpty()) {
        sendDidFinish();
        return true;
    }
    sendDidStart();
    return true;
}

void RLYTumblrV2::stopSending()
{
    // The list is emptied before the calls are cancelled, so the member no longer holds them while
    // `cancel` runs.
    for (const auto& call : std::exchange(postCalls_, {}))
        call->cancel();
    if (blogsFetcher_)
        std::exchange(blogsFetcher_, nullptr)->cancel();
    ++sendNumber_; // an answer that still comes belongs to no send
    RLYOAuthSharer::stopSending();
}

void RLYTumblrV2::postAnswered(quint64 send, const QString& blog, const OAuthTicket& ticket, const QByteArray& body)
{
    // Recorded before the check for a stale send: a post that Tumblr took counts even when its
    // send was stopped or replaced, and must not be repeated. For example, an answer to send 1
    // arriving when `sendNumber_` is 2 marks its blog and does nothing else.
    if (ticket.didSucceed)
        postedBlogs_.insert(blog);
    if (send != sendNumber_ || hasEnded())
        return;
    inflightPostRequests_.remove(blog);
    if (ticket.didSucceed) {
        // The last answer finishes the share, in whatever order the blogs reply. After a failure,
        // later successes are still recorded above but cannot finish it.
        if (inflightPostRequests_.isEmpty() && !failed_)
            sendDidFinish();
        return;
    }
    // The first failure of a send is its outcome; the others, and successes after it, change nothing.
    if (failed_)
        return;
    failed_ = true;
    refused(ticket, body, PendingTryToSend, tumblrText("Tumblr did not take the post for %@.", {blog}));
}

// ---- failures ----

void RLYTumblrV2::refused(const OAuthTicket& ticket, const QByteArray& body, int pending, const QString& context)
{
    // Status 0 means there was no HTTP answer to read a refusal from. The failure asks for the
    // item to stay queued, so that it can be tried again.
    if (ticket.status == 0) {
        qCInfo(lcSharing) << "sharing: Tumblr could not be reached; error" << ticket.error.code;
        fail(ticket.error.text.isEmpty() ? context : context + QLatin1Char(' ') + ticket.error.text, FailureKeepQueued);
        return;
    }
    const ServiceFailure failure = serviceFailure(ticket.status, body);
    qCInfo(lcSharing) << "sharing: Tumblr refused a call; status" << ticket.status;
    // `pending` names the step to resume after the sign-in: the form for a blog read that `show`
    // asked for, the send otherwise.
    if (failure.signInAgain) {
        signInAgain(pending);
        return;
    }
    fail(context + QLatin1Char(' ') + failure.message, failureCodeForStatus(ticket.status));
}

void RLYTumblrV2::signInAgain(int pending)
{
    // The stored token is no longer taken: forget it and the account it belonged to, and sign in anew; the
    // share goes on afterwards (a replay in the background cannot show the page and fails instead).
    deleteStoredAccessToken();
    userInfo_.clear();
    // The next sign-in may be to another account, so its blogs have to be read afresh.
    blogNames_.clear();
    blogsKnown_ = false;
    setSending(false);
    // Set before the prompt, so that the sign-in knows what to go on with once it ends.
    setPendingAction(pending);
    promptAuthorization();
}

void RLYTumblrV2::fail(const QString& message, int should)
{
    // The sending state ends first, since a failure can come while the share still waits for the
    // service.
    setSending(false);
    // The message is passed as an argument and not as the format, because it can hold text from
    // the service with percent signs of its own.
    sendDidFailWithError(RLY::error(QStringLiteral("%@"), {message}), should);
}
