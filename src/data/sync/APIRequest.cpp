/*
 * Builds, signs and sends one POST call to the API or the text service, and hands back its reply
 * once. start() may stop at a gate that holds the request; otherwise it assembles the body and
 * opens a connection, whose delegate calls collect the reply and end in finish(). finish() judges
 * success, shows errors and delivers to the callback or the delegate. Cancelling ends the request
 * without a reply. Fields shared between threads sit behind a mutex or are atomic, and a request
 * must be owned by a shared pointer before it starts.
 */
#include "data/sync/APIRequest.h"

#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/NetworkActivity.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/DeviceServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/MGNGUID.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/RunLoop.h"

#include <QDateTime>
#include <QHash>

namespace {

// Guards the two overrides below, which setServerURLs() writes while requests may be reading them.
std::mutex gServersMutex;
QString gApiBaseOverride;
QString gTextServiceOverride;

std::atomic<bool> gPersistentConnections{true};

// Guards the table of linked requests. The table owns its entries, so a linked request stays alive
// until it is unlinked or another request takes its identifier.
std::mutex gTableMutex;
QHash<QString, APIRequestPtr>& requestTable()
{
    static QHash<QString, APIRequestPtr> table;
    return table;
}

// A server other than the settings' one: HTTPS anywhere, plain HTTP only on this machine (a loopback server).
bool acceptableServerOverride(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host().toLower();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

QString overrideFromEnvironment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return {};
    if (!acceptableServerOverride(value)) {
        qCWarning(lcSync) << name << "ignored: only HTTPS servers or plain HTTP on this machine are allowed";
        // A refused value counts as unset, so the callers go on to the address in the settings.
        return {};
    }
    return value;
}

QString withTrailingSlash(QString url)
{
    if (!url.isEmpty() && !url.endsWith('/'))
        url += '/';
    return url;
}

// The "request_token" value of form parameters: the first piece "request_token=value" of exactly two parts,
// unescaped (callers form-encode it; the server signs with the value it decodes).
QString requestTokenInParams(const QString& params)
{
    for (const QString& piece : params.split('&')) {
        const QStringList parts = piece.split('=');
        // A plus becomes a space before unescaping, so an escaped plus survives: "a+b%2Bc" gives
        // "a b+c". A piece with a second raw "=" splits into three parts and is passed over.
        if (parts.size() == 2 && parts.at(0) == QLatin1String("request_token"))
            return percentUnescapeOrSame(QString(parts.at(1)).replace(QLatin1Char('+'), QLatin1Char(' ')));
    }
    return {};
}

struct Signature {
    QString timestamp;
    QString nonce;
    QString hash;
};

// Makes a fresh timestamp and nonce and hashes them with the token. All three results must be sent
// together, since the hash covers exactly this timestamp and nonce.
Signature sign(const QString& token)
{
    Signature s;
    s.timestamp = QString::number(QDateTime::currentSecsSinceEpoch());
    s.nonce = randomASCIIStringWithLength(16);
    s.hash = APIRequest::signatureHash(s.timestamp, s.nonce, token);
    return s;
}

// The signing secret, read from the settings on first use (by a start or by loggedInFormData alike).
const QString& signingSecret()
{
    static const QString secret = [] {
        const QString value = AppSettings::string(QStringLiteral("APISigningSecret"));
        if (value.isEmpty())
            qCWarning(lcSync) << "the settings file holds no request-signing secret";
        return value;
    }();
    return secret;
}

const Regex& guidGatedMethods()
{
    // Methods that start() holds back until the device GUID is available, and that then carry it
    // as a parameter.
    static const Regex re(QStringLiteral("(auth|signup|track|stat)"));
    return re;
}

const Regex& methodsWithoutVerifyScreen()
{
    // For these methods a 401 does not open the verify screen; handleErrors() goes on to its
    // ordinary prompts.
    static const Regex re(QStringLiteral(
        "(acctchange|add|auth|error|getusername|loginlist|reportArticleView|stat|track|trackValue|text|request_meta)"));
    return re;
}

} // namespace

// ---- class operations ----

APIRequest::APIRequest(const QString& method, bool login, const QString& params)
    : method_(method)
    , login_(login)
    , params_(params)
{
}

APIRequest::~APIRequest() = default;

// The delegate is kept as a plain pointer and is asked for its thread when the reply comes, so it
// must stay alive until then or cancel the request first.
APIRequestPtr APIRequest::initWithMethod(const QString& method, bool login, const QString& params,
                                         APIRequestDelegate* delegate, APIRequestSelector selector,
                                         const QString& name, int errorReporting)
{
    APIRequestPtr r(new APIRequest(method, login, params));
    r->delegate_ = delegate;
    r->selector_ = std::move(selector);
    r->operationNameForAlert_ = name;
    r->errorReporting_ = errorReporting;
    return r;
}

// The callback given here takes precedence over any delegate and runs on whichever thread finishes
// the request.
APIRequestPtr APIRequest::initWithMethod(const QString& method, bool login, const QString& params,
                                         const QString& name, int errorReporting, APIRequestCallback callback)
{
    APIRequestPtr r(new APIRequest(method, login, params));
    r->operationNameForAlert_ = name;
    r->errorReporting_ = errorReporting;
    r->callback_ = std::move(callback);
    return r;
}

// The form replaces the parameter text: start() adds no token, consumer key, GUID or signature to
// it, so the form must already hold what the server needs, as one from loggedInFormData() does.
APIRequestPtr APIRequest::initWithMethod(const QString& method, std::shared_ptr<STWMultipartFormData> formData,
                                         const QString& name, int errorReporting, APIRequestCallback callback)
{
    APIRequestPtr r(new APIRequest(method, false, QString()));
    r->formData_ = std::move(formData);
    r->operationNameForAlert_ = name;
    r->errorReporting_ = errorReporting;
    r->callback_ = std::move(callback);
    return r;
}

// A failure met while the request is being built, such as a missing request token, may reach the
// selector before this returns.
APIRequestPtr APIRequest::initAndStart(const QString& method, bool login, const QString& params,
                                       APIRequestDelegate* delegate, APIRequestSelector selector,
                                       const QString& name, int errorReporting)
{
    APIRequestPtr r = initWithMethod(method, login, params, delegate, std::move(selector), name, errorReporting);
    r->start();
    return r;
}

// Signs the form when it is made, because start() leaves forms alone. Timestamp and nonce are
// therefore fixed here, and a request that is held and started again sends the same ones.
std::shared_ptr<STWMultipartFormData> APIRequest::loggedInFormData()
{
    const QString token = STWUser::loggedInUser()->accessToken();
    const Signature s = sign(token);
    auto form = std::make_shared<STWMultipartFormData>();
    form->setValue(consumerKey(), QStringLiteral("consumer_key"));
    form->setValue(token, QStringLiteral("access_token"));
    form->setValue(s.timestamp, QStringLiteral("oauth_timestamp"));
    form->setValue(s.nonce, QStringLiteral("oauth_nonce"));
    form->setValue(s.hash, QStringLiteral("sig_hash"));
    return form;
}

// Returns a shared hold on the request linked under this identifier, or null when there is none.
APIRequestPtr APIRequest::requestForIdentifier(const QString& identifier)
{
    std::lock_guard lock(gTableMutex);
    return requestTable().value(identifier);
}

QString APIRequest::userAgentString()
{
    const auto device = DeviceServices::shared();
    // The parts carry no labels and are told apart by position, so their order and number matter.
    const QStringList parts{QStringLiteral("Stowly"),
                            QStringLiteral("Free"),
                            appShortVersion(),
                            device->systemName(),
                            device->systemVersion(),
                            QStringLiteral("Apple"),
                            device->modelIdentifier(),
                            device->isPad() ? QStringLiteral("Tablet") : QStringLiteral("Mobile"),
                            QStringLiteral("App Store")};
    return parts.join(';');
}

void APIRequest::setServerURLs(const QString& apiBaseURL, const QString& textServiceURL)
{
    std::lock_guard lock(gServersMutex);
    // Both overrides are dropped first, so an empty or refused address also removes the one set
    // earlier.
    gApiBaseOverride.clear();
    gTextServiceOverride.clear();
    if (acceptableServerOverride(apiBaseURL))
        gApiBaseOverride = withTrailingSlash(apiBaseURL);
    else if (!apiBaseURL.isEmpty())
        qCWarning(lcSync) << "API server ignored: only HTTPS servers or plain HTTP on this machine are allowed";
    if (acceptableServerOverride(textServiceURL))
        gTextServiceOverride = textServiceURL;
    else if (!textServiceURL.isEmpty())
        qCWarning(lcSync) << "text service ignored: only HTTPS servers or plain HTTP on this machine are allowed";
}

// An address from setServerURLs() comes first, then the environment variable, then the settings.
// The environment is read on each call, so a refused value is logged each time.
QString APIRequest::apiBaseURL()
{
    {
        std::lock_guard lock(gServersMutex);
        if (!gApiBaseOverride.isEmpty())
            return gApiBaseOverride;
    }
    const QString env = overrideFromEnvironment("STW_API_BASE_URL");
    if (!env.isEmpty())
        return withTrailingSlash(env);
    return withTrailingSlash(AppSettings::string(QStringLiteral("APIBaseURL")));
}

QString APIRequest::textServiceURL()
{
    {
        std::lock_guard lock(gServersMutex);
        if (!gTextServiceOverride.isEmpty())
            return gTextServiceOverride;
    }
    const QString env = overrideFromEnvironment("STW_TEXT_SERVICE_URL");
    if (!env.isEmpty())
        return env;
    return AppSettings::string(QStringLiteral("TextServiceURL"));
}

void APIRequest::setPersistentConnections(bool persistent)
{
    gPersistentConnections = persistent;
}

QString APIRequest::consumerKey()
{
    // Fixed once, from the device kind.
    static const QString key = AppSettings::string(isPadDevice() ? QStringLiteral("ConsumerKeyTablet")
                                                                 : QStringLiteral("ConsumerKeyPhone"));
    return key;
}

QString APIRequest::signatureHash(const QString& timestamp, const QString& nonce, const QString& token)
{
    // The four texts are joined in this order with no separator, and the token goes in raw, not
    // percent-escaped as it is in the body. Changing the order or the letter case changes the
    // signature.
    return md5Hex((timestamp + nonce + token + signingSecret()).toUtf8()).toLower();
}

// ---- start ----

void APIRequest::start()
{
    // The result is not needed here; the call makes the first start read the secret, and log its
    // absence, even if that request is then cancelled or held.
    signingSecret();
    if (cancelled_)
        return;
    const APIRequestPtr self = shared_from_this();

    // Built afresh from the caller's parameters on every start, so a request a gate held and started again
    // carries each appended field once, with the values current now.
    QString params = params_;
    bool apiBase = true;
    // A text request goes to its own server without access token or consumer key. Clearing login_
    // also skips the user check below and the verify screen on a 401.
    if (method_ == QLatin1String("text")) {
        login_ = false;
        apiBase = false;
        urlStr_ = textServiceURL();
    } else {
        urlStr_ = apiBaseURL() + method_;
    }

    // When a gate refuses, start() simply returns: nothing is delivered and the finished hook does
    // not run. The same holds for the GUID and user checks below.
    if (!STWAuthorizationGate::sharedGate()->checkForRequest(self))
        return;

    STWUser* user = STWUser::loggedInUser();
    // Both values go into one arg() call because the parameters may hold escapes: in a chained
    // call the "%2C" of an escaped comma would be taken for the marker %2. For "a=1" the result is
    // "a=1&access_token=...".
    if (login_ && !formData_)
        params = QStringLiteral("%1access_token=%2")
                     .arg(params.isEmpty() ? QString() : params + '&', percentEscape(user->accessToken()));
    // The leading "&" is added even to empty parameters, so such a body starts with
    // "&consumer_key=".
    if (apiBase && !formData_)
        params += QStringLiteral("&consumer_key=%1").arg(consumerKey());

    if (guidGatedMethods().matches(method_)) {
        MGNGUID* guid = MGNGUID::mainGUID();
        // A form waits for the GUID too, although it is not added to the form.
        if (!guid->checkForRequest(self))
            return;
        if (!formData_)
            params += QStringLiteral("&guid=%1").arg(percentEscape(guid->guid()));
    }

    // The two calls named here are sent without asking the user object, even when they are marked
    // as login calls.
    if (login_ && method_ != QLatin1String("oauth/authorize") && method_ != QLatin1String("guid")) {
        if (!user->checkForRequest(self))
            return;
    }

    QString token;
    if (method_ == QLatin1String("oauth/request_meta") || method_ == QLatin1String("oauth/approve_access")) {
        // These calls sign with the token another application or a page handed over; without one the call
        // cannot be signed.
        token = requestTokenInParams(params_);
        // Only the caller's own parameters are searched. With no token the request fails here,
        // before anything is sent.
        if (token.isEmpty()) {
            failWithError(QStringLiteral("Could not find a request token in parameters"));
            return;
        }
    } else {
        token = user->accessToken();
    }
    // The signature depends on having a token and not on login_, so a call without login is signed
    // too when the user has one. With an empty token it goes out unsigned.
    if (!token.isEmpty() && !formData_) {
        const Signature s = sign(token);
        params += QStringLiteral("&oauth_timestamp=%1&oauth_nonce=%2&sig_hash=%3").arg(s.timestamp, s.nonce, s.hash);
    }

    const Url url = URLWithStringEncode(urlStr_);
    // An unset text service leaves the address empty, which is reported as a bad URL.
    if (!url.isValid() || urlStr_.isEmpty()) {
        failWithError(UrlError::descriptionForCode(UrlError::BadURL));
        return;
    }
    UrlRequest request(url.toQUrl(), timeout_);
    request.setHttpMethod(QStringLiteral("POST"));
    request.setValue(userAgentString(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("X-Accept"));
    if (!gPersistentConnections)
        request.setValue(QStringLiteral("close"), QStringLiteral("Connection"));
    QByteArray body;
    if (formData_) {
        body = formData_->data(); // may change the boundary: read it after
        request.setValue(QStringLiteral("multipart/form-data; boundary=%1").arg(formData_->boundary()),
                         QStringLiteral("Content-Type"));
    } else {
        body = params.toUtf8();
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    request.setHttpBody(body);

    // The flag pairs each begin with one end: finish() and wasCancelled() report the end only when
    // a begin was reported here.
    if (!quiet_ && !activityShown_) {
        networkActivityBegan(urlStr_);
        activityShown_ = true;
    }

    receivedData_.clear();
    auto connection = std::make_shared<UrlConnection>(request, static_cast<UrlConnectionDelegate*>(this));
    // The connection knows its delegate only as a plain pointer, so it also gets a shared hold
    // that keeps this request alive while loading. Request and connection then own each other
    // until finish() or cancel() lets the connection go.
    connection->setKeepAlive(self);
    {
        std::lock_guard lock(mutex_);
        sentBody_ = body;
        connection_ = connection;
    }
    if (cancelled_) {
        // Cancelled while it was being built: the connection never starts and goes now, and with it the hold it
        // has on this request (kept, it would hold this request, and this request it, for good).
        std::lock_guard lock(mutex_);
        connection_.reset();
        return;
    }
    connection->start();
}

// ---- cancel ----

void APIRequest::wasCancelled()
{
    // The exchange lets only the first caller through, so the activity end is reported once
    // however often the request is cancelled.
    if (cancelled_.exchange(true))
        return;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock because deliverReply() may be reading the delegate on another
        // thread.
        delegate_ = nullptr;
    }
    if (!quiet_ && activityShown_)
        networkActivityEnded(urlStr_);
    markFinished();
}

// Marks the request cancelled before stopping the connection, so anything the connection still
// reports is ignored by finish(). The connection is moved out under the lock but stopped outside
// it, and a second cancel finds none.
void APIRequest::cancel()
{
    wasCancelled();
    std::shared_ptr<UrlConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
    }
    if (connection)
        connection->cancel();
}

void APIRequest::failWithError(const QString& errorMessage)
{
    // An empty text keeps the message recorded earlier. The failure then takes the same path as a
    // network reply, through finish().
    if (!errorMessage.isEmpty())
        errorMessage_ = errorMessage;
    finish();
}

// ---- request table ----

void APIRequest::linkWithIdentifier(const QString& identifier)
{
    {
        std::lock_guard lock(gTableMutex);
        // Replaces any request already linked under this identifier. The replaced one still
        // remembers the identifier, which is why unlinkIdentifier() checks whose entry it finds.
        requestTable().insert(identifier, shared_from_this());
    }
    std::lock_guard lock(mutex_);
    identifier_ = identifier;
}

void APIRequest::unlinkIdentifier()
{
    // The two locks are taken one after the other, never nested, so they cannot deadlock against
    // each other here.
    QString identifier;
    {
        std::lock_guard lock(mutex_);
        identifier = identifier_;
        identifier_.clear();
    }
    if (identifier.isEmpty())
        return;
    std::lock_guard lock(gTableMutex);
    auto it = requestTable().find(identifier);
    // Only this request's own entry is removed: if A and then B were linked as "x", unlinking A
    // leaves B in place. The erased entry may be the last hold on this request, so a caller that
    // goes on using it needs its own.
    if (it != requestTable().end() && it->get() == this)
        requestTable().erase(it);
}

QString APIRequest::identifier() const
{
    std::lock_guard lock(mutex_);
    return identifier_;
}

APIRequestDelegate* APIRequest::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

QByteArray APIRequest::sentBody() const
{
    std::lock_guard lock(mutex_);
    return sentBody_;
}

// The hook runs once, after a reply has been handed on or on cancellation. One set after that is
// not run.
void APIRequest::setFinishedHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    finishedHook_ = std::move(hook);
}

// ---- reply ----

QString APIRequest::getResponse()
{
    // The text is decoded once and kept, so a call made before the whole reply has arrived would
    // fix a partial text, decoded before the charset is known.
    if (!responseMade_) {
        response_ = decodeWithFallback(receivedData_, encoding_).text;
        responseMade_ = true;
    }
    return response_;
}

QString APIRequest::headerValue(const QString& field) const
{
    return URLResponse_.valueForHeaderField(field);
}

void APIRequest::didReceiveResponse(UrlConnection*, const UrlResponse& response)
{
    URLResponse_ = response;
    headers_ = response.allHeaderFields();
    // A further response starts the body over, so only the bytes following the last response are
    // kept.
    receivedData_.clear();
}

void APIRequest::didReceiveData(UrlConnection*, const QByteArray& data)
{
    receivedData_ += data;
}

void APIRequest::didSendBodyData(UrlConnection*, qint64 written, qint64 expected)
{
    // An unknown or empty total gives no fraction to report. Otherwise 512 of 2048 bytes gives
    // 0.25.
    if (!progressCallback_ || expected <= 0)
        return;
    const APIRequestPtr self = shared_from_this();
    const float progress = float(written) / float(expected);
    dispatchMain([self, progress] {
        // Checked again on the main thread, because the request may have been cancelled while this
        // was queued.
        if (self->progressCallback_ && !self->cancelled())
            self->progressCallback_(self, progress, false);
    });
}

void APIRequest::didFinishLoading(UrlConnection*)
{
    const QString charset = URLResponse_.textEncodingName();
    // A missing or unknown charset falls back to UTF-8, so getResponse() has a known encoding to
    // work with.
    encoding_ = (!charset.isEmpty() && isKnownCharset(charset)) ? charset : QStringLiteral("UTF-8");
    finish();
}

void APIRequest::didFailWithError(UrlConnection*, const UrlError& error)
{
    // Being offline counts as minor: handleErrors() shows this error's text at full reporting but
    // not at level 2.
    if (error.code == UrlError::NotConnectedToInternet)
        nonMajorSystemError_ = true;
    errorMessage_ = error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text;
    finish();
}

void APIRequest::finish()
{
    if (cancelled_ || finished_)
        return;
    // Letting the connection go below may drop the last other hold on this request, so this one
    // keeps it alive to the end of the function.
    const APIRequestPtr self = shared_from_this();
    {
        std::lock_guard lock(mutex_);
        connection_.reset();
    }
    if (!quiet_ && activityShown_) {
        networkActivityEnded(urlStr_);
        activityShown_ = false;
    }

    bool unreadableJson = false;
    // The header must match exactly; a value with a charset added is not parsed here and stays
    // available through getResponse(). The top level must be an object, so an array counts as
    // unreadable.
    if (headerValue(QStringLiteral("Content-Type")) == QLatin1String("application/json")) {
        const JsonParseResult parsed = parseJson(receivedData_);
        if (parsed.ok() && parsed.value.typeId() == QMetaType::QVariantMap)
            JSONResponse_ = parsed.value.toMap();
        else
            unreadableJson = true;
    }

    // The closing progress call, with 1.0 and true, is queued for failed requests as well.
    if (progressCallback_) {
        dispatchMain([self] {
            if (self->progressCallback_ && !self->cancelled())
                self->progressCallback_(self, 1.0f, true);
        });
    }

    // Only this exact status is a success; "201 Created", or no response at all, is a failure.
    success_ = headerValue(QStringLiteral("Status")) == QLatin1String("200 OK");
    if (success_ && unreadableJson) {
        // A reply that claims JSON but does not parse cannot be used: report it rather than hand the caller
        // an empty reply as a success.
        success_ = false;
        errorMessage_ = QStringLiteral("The server's reply could not be read.");
        qCWarning(lcSync) << "unreadable JSON reply to" << method_;
    }
    if (!success_) {
        const QString xError = headerValue(QStringLiteral("X-Error"));
        // The server's own message replaces any set above, including the one for an unreadable
        // reply.
        if (!xError.isNull())
            errorMessage_ = xError;
        // Waits for the main thread, so the prompts are requested before the reply is delivered.
        // mutex_ is not held here, which lets handleErrors() use the request freely.
        dispatchMainSync([this] { handleErrors(); });
    }

    deliverReply();
    // Comes after delivery, so a direct callback has returned before the hook runs; a selector
    // queued on another thread may still be waiting.
    markFinished();
}

void APIRequest::handleErrors()
{
    const QString status = headerValue(QStringLiteral("Status"));
    // An expired login leads to the verify screen instead of a prompt, whatever the reporting
    // level. The reply is still delivered as a failure.
    if (login_ && status == QLatin1String("401 Unauthorized") && !methodsWithoutVerifyScreen().matches(method_)) {
        dispatchMain([] { appDelegate()->showVerifyAccountScreen(); });
        return;
    }
    if (operationNameForAlert_.isEmpty() || errorReporting_ == 0)
        return;
    // Level 0 has already returned, 2 is the reduced level, and any other value shows everything.
    const bool everything = errorReporting_ != 2;
    const QString name = operationNameForAlert_;
    const auto prompt = [](const QString& title, const QString& message) {
        STWSharedDelegate::mainDelegate()->showPromptTitled(title, message);
    };
    // The first situation that applies decides; at level 2 only the server's message and major errors show.
    if (!appDelegate()->connected()) {
        if (everything)
            prompt(QStringLiteral("Not Online"),
                   QStringLiteral("You must be connected to the internet in order to %1.").arg(name));
    } else if (!headerValue(QStringLiteral("X-Error")).isNull()) {
        prompt(QStringLiteral("Could not %1").arg(name), headerValue(QStringLiteral("X-Error")));
    } else if (!errorMessage_.isEmpty()) {
        // At level 2 a timeout is still shown, while a not-connected error is dropped.
        if (everything || !nonMajorSystemError_)
            prompt(QStringLiteral("Error: %1").arg(name),
                   QStringLiteral("There was a problem when trying to %1.\n\n").arg(name) + errorMessage_);
    } else if (everything) {
        prompt(name, QStringLiteral("Something went wrong when trying to %1.").arg(name));
    }
}

void APIRequest::deliverReply()
{
    const APIRequestPtr self = shared_from_this();
    // The reply is given once, and the callback let go with it: a callback that keeps the request it was given (or
    // its caller's copy of it) would otherwise hold the request, and so itself, for the rest of the process.
    if (const APIRequestCallback callback = std::exchange(callback_, nullptr)) {
        callback(self);
        return;
    }
    // Without a callback, the selector runs on the main thread if asked for, else on the
    // delegate's own thread, else right here. A delegate cleared by cancellation ends delivery.
    APIRequestDelegate* delegate = this->delegate();
    if (!delegate || !selector_)
        return;
    if (callbackOnMain_) {
        dispatchMain([self] {
            // The queued call holds the request and checks for cancellation when it runs, so a
            // delegate that cancelled in the meantime is not called back.
            if (!self->cancelled() && self->selector_)
                self->selector_(self);
        });
        return;
    }
    if (QThread* thread = delegate->opThread()) {
        RunLoop::performOnThread(thread, [self] {
            if (!self->cancelled() && self->selector_)
                self->selector_(self);
        });
        return;
    }
    selector_(self);
}

// Both finish() and wasCancelled() end here, and the exchange lets only the first run the hook.
// The hook is taken out under the lock and called after it is released, so it may call back into
// the request.
void APIRequest::markFinished()
{
    if (finished_.exchange(true))
        return;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = std::move(finishedHook_);
        finishedHook_ = nullptr;
    }
    if (hook)
        hook();
}
