/*
 * Turns a tweet id into stored item data: it authorizes a request to the API host, runs it
 * synchronously on the calling thread, flattens the JSON reply into numbered meta values and
 * commits them to the item. The static functions choose host, keys and signature; they share the
 * base URL override, the flag of a running token fetch, and the tokens and account choice kept in
 * persistent storage. An instance goes from main through downloadWithFileDownloader to
 * tweetDownloaded for a usable reply, and ends in clearDownloading, which tells the OfflineQueue
 * whether the tweet was stored. After construction, item_ and stored_ are touched only under
 * mutex_.
 */
#include "offline/TweetDownloader.h"

#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/Action.h"
#include "data/services/RLY.h"
#include "offline/Asset.h"
#include "offline/Assets.h"
#include "offline/FileDownloader.h"
#include "offline/FileWriter.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/OAuth.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>

// Initialized at program start, so the static initializers of other source files must not use it:
// their order relative to this one is not fixed.
const QString TweetDownloader::kSharerId = QStringLiteral("RLYTwitter");

namespace {

const QString kAccountIdentifierKey = QStringLiteral("TwitterAccountIdentifier");

// Guards baseOverride. As in the two functions below, the function-local static is built on first
// use, which the language makes thread-safe, so it is ready even for an early caller.
std::mutex& baseMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& baseOverride()
{
    static QString value;
    return value;
}

// True while a token request is under way. Both fetch functions claim it with exchange(true) and
// must set it back to false once the request is over, or no later fetch could start.
std::atomic<bool>& fetchRunning()
{
    static std::atomic<bool> running{false};
    return running;
}

// key "=" escaped value, joined with "&", in the map's key order.
QString queryString(const QVariantMap& parameters, bool skipCallback)
{
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // Used for the form body of a POST; withQuery passes false and keeps the callback.
        if (skipCallback && it.key() == QLatin1String("oauth_callback"))
            continue;
        // Only the value is escaped, so keys have to be plain names that need no escaping, such as
        // "include_entities".
        pairs << it.key() + QLatin1Char('=') + percentEscape(it.value().toString());
    }
    return pairs.join(QLatin1Char('&'));
}

// Replaces whatever query the URL already had, unless there are no parameters, when the URL comes
// back untouched.
QUrl withQuery(const QUrl& url, const QVariantMap& parameters)
{
    if (parameters.isEmpty())
        return url;
    QUrl result(url);
    // The values are already percent-escaped; strict mode takes the string as encoded text instead
    // of trying to repair it.
    result.setQuery(queryString(parameters, false), QUrl::StrictMode);
    return result;
}

// Runs one request on this thread; the downloader (finished) for its status and body.
std::shared_ptr<FileDownloader> runRequest(const UrlRequest& request)
{
    // The fully encoded form keeps the escapes of the query intact on the way into Url. A tweet
    // request then carries the same id and flags that were signed.
    auto downloader = std::make_shared<FileDownloader>(Url(request.url().toString(QUrl::FullyEncoded)), nullptr,
                                                       FileDownloader::Selector());
    // Constructing with the URL is not enough: the method, the body and the Authorization header
    // travel only in the request, so it has to be set before start.
    downloader->setRequest(request);
    downloader->start();
    return downloader;
}

bool acceptableBase(const QString& text)
{
    const QUrl url(text);
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

} // namespace

// ---- hosts and keys ----------------------------------------------------------------------------------------

void TweetDownloader::setApiBaseURL(const QString& baseUrl)
{
    // A refused URL leaves the earlier override in force; an empty one clears it, so that
    // apiBaseURL goes back to the setting.
    std::lock_guard lock(baseMutex());
    if (baseUrl.isEmpty() || acceptableBase(baseUrl))
        baseOverride() = baseUrl;
    else
        qWarning("Twitter API base URL ignored: only HTTPS or a loopback server is accepted");
}

QString TweetDownloader::apiBaseURL()
{
    QString base;
    {
        // The lock covers just the copy of the override; the settings are read after it is
        // released.
        std::lock_guard lock(baseMutex());
        base = baseOverride();
    }
    if (base.isEmpty())
        base = AppSettings::string(QStringLiteral("TwitterAPIBaseURL"), QStringLiteral("https://api.twitter.com"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString TweetDownloader::consumerKey()
{
    return AppSettings::string(QStringLiteral("TwitterConsumerKey"));
}

QString TweetDownloader::consumerSecret()
{
    return AppSettings::string(QStringLiteral("TwitterConsumerSecret"));
}

QString TweetDownloader::accessToken()
{
    return RLY::getAuthValueForKey(QStringLiteral("accessKey"), kSharerId);
}

QString TweetDownloader::accessTokenSecret()
{
    return RLY::getAuthValueForKey(QStringLiteral("accessSecret"), kSharerId);
}

QString TweetDownloader::appAccessToken()
{
    return RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), kSharerId);
}

// ---- authorization -----------------------------------------------------------------------------------------

bool TweetDownloader::isSocialAccountAuthorized()
{
    return TwitterAccountStore::shared()->accessGranted();
}

// Finds the account to sign with, or nothing when access is missing or no choice can be made. This
// is not a pure query: it may save a choice, and canDownloadTweets and twitterRequestWithURL both
// come through here.
std::optional<TwitterAccount> TweetDownloader::selectedTwitterAccount()
{
    if (!isSocialAccountAuthorized())
        return std::nullopt;
    const QList<TwitterAccount> accounts = TwitterAccountStore::shared()->twitterAccounts();
    const QVariant stored = getDefault(kAccountIdentifierKey);
    if (stored.isValid() && !stored.isNull()) {
        const QString identifier = stored.toString();
        for (const TwitterAccount& account : accounts)
            if (account.identifier == identifier)
                return account;
        // A saved identifier that matches no present account yields nothing rather than another
        // account, so requests are not sent in the name of someone the user did not pick.
        return std::nullopt;
    }
    // With no saved choice, a single account is taken and remembered, but only if the sharer has
    // no complete user token pair; otherwise those tokens keep serving. With two or more accounts
    // the user has to choose.
    if (!isManualAccountAuthorized() && accounts.size() == 1) {
        selectAccount(accounts.first());
        return accounts.first();
    }
    return std::nullopt;
}

void TweetDownloader::selectAccount(const std::optional<TwitterAccount>& account)
{
    // No account removes the key altogether, which lets selectedTwitterAccount make its automatic
    // choice again.
    if (account)
        setDefault(kAccountIdentifierKey, account->identifier);
    else
        UserDefaults::standardUserDefaults().removeObjectForKey(kAccountIdentifierKey);
}

bool TweetDownloader::isManualAccountAuthorized()
{
    // Both halves are needed, since an OAuth signature uses the token secret as well as the token.
    return !accessToken().isEmpty() && !accessTokenSecret().isEmpty();
}

bool TweetDownloader::isAppAccountAuthorized()
{
    return !appAccessToken().isEmpty();
}

bool TweetDownloader::canDownloadTweets()
{
    return selectedTwitterAccount() || isManualAccountAuthorized() || isAppAccountAuthorized();
}

// ---- requests ----------------------------------------------------------------------------------------------

std::optional<UrlRequest> TweetDownloader::twitterRequestWithURL(const QUrl& url, const QString& method,
                                                                 const QVariantMap& parameters,
                                                                 bool requireUserAccount)
{
    if (const std::optional<TwitterAccount> account = selectedTwitterAccount())
        return twitterRequestWithURL(url, method, parameters, *account);
    // The bearer token is used only if the caller allows it and both user token values are empty.
    // In every other case, also with just one of them present, the request is signed with OAuth. A
    // caller that keeps the default requireUserAccount therefore does not get a bearer request.
    if (!requireUserAccount && accessToken().isEmpty() && accessTokenSecret().isEmpty())
        return twitterAppRequestWithURL(url, method, parameters);
    return oauthRequestWithURL(url, method, parameters);
}

UrlRequest TweetDownloader::twitterRequestWithURL(const QUrl& url, const QString& method,
                                                  const QVariantMap& parameters, const TwitterAccount& account)
{
    // Reduces the method to the three spellings the account store knows: "post" becomes "POST",
    // and anything other than DELETE or POST is sent as GET.
    QString verb = QStringLiteral("GET");
    if (method.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0)
        verb = QStringLiteral("DELETE");
    else if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0)
        verb = QStringLiteral("POST");
    return TwitterAccountStore::shared()->signedRequest(url, verb, parameters, account);
}

UrlRequest TweetDownloader::oauthRequestWithURL(const QUrl& url, const QString& method, const QVariantMap& parameters)
{
    return oauthSignedRequest(method, url, oauthParameters(parameters),
                              OAuthCredentials{consumerKey(), consumerSecret(), accessToken(), accessTokenSecret()});
}

std::optional<UrlRequest> TweetDownloader::twitterAppRequestWithURL(const QUrl& url, const QString& method,
                                                                    const QVariantMap& parameters)
{
    const QString token = appAccessToken();
    // No token is fetched here; the caller gets nothing and has to run one of the fetch functions
    // first.
    if (token.isEmpty())
        return std::nullopt;
    // A GET carries its parameters in the query, while a POST leaves the URL alone and carries
    // them in the body below.
    const bool isGet = method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0;
    UrlRequest request(isGet ? withQuery(url, parameters) : url, 30);
    request.setHttpMethod(method);
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0) {
        const QString body = queryString(parameters, true);
        if (!body.isEmpty())
            request.setHttpBody(body.toUtf8());
    }
    request.setValue(QStringLiteral("Bearer ") + token, QStringLiteral("Authorization"));
    return request;
}

UrlRequest TweetDownloader::requestForFetchingAppAccessToken()
{
    UrlRequest request(QUrl(apiBaseURL() + QStringLiteral("/oauth2/token")), 30);
    request.setHttpMethod(QStringLiteral("POST"));
    request.setHttpBody(QByteArrayLiteral("grant_type=client_credentials"));
    // Key and secret are escaped separately, so that the one bare colon between them is the
    // separator. For key "ab" and secret "cd" the text "ab:cd" gives the header "Basic YWI6Y2Q=".
    const QString credentials = percentEscape(consumerKey()) + QLatin1Char(':') + percentEscape(consumerSecret());
    request.setValue(QStringLiteral("Basic ") + QString::fromLatin1(credentials.toUtf8().toBase64()),
                     QStringLiteral("Authorization"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"),
                     QStringLiteral("Content-Type"));
    return request;
}

namespace {

// Sends the token request on this thread; stores a bearer token. The token of this reply (or empty).
QString fetchTokenNow(QString* error)
{
    auto downloader = runRequest(TweetDownloader::requestForFetchingAppAccessToken());
    // Status 0 is handled apart from HTTP failures because there is no code to report. In both
    // cases the stored token stays as it was.
    if (downloader->statusCode() == 0) {
        if (error)
            *error = QStringLiteral("The token request failed without a reply.");
        return QString();
    }
    if (!downloader->success()) {
        if (error)
            *error = QStringLiteral("The token request failed with HTTP %1.").arg(downloader->statusCode());
        return QString();
    }
    const QVariantMap reply = jsonValue(downloader->data()).toMap();
    // Only a bearer token fits the header that twitterAppRequestWithURL builds. Another type, or a
    // body that is not a JSON object, returns an empty token without setting an error and without
    // touching the stored one.
    if (reply.value(QStringLiteral("token_type")).toString() != QLatin1String("bearer"))
        return QString();
    const QString token = reply.value(QStringLiteral("access_token")).toString();
    TweetDownloader::receivedAppAccessToken(token);
    return token;
}

} // namespace

void TweetDownloader::fetchAppAccessTokenWithHandler(std::function<void(const QString&, const QString&)> handler)
{
    // The exchange tests and claims the flag in one step, so two threads cannot both start a
    // fetch. The loser's handler is called at once, on the calling thread, with two empty strings.
    if (fetchRunning().exchange(true)) {
        if (handler)
            handler(QString(), QString());
        return;
    }
    dispatchGlobal(DispatchPriority::Background, [handler = std::move(handler)] {
        QString error;
        const QString token = fetchTokenNow(&error);
        // Released before the handler runs, so the handler may itself start another fetch.
        fetchRunning() = false;
        if (handler)
            handler(token, error);
    });
}

QString TweetDownloader::fetchedAppAccessTokenWithError(QString* error)
{
    // Shares the flag with the asynchronous variant. If a fetch is already running this returns
    // empty without waiting, and leaves the error untouched.
    if (fetchRunning().exchange(true))
        return QString();
    fetchTokenNow(error);
    fetchRunning() = false;
    // Reads the store instead of using the result of fetchTokenNow, so after a failed fetch a
    // token stored earlier is still returned. Callers that must know of the failure have to look
    // at the error.
    return appAccessToken();
}

void TweetDownloader::receivedAppAccessToken(const QString& token)
{
    if (token.isEmpty())
        RLY::removeAuthValueForKey(QStringLiteral("appAccessToken"), kSharerId);
    else
        RLY::setAuthValue(token, QStringLiteral("appAccessToken"), kSharerId);
}

// ---- one download ------------------------------------------------------------------------------------------

TweetDownloader::TweetDownloader(const Item& item)
    : item_(item)
    , tweetId_(item.getMeta(1).toString())
{
}

Item TweetDownloader::item() const
{
    // Returns a copy, since another thread may change item_ as soon as the lock is gone. The mutex
    // is not recursive, so this must not be called while holding it.
    std::lock_guard lock(mutex_);
    return item_;
}

void TweetDownloader::main()
{
    downloadWithFileDownloader();
}

QUrl TweetDownloader::tweetURL() const
{
    return QUrl(apiBaseURL() + QStringLiteral("/1.1/statuses/show.json"));
}

// Runs one attempt and, after a 401, at most one repeat. Each way out reaches clearDownloading
// exactly once per call chain, because the repeat does it for the attempt that started it.
void TweetDownloader::downloadWithFileDownloader()
{
    const QVariantMap parameters{{QStringLiteral("id"), tweetId_}, {QStringLiteral("include_entities"), QStringLiteral("1")}};
    const std::optional<UrlRequest> request =
        twitterRequestWithURL(tweetURL(), QStringLiteral("GET"), parameters, false);
    // The only check for cancellation in this method: a cancel that comes later does not stop the
    // request or the storing of its reply. Without an authorized request there is nothing to send,
    // and the item is reported as not stored.
    if (!request || isCancelled()) {
        clearDownloading();
        return;
    }
    auto downloader = runRequest(*request);
    if (downloader->statusCode() == 401) {
        const QString stored = appAccessToken();
        const QString sent = request->valueForHTTPHeaderField(QStringLiteral("Authorization"));
        // Compares the header that was sent with the stored token. Where a bearer token is stored
        // and the request did not carry it, the request was signed for a user, and a fresh
        // application token would not help.
        const bool userSigned = !stored.isEmpty() && sent != QStringLiteral("Bearer ") + stored;
        if (!userSigned && !didAttemptRetry_) {
            const QString token = fetchedAppAccessTokenWithError(nullptr);
            if (!token.isEmpty()) {
                // Set before the repeat, so a second 401 cannot fetch and repeat again. The repeat
                // builds its request anew and so picks up the token just stored.
                didAttemptRetry_ = true;
                downloadWithFileDownloader();
                return;
            }
        }
    } else if (downloader->success() && !downloader->data().isEmpty()) {
        const JsonParseResult parsed = parseJson(downloader->data());
        // A reply that is not a JSON object is dropped, and stored_ stays false for the report to
        // the queue.
        if (parsed.value.typeId() == QMetaType::QVariantMap)
            tweetDownloaded(parsed.value.toMap());
    }
    clearDownloading();
}

QList<TweetDownloader::Link> TweetDownloader::detectLinks(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|www\.)[^\s<>"]+)"), QRegularExpression::CaseInsensitiveOption);
    QList<Link> links;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString found = match.captured(0);
        // Closing punctuation belongs to the sentence, not the link.
        while (!found.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(found.back()))
            found.chop(1);
        if (found.isEmpty())
            continue;
        QString absolute = found;
        if (absolute.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            absolute.prepend(QStringLiteral("http://"));
        const QUrl url(absolute);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        links.append({int(match.capturedStart(0)), int(found.size()), url.toString(QUrl::FullyEncoded)});
    }
    return links;
}

void TweetDownloader::tweetDownloaded(const QVariantMap& reply)
{
    if (reply.isEmpty())
        return;
    QVariantMap tweet = reply;
    // For a retweet, text, author, time and entities come from the original tweet, whose text is
    // not prefixed or shortened by the retweet. The id saved below stays the one the item asked
    // for.
    if (reply.value(QStringLiteral("retweeted_status")).typeId() == QMetaType::QVariantMap)
        tweet = reply.value(QStringLiteral("retweeted_status")).toMap();
    const QVariant textValue = tweet.value(QStringLiteral("text"));
    // A tweet without text is not stored at all, so clearDownloading will report it as such.
    if (textValue.typeId() != QMetaType::QString)
        return;
    const QString text = textValue.toString();

    // The C locale is needed for the English day and month names, whatever language the user has
    // set.
    QDateTime created = QLocale::c().toDateTime(tweet.value(QStringLiteral("created_at")).toString(),
                                                QStringLiteral("ddd MMM dd HH:mm:ss +0000 yyyy"));
    // The parsed time is taken as local, since "+0000" is matched as plain text. This keeps the
    // clock reading and declares it UTC: "Wed Aug 27 13:08:45 +0000 2008" becomes 1219842525 in
    // every time zone.
    created.setTimeZone(QTimeZone::utc());

    QString stripped = text;
    QVariantList links;
    int removed = 0;
    for (const Link& link : detectLinks(text)) {
        links << link.url;
        stripped.remove(link.start - removed, link.length);
        removed += link.length;
    }
    stripped = stripped.trimmed();

    const QVariantMap user = tweet.value(QStringLiteral("user")).toMap();
    QString picture = user.value(QStringLiteral("profile_image_url")).toString();
    // Asks for a larger picture by its file name: "me_normal.jpg" becomes
    // "me_reasonably_small.jpg". A URL without "_normal" stays as it is.
    picture.replace(QStringLiteral("_normal"), QStringLiteral("_reasonably_small"));

    QVariantMap meta;
    meta.insert(QStringLiteral("1"), tweetId_);
    meta.insert(QStringLiteral("2"), stripped);
    // A date that could not be parsed is stored as 0, so the key is there in any case.
    meta.insert(QStringLiteral("3"), created.isValid() ? QVariant(created.toSecsSinceEpoch()) : QVariant(0));
    meta.insert(QStringLiteral("4"), user.value(QStringLiteral("screen_name")).toString());
    meta.insert(QStringLiteral("5"), user.value(QStringLiteral("name")).toString());
    meta.insert(QStringLiteral("6"), picture);
    meta.insert(QStringLiteral("9"), QString::fromUtf8(writeJson(links)));
    meta.insert(QStringLiteral("10"), text);
    meta.insert(QStringLiteral("11"), QString::fromUtf8(writeJson(tweet.value(QStringLiteral("entities")))));
    meta.insert(QStringLiteral("12"), QStringLiteral("0"));
    meta.insert(QStringLiteral("13"), QStringLiteral("0"));

    {
        // The action and stored_ change together under the lock, so clearDownloading on another
        // thread sees both or neither. The block ends before the picture is fetched, because
        // item() below takes the same mutex and a download should not hold it.
        std::lock_guard lock(mutex_);
        ActionPtr action = Action::action(QStringLiteral("add_list_meta"), item_.uniqueId(),
                                          item_.itemId().value_or(0), QVariantMap{{QStringLiteral("meta"), meta}}, QVariantMap());
        action->commitActionOnItem(&item_);
        stored_ = true;
    }

    // From here on only the picture is at stake: a failure leaves the tweet stored and is not
    // reported.
    AssetPtr asset = Asset::assetFromUrl(picture);
    if (!asset)
        return;
    auto downloader = Assets::getAssetDownloader(asset, refresh_, item().uniqueIdIfSet(), nullptr,
                                                 FileDownloader::Selector());
    if (!downloader)
        return;
    // The registration is held here until the file is written: the downloader lets its own hold go when it
    // ends, and the URL must stay claimed (no second download of it) until the writer has ended it.
    const std::shared_ptr<AssetDownloadClaim> claim = downloader->assetClaim();
    downloader->start();
    if (downloader->success() && !downloader->data().isEmpty()) {
        auto writer = std::make_shared<FileWriter>(downloader->data(), asset->localPath());
        writer->setAsset(asset, claim);
        writer->start();
    }
}

void TweetDownloader::clearDownloading()
{
    std::optional<qint64> uniqueId;
    bool stored;
    {
        std::lock_guard lock(mutex_);
        // Key 7 is cleared whether or not the tweet arrived, so a failed item does not stay marked
        // as pending.
        item_.setMeta(QVariant(), 7);
        if (item_.hasValidUniqueId())
            uniqueId = item_.uniqueId();
        stored = stored_;
    }
    // Called after the lock is released, so that the queue may ask this operation for its item
    // without a deadlock. An item without a valid unique id is not reported.
    if (uniqueId)
        OfflineQueue::mainQueue()->tweetDownloadEnded(*uniqueId, stored);
}

void TweetDownloader::cancel()
{
    // The marker goes at once, without waiting for a request under way. Such a download still
    // reaches its own clearDownloading, so the queue can hear of the same item twice, the second
    // time perhaps with stored set to true.
    clearDownloading();
    Operation::cancel();
}
