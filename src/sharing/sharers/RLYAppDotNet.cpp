#include "sharing/sharers/RLYAppDotNet.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"

namespace {

QString L(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

// The callback is the application's own address ("stowly:"); a setting may move it to an HTTPS page (or a page
// on this machine).
QUrl callbackSetting()
{
    const QUrl fallback(QStringLiteral("stowly://rlyauth/appdotnet?"));
    const QUrl set(AppSettings::string(QStringLiteral("AppDotNetCallbackURL")));
    if (set.isValid() && set.scheme() == QLatin1String("stowly") && !set.host().isEmpty())
        return set;
    return RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetCallbackURL"), fallback.toString());
}

QString settingOr(const QString& key, const QString& fallback)
{
    const QString value = AppSettings::string(key);
    return value.isEmpty() ? fallback : value;
}

constexpr int kUnauthorized = 401;

} // namespace

// ---- the sharer ----

RLYAppDotNet::RLYAppDotNet()
{
    setClient(settingOr(QStringLiteral("AppDotNetClientID"), QStringLiteral("Hq4ZrT8wNc2VbK6mYp1XsD9fLg3JtR5a")),
              QStringLiteral("Wk7PzE2nFq9RhB4xMc6TvY1sGd8LuA3j"));
    const QUrl authorize = RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetAuthorizeURL"),
                                                      QStringLiteral("https://account.app.net/oauth/authenticate"));
    QUrl access = authorize;
    access.setPath(authorize.path().replace(QLatin1String("/oauth/authenticate"), QLatin1String("/oauth/access_token")));
    setEndpoints(authorize, access, callbackSetting());
    const QUrl api = RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetAPIBaseURL"), QStringLiteral("https://alpha-api.app.net"));
    postsURL_ = QUrl(api.toString(QUrl::StripTrailingSlash) + QStringLiteral("/stream/0/posts"));
}

QUrl RLYAppDotNet::authorizePageURL() const
{
    return withQuery(authorizeURL(), {{QStringLiteral("client_id"), clientID()},
                                      {QStringLiteral("response_type"), QStringLiteral("token")},
                                      {QStringLiteral("scope"), QStringLiteral("write_post")},
                                      {QStringLiteral("redirect_uri"), authorizeCallbackURL().toString(QUrl::FullyEncoded)}});
}

void RLYAppDotNet::authorizationReturned(const RLYAuthorizeCallback& callback)
{
    if (callback.value(QStringLiteral("error")) == QLatin1String("access_denied")) {
        sendDidCancel(); // the user said no on the page
        closeOwnScreen();
        return;
    }
    // The implicit grant answers in the fragment only; a token in the query is not the service's answer.
    QString token;
    for (const auto& [name, value] : callback.fragment)
        if (name == QLatin1String("access_token") && token.isEmpty())
            token = value;
    if (!storeAccessToken(token)) {
        qCInfo(lcSharing) << "sharing: App.net's callback carried no access token";
        sendDidFailWithError(STWError(), FailureRelogin);
        return;
    }
    show(); // the composer replaces the page
}

QString RLYAppDotNet::suffix() const
{
    QStringList parts{QString()};
    const QString attribution = item()->customValueForKey(QStringLiteral("appAttribution")).toString();
    if (!attribution.isEmpty())
        parts << attribution;
    if (item()->customValueForKey(QStringLiteral("wordCount")).toString().toInt() >= 1500)
        parts << QStringLiteral("#longreads");
    return parts.join(QLatin1Char(' '));
}

void RLYAppDotNet::show()
{
    const QString text = item()->text().isEmpty() ? item()->title() : item()->text();
    item()->setCustomValue(text + suffix(), QStringLiteral("status"));
    showAppDotNetForm();
}

void RLYAppDotNet::showAppDotNetForm()
{
    auto form = RLYAppDotNetForm::make(std::static_pointer_cast<RLYAppDotNet>(sharedAs<RLYSharer>()));
    (void)form->view(); // loads it
    form->textView()->setText(item()->customValueForKey(QStringLiteral("status")).toString());
    form->setHasAttachment(!item()->image().isNull());
    setViewControllers({form}, false);
    presentScreen(sharedAs<RLYSharer>());
}

void RLYAppDotNet::sendForm(RLYAppDotNetForm& form)
{
    item()->setCustomValue(form.textView()->text(), QStringLiteral("status"));
    tryToSend();
}

bool RLYAppDotNet::send()
{
    sendStatus();
    return true;
}

void RLYAppDotNet::sendStatus()
{
    const QString status = item()->customValueForKey(QStringLiteral("status")).toString();
    post(didTryToEmbedEntities_ ? bodyByAppendingURLToStatus(status) : bodyByEmbeddingEntitiesForStatus(status));
    sendDidStart();
}

QVariantList RLYAppDotNet::crosspostAnnotations() const
{
    QString canonical = item()->customValueForKey(QStringLiteral("originalUrl")).toString();
    if (canonical.isEmpty() && item()->URL().isValid())
        canonical = item()->URL().absoluteString();
    if (canonical.isEmpty())
        return {}; // a text share points nowhere
    return {QVariantMap{{QStringLiteral("type"), QStringLiteral("net.app.core.crosspost")},
                        {QStringLiteral("value"), QVariantMap{{QStringLiteral("canonical_url"), canonical}}}}};
}

QByteArray RLYAppDotNet::bodyByEmbeddingEntitiesForStatus(const QString& status) const
{
    QVariantMap body{{QStringLiteral("text"), status}};
    const QVariantList annotations = crosspostAnnotations();
    if (!annotations.isEmpty())
        body.insert(QStringLiteral("annotations"), annotations);
    if (item()->URL().isValid()) {
        // The link covers the text the user kept of the item's own words: the status without the suffix.
        const QString sfx = suffix();
        QString stripped = status;
        if (!sfx.isEmpty())
            stripped.remove(sfx);
        qsizetype pos = 0;
        qsizetype len = 0;
        if (!status.isNull()) {
            const qsizetype found = stripped.isEmpty() ? -1 : status.indexOf(stripped);
            if (found >= 0) {
                pos = found;
                len = stripped.size();
            } else {
                const qsizetype at = sfx.isEmpty() ? -1 : status.indexOf(sfx);
                len = at >= 0 ? at : status.size();
            }
        }
        body.insert(QStringLiteral("entities"),
                    QVariantMap{{QStringLiteral("links"),
                                 QVariantList{QVariantMap{{QStringLiteral("url"), item()->URL().absoluteString()},
                                                          {QStringLiteral("pos"), qlonglong(pos)},
                                                          {QStringLiteral("len"), qlonglong(len)}}}}});
    }
    return writeJson(body);
}

QByteArray RLYAppDotNet::bodyByAppendingURLToStatus(const QString& status) const
{
    const QString text = item()->URL().isValid() ? statusByTrimmingStatus(status, item()->URL().absoluteString()) : status;
    QVariantMap body{{QStringLiteral("text"), text}};
    const QVariantList annotations = crosspostAnnotations();
    if (!annotations.isEmpty())
        body.insert(QStringLiteral("annotations"), annotations);
    return writeJson(body);
}

QString RLYAppDotNet::statusByTrimmingStatus(const QString& status, const QString& url)
{
    const QString tail = QLatin1Char(' ') + url;
    if (tail.size() > kMaxLength)
        return url; // no cut of the text makes room: the link alone, for the service to judge
    for (qsizetype k = 0; k <= status.size(); ++k) {
        const QString mark = k < 3 ? QString() : QStringLiteral("\u2026");
        QString candidate = status.left(status.size() - k) + mark + tail;
        if (candidate.size() <= kMaxLength)
            return candidate;
    }
    return url;
}

void RLYAppDotNet::post(const QByteArray& body)
{
    // `this` outlives the call: the request runs its end only while the sharer lives.
    startRequest(postsURL_, QString(), body, QStringLiteral("application/json; charset=utf-8"), true,
                 [this](RLYRequest& request) { postPosted(request); });
}

void RLYAppDotNet::postPosted(RLYRequest& request)
{
    if (hasEnded())
        return;
    const int status = request.response().statusCode();
    if (status == kUnauthorized) {
        sendDidFailShouldRelogin();
        return;
    }
    if (status >= 100 && status < 400) {
        sendDidFinish();
        return;
    }
    qCInfo(lcSharing) << "sharing: App.net refused the post; status" << status
                      << (didTryToEmbedEntities_ ? "(the appended link)" : "(the link entity)");
    if (!didTryToEmbedEntities_) {
        didTryToEmbedEntities_ = true;
        sendStatus();
        return;
    }
    STWError error;
    error.domain = QStringLiteral("App.net");
    error.code = status;
    error.localizedDescription =
        QStringLiteral("Couldn't share to App.net. If this problem persists, please contact support.");
    sendDidFailWithError(error, FailureNothing);
}

// ---- the composer ----

std::shared_ptr<RLYAppDotNetForm> RLYAppDotNetForm::make(const std::shared_ptr<RLYAppDotNet>& delegate)
{
    std::shared_ptr<RLYAppDotNetForm> form(new RLYAppDotNetForm);
    form->delegate_ = delegate;
    std::weak_ptr<RLYAppDotNetForm> weak = form;
    form->navigationItem()->setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->cancel();
        }));
    form->sendButton_ = std::make_shared<ui::BarButtonItem>(L("Send to App.net"), ui::BarButtonItemStyle::Done,
                                                            [weak](ui::BarButtonItem&) {
                                                                if (auto self = weak.lock())
                                                                    self->save();
                                                            });
    form->navigationItem()->setRightBarButtonItem(form->sendButton_);
    return form;
}

void RLYAppDotNetForm::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 416));
    root->setBackgroundColor(ui::Color::white(1));
    textView_ = std::make_shared<ui::TextView>(root->bounds());
    textView_->setDelegate(std::dynamic_pointer_cast<ui::TextViewDelegate>(shared_from_this()));
    textView_->setFont(ui::Font::systemFont(15));
    textView_->setContentInset(ui::EdgeInsets(5, 5, 0, 0));
    textView_->setBackgroundColor(ui::Color::white(1));
    textView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(textView_);
    setView(root);
}

void RLYAppDotNetForm::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    std::weak_ptr<RLYAppDotNetForm> weak = std::static_pointer_cast<RLYAppDotNetForm>(shared_from_this());
    NotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification, nullptr,
                                                    [weak](const Notification& n) {
                                                        if (auto self = weak.lock())
                                                            self->keyboardWillShow(ui::Rect::fromQt(
                                                                n.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF()));
                                                    });
    textView_->becomeFirstResponder();
    updateCounter();
}

void RLYAppDotNetForm::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    NotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillShowNotification);
    RLY::viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYAppDotNetForm::keyboardWillShow(const ui::Rect& keyboardScreenFrame)
{
    ui::ViewPtr root = view();
    double top = keyboardScreenFrame.minY();
    if (auto window = root->window())
        top = root->convertPointFromView(window->convertPointFromScreen(keyboardScreenFrame.origin), window.get()).y;
    const double height = std::clamp(top, 0.0, root->bounds().height());
    textView_->setFrame(ui::Rect(0, 0, root->bounds().width(), height));
    layoutCounter();
}

int RLYAppDotNetForm::remainingCharactersInTweet() const
{
    return RLYAppDotNet::remainingCharactersInPostWithText(textView_ ? textView_->text() : QString());
}

void RLYAppDotNetForm::updateCounter()
{
    if (!isViewLoaded())
        return;
    if (!counter_) {
        counter_ = std::make_shared<ui::Label>();
        counter_->setBackgroundColor(ui::Color());
        counter_->setOpaque(false);
        counter_->setFont(ui::Font::boldSystemFont(14));
        counter_->setTextAlignment(ui::TextAlignment::Right);
        counter_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
        view()->addSubview(counter_);
        layoutCounter();
    }
    const int remaining = remainingCharactersInTweet();
    counter_->setText((hasAttachment_ ? L("Image + ") : QString()) + QString::number(remaining));
    counter_->setTextColor(remaining < 0 ? ui::Color(1, 0, 0) : ui::Color::white(0));
}

void RLYAppDotNetForm::layoutCounter()
{
    if (!counter_ || !textView_)
        return;
    const ui::Rect frame = textView_->frame();
    counter_->setFrame(ui::Rect(frame.width() - 165, frame.height() - 24, 150, 15));
}

void RLYAppDotNetForm::cancel()
{
    auto keep = delegate();
    RLYHelper::currentHelper().hideCurrentViewController(true);
    if (keep)
        keep->sendDidCancel();
}

void RLYAppDotNetForm::save()
{
    auto keep = delegate();
    if (!keep)
        return;
    if (remainingCharactersInTweet() < 0) {
        keep->formAlert(L("Message is too long"), L("App.net posts can only be 256 characters in length."));
        return;
    }
    if (textView_->text().isEmpty()) {
        keep->formAlert(L("Message is empty"), L("You must enter a message in order to post."));
        return;
    }
    keep->sendForm(*this);
    RLYHelper::currentHelper().hideCurrentViewController(true);
}
