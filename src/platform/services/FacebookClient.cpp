/*
 * Builds the addresses of Facebook's sign-in and dialog pages and reads the answers that come back
 * in return addresses. The session hands an address to an opener and does not wait; the answer
 * comes in later through a separate call. Both kinds of return go through the same field reader. A
 * dialog address carries the token only while the session is valid, so sign-on must come first
 * where a dialog needs one.
 */
#include "platform/services/FacebookClient.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/services/UrlOpener.h"

#include <QTimeZone>
#include <QUrlQuery>

namespace {

const QString kDialogReturnScheme = QStringLiteral("fbconnect");
// Facebook's code for a dialog the user closed.
const QString kUserCancelledCode = QStringLiteral("4201");

// The first value named `name` in the fragment, else in the query, form-decoded ("+" a blank); a null text when
// there is none.
QString returnValue(const QUrl& url, const QString& name)
{
    // The fragment is looked at first, and a field found there wins even when it is empty. The
    // plus signs are replaced while the text is still encoded: "a+b%2Bc" gives "a b+c", whereas
    // after decoding the two kinds of plus would look the same.
    for (QString part : {url.fragment(QUrl::FullyEncoded), url.query(QUrl::FullyEncoded)}) {
        const QUrlQuery fields(part.replace(QLatin1Char('+'), QStringLiteral("%20")));
        if (fields.hasQueryItem(name))
            return fields.queryItemValue(name, QUrl::FullyDecoded);
    }
    return QString();
}

QUrl dialogAddress(const QUrl& base, const QString& path, const QList<QPair<QString, QString>>& params)
{
    QUrl url(base.toString(QUrl::StripTrailingSlash) + path);
    url.setQuery(formEncode(params), QUrl::StrictMode);
    return url;
}

} // namespace

// ---- dialogs ----

FBDialog::FBDialog(QString action, QUrl url, std::weak_ptr<FBDialogDelegate> delegate)
    : action_(std::move(action)), url_(std::move(url)), delegate_(std::move(delegate))
{
}

bool FBDialog::isReturnURL(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(kDialogReturnScheme, Qt::CaseInsensitive) == 0;
}

template <typename Report>
void FBDialog::end(Report report)
{
    if (ended_)
        return;
    // The flag is set and the delegate released before the report, so a delegate that calls cancel
    // or fail from its callback returns at once. The locked pointer keeps the delegate alive
    // during the call; if it is already gone, the dialog ends silently.
    ended_ = true;
    auto delegate = delegate_.lock();
    delegate_.reset();
    if (delegate)
        report(*delegate);
}

void FBDialog::finish(const QUrl& returnURL)
{
    const QString postId = returnValue(returnURL, QStringLiteral("post_id"));
    const QString code = returnValue(returnURL, QStringLiteral("error_code"));
    // An error code is judged before the address itself. The user's cancel code goes on to the
    // next check, where a missing post id ends the dialog as not completed; a code such as 100
    // without a message fails it with a text that names error 100.
    if (!code.isEmpty() && code != kUserCancelledCode) {
        const QString message = returnValue(returnURL, QStringLiteral("error_msg"));
        fail(message.isEmpty() ? QStringLiteral("Facebook could not complete the dialog (error %1).").arg(code.left(12))
                               : message.left(200));
        return;
    }
    if (!isReturnURL(returnURL) || returnURL.host() != QLatin1String("success") || postId.isEmpty()) {
        end([this](FBDialogDelegate& d) { d.dialogDidNotComplete(*this); });
        return;
    }
    // Stored before the report so that the delegate can read it from the dialog inside its
    // callback.
    postId_ = postId;
    end([this](FBDialogDelegate& d) { d.dialogDidComplete(*this); });
}

void FBDialog::cancel()
{
    end([this](FBDialogDelegate& d) { d.dialogDidNotComplete(*this); });
}

void FBDialog::fail(const QString& message)
{
    end([this, message](FBDialogDelegate& d) { d.dialogDidFailWithError(*this, message); });
}

// ---- the session ----

FBSession::FBSession(QString appId, QUrl dialogBaseURL, std::weak_ptr<FBSessionDelegate> delegate)
    : appId_(std::move(appId)), dialogBaseURL_(std::move(dialogBaseURL)), delegate_(std::move(delegate))
{
}

QDateTime FBSession::distantFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

// An expiry equal to the current time already counts as over. A token set by hand stays invalid
// until an expiry is set too.
bool FBSession::isSessionValid() const
{
    return !accessToken_.isEmpty() && expirationDate_.isValid() && expirationDate_ > QDateTime::currentDateTimeUtc();
}

QString FBSession::returnSchemeFor(const QString& appId)
{
    return QStringLiteral("fb") + appId.toLower();
}

QStringList FBSession::returnSchemes(const QString& appId)
{
    QStringList schemes{kDialogReturnScheme};
    if (!appId.isEmpty())
        schemes.prepend(returnSchemeFor(appId));
    return schemes;
}

QUrl FBSession::authorizeReturnURL() const
{
    return QUrl(returnScheme() + QStringLiteral("://authorize"));
}

bool FBSession::isAuthorizeReturnURL(const QUrl& url) const
{
    const QString path = url.path();
    // With an empty id the scheme would be just "fb", so no address is accepted then. One slash
    // after the host is allowed; a longer path or a user name is not.
    return !appId_.isEmpty() && url.isValid() && url.scheme().compare(returnScheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(QLatin1String("authorize"), Qt::CaseInsensitive) == 0
           && (path.isEmpty() || path == QLatin1String("/")) && url.userInfo().isEmpty();
}

QUrl FBSession::authorizeURL(const QStringList& permissions) const
{
    return dialogAddress(dialogBaseURL_, QStringLiteral("/dialog/oauth"),
                         {{QStringLiteral("client_id"), appId_},
                          {QStringLiteral("type"), QStringLiteral("user_agent")},
                          {QStringLiteral("display"), QStringLiteral("touch")},
                          {QStringLiteral("scope"), permissions.join(QLatin1Char(','))},
                          {QStringLiteral("redirect_uri"), authorizeReturnURL().toString(QUrl::FullyEncoded)}});
}

void FBSession::authorize(const QStringList& permissions)
{
    const QUrl url = authorizeURL(permissions);
    if (authorizeOpener_) {
        authorizeOpener_(url);
        return;
    }
    if (!UrlOpener::openURL(url))
        qCWarning(lcPlatform) << "Facebook: the sign-in page could not be opened";
}

bool FBSession::handleOpenURL(const QUrl& url)
{
    // True means only that the address was this session's, also when the sign-on failed; a failed
    // one leaves an earlier token and expiry untouched.
    if (!isAuthorizeReturnURL(url))
        return false;
    const QString token = returnValue(url, QStringLiteral("access_token"));
    auto delegate = delegate_.lock();
    if (token.isEmpty()) {
        const QString error = returnValue(url, QStringLiteral("error"));
        const QString reason = returnValue(url, QStringLiteral("error_reason"));
        const bool cancelled = reason == QLatin1String("user_denied") || error == QLatin1String("access_denied");
        qCInfo(lcPlatform) << "Facebook: the sign-on returned without a token" << (cancelled ? "(the user said no)" : "");
        if (delegate)
            delegate->fbDidNotLogin(cancelled);
        return true;
    }
    const QString expiresIn = returnValue(url, QStringLiteral("expires_in"));
    bool numeric = false;
    const qint64 seconds = expiresIn.toLongLong(&numeric);
    // A missing expiry leaves the seconds at 0 and passes. "3600" gives an expiry one hour from
    // now and "0" the far date, while "-5" and "abc" are refused before the token is stored.
    if (!expiresIn.isEmpty() && (!numeric || seconds < 0)) {
        qCInfo(lcPlatform) << "Facebook: the sign-on returned an expiry that is no number of seconds";
        if (delegate)
            delegate->fbDidNotLogin(false);
        return true;
    }
    accessToken_ = token;
    expirationDate_ = seconds > 0 ? QDateTime::currentDateTimeUtc().addSecs(seconds) : distantFuture();
    if (delegate)
        delegate->fbDidLogin();
    return true;
}

void FBSession::logout()
{
    accessToken_.clear();
    expirationDate_ = QDateTime();
    if (auto delegate = delegate_.lock())
        delegate->fbDidLogout();
}

std::shared_ptr<FBDialog> FBSession::dialog(const QString& action, const QList<QPair<QString, QString>>& params,
                                            std::weak_ptr<FBDialogDelegate> delegate)
{
    QList<QPair<QString, QString>> fields{{QStringLiteral("app_id"), appId_},
                                          {QStringLiteral("display"), QStringLiteral("touch")},
                                          {QStringLiteral("redirect_uri"), kDialogReturnScheme + QStringLiteral("://success")}};
    if (isSessionValid())
        fields << qMakePair(QStringLiteral("access_token"), accessToken_);
    fields << params;
    auto dialog = std::make_shared<FBDialog>(action, dialogAddress(dialogBaseURL_, QStringLiteral("/dialog/") + action, fields),
                                             std::move(delegate));
    // Without an opener the delegate hears of the failure before this method returns, when the
    // caller does not hold the dialog yet. The session keeps no pointer to the dialog, so the
    // opener or the caller must hold it while its page is open.
    if (dialogOpener_)
        dialogOpener_(dialog);
    else
        dialog->fail(QStringLiteral("The Facebook dialog cannot be shown here."));
    return dialog;
}
