/*
 * Turns a shared link into an Evernote note through a chain of asynchronous calls. send() queues
 * _send(), which runs again after each step it had to wait for: first the tags, then the
 * notebooks, and at last clip(). didAddTags_ and notebooksLoaded_ record which steps are done, so
 * each pass gets further, while loadingForSend_ tells a list loaded for sending from one loaded
 * for the form. MGNEvernote puts the fetching of the article in front of that chain. The sign-in
 * endpoints, note store calls and clip all take their host from one process-wide choice guarded by
 * a mutex.
 */
#include "sharing/sharers/RLYEvernote.h"

#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/JsonRpcClient.h"
#include "sharing/core/RLYHelper.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

const QString kLoading = QStringLiteral("Loading\u2026");
const QString kChinaTitle = QStringLiteral("印象笔记");

std::mutex& chosenHostMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty means no host is chosen yet. Take chosenHostMutex() before touching the reference this
// returns.
std::optional<QString>& chosenHost()
{
    static std::optional<QString> host;
    return host;
}

QString evernoteWithoutSlash(QString text)
{
    // Removes every trailing slash, so "host//" becomes "host". Paths such as "/json" are appended
    // directly, and the stored host is compared with the configured ones as plain text, so both
    // need this one form.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Text for HTML: every markup character escaped once.
QString escapedNoteText(const QString& text)
{
    // toHtmlEscaped() leaves the apostrophe alone, but the footer puts addresses in single-quoted
    // attributes, where an apostrophe would end the value. It is replaced second, so the ampersand
    // of its own entity is not escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString siteURLForNotes()
{
    return AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com"));
}

} // namespace

// ---- the host ----

QString RLYEvernote::internationalHost()
{
    return evernoteWithoutSlash(settingURL(QStringLiteral("EvernoteHost"), QStringLiteral("https://www.evernote.com")).toString());
}

QString RLYEvernote::chinaHost()
{
    return evernoteWithoutSlash(settingURL(QStringLiteral("EvernoteChinaHost"), QStringLiteral("https://app.yinxiang.com")).toString());
}

QString RLYEvernote::evernoteHost(const QString& sharerId)
{
    // Held for the whole choice, so two threads cannot settle on different hosts. The mutex is not
    // recursive: nothing called below may call evernoteHost() or forgetChosenHost(). Once a host
    // is chosen, sharerId no longer matters until the choice is forgotten.
    std::lock_guard lock(chosenHostMutex());
    if (chosenHost())
        return *chosenHost();
    QString host;
    // The host of the stored sign-in, when it is one this program may call.
    const QString stored = evernoteWithoutSlash(RLY::getAuthValueForKey(kServiceHostKey, sharerId));
    // A stored host must still equal one of the two configured hosts. After a settings change an
    // old value is passed over and the locale decides.
    if (!stored.isEmpty() && isAllowedAddress(QUrl(stored)) && (stored == internationalHost() || stored == chinaHost()))
        host = stored;
    if (host.isEmpty()) {
        const QLocale locale;
        // For example, zh_CN gives the China host, while zh_TW and zh_Hant_CN give the
        // international one.
        const bool simplifiedChina = locale.language() == QLocale::Chinese && locale.territory() == QLocale::China
                                     && locale.script() != QLocale::TraditionalChineseScript;
        host = simplifiedChina ? chinaHost() : internationalHost();
    }
    chosenHost() = host;
    return host;
}

void RLYEvernote::forgetChosenHost()
{
    std::lock_guard lock(chosenHostMutex());
    chosenHost().reset();
}

RLYEvernote::RLYEvernote()
{
    setConsumer(consumerKey(), AppSettings::string(QStringLiteral("EvernoteConsumerSecret")));
    const QString host = evernoteHost();
    // The endpoints are computed from the host at construction, whereas callNoteStore() and clip()
    // ask for the host at each call.
    setEndpoints(QUrl(host + QStringLiteral("/oauth/request_token")), QUrl(host + QStringLiteral("/OAuth.action")),
                 QUrl(host + QStringLiteral("/oauth/access_token")),
                 settingURL(QStringLiteral("EvernoteCallbackURL"), QStringLiteral("https://stowly.com/callback/evernote")));
}

QString RLYEvernote::consumerKey()
{
    return AppSettings::string(QStringLiteral("EvernoteConsumerKey"));
}

bool RLYEvernote::handleSignOnURL(const QUrl& url)
{
    const RLYAuthorizeCallback callback{url, RLYAuthorizeCallback::fields(url.query(QUrl::FullyEncoded)),
                                        RLYAuthorizeCallback::fields(url.fragment(QUrl::FullyEncoded))};
    const QString token = callback.value(QStringLiteral("oauth_token"));
    // Without this check an empty token would match any running share whose request token key is
    // still empty.
    if (token.isEmpty())
        return false;
    for (const auto& running : RLYSharer::runningShares()) {
        const auto evernote = std::dynamic_pointer_cast<RLYEvernote>(running);
        if (!evernote || evernote->requestToken().key != token)
            continue;
        // A share that holds the token but has no open page is passed over, and the search goes
        // on. The result is true only when a page was really ended.
        if (const auto page = evernote->authorizeView(); page && !page->hasEnded()) {
            page->endWithCallback(callback);
            return true;
        }
    }
    return false;
}

QString RLYEvernote::sharerTitle() const
{
    return evernoteHost() == chinaHost() ? kChinaTitle : QStringLiteral("Evernote");
}

// ---- sign-in ----

void RLYEvernote::tryPendingAction()
{
    // A sign-in just ended: the token belongs to the host it was made at.
    if (accessToken())
        RLY::setAuthValue(evernoteHost(sharerId()), kServiceHostKey, sharerId());
    // Called after the host is stored, so the pending action already finds it beside the token.
    RLYOAuthSharer::tryPendingAction();
}

void RLYEvernote::logout()
{
    RLYOAuthSharer::logout();
    // Both copies of the host must go. If the stored one stayed, the next evernoteHost() would
    // choose it again; if the cached one stayed, the locale would not be asked before the process
    // ends.
    RLY::removeAuthValueForKey(kServiceHostKey, sharerId());
    forgetChosenHost();
}

QString RLYEvernote::authenticationToken()
{
    // Falls back to the saved token when none is held in memory. The empty string is what _send()
    // takes as the sign to ask for a new sign-in.
    if (!accessToken() && !restoreAccessToken())
        return QString();
    return accessToken()->key;
}

// ---- the note store ----

void RLYEvernote::callNoteStore(const QString& method, const QVariantList& params,
                                std::function<void(bool, const QVariant&, const STWError&)> done)
{
    const QUrl endpoint(evernoteHost(sharerId()) + QStringLiteral("/json"));
    auto client = JsonRpcClient::clientWithEndpoint(endpoint);
    UrlRequest request(endpoint, JsonRpcClient::kTimeout);
    request.setHttpShouldHandleCookies(false);
    // The token goes before the method's own parameters: createTag, called with one map, sends the
    // list [token, map].
    QVariantList withToken{authenticationToken()};
    withToken += params;
    // Each kind of outcome leads to one call of done: a result returns at once, while both error
    // kinds leave the switch and share the failure call at the end.
    client->invoke(method, withToken, request, [done = std::move(done), method](const JsonRpcOutcome& outcome) {
        STWError error;
        switch (outcome.kind) {
        case JsonRpcOutcome::Result:
            done(true, outcome.result, error);
            return;
        case JsonRpcOutcome::MethodError: {
            const EvernoteWebClipper::Error e = EvernoteWebClipper::errorForMethodError(outcome.methodError);
            error = STWError{e.domain, e.code, e.message};
            break;
        }
        case JsonRpcOutcome::TransportError:
            error = STWError{QStringLiteral("NSURLErrorDomain"), outcome.transportError.code,
                             outcome.transportError.text.isEmpty() ? UrlError::descriptionForCode(outcome.transportError.code)
                                                                   : outcome.transportError.text};
            break;
        }
        // Logs only the method and the code. The parameters stay out because the first of them is
        // the token.
        qCInfo(lcSharing) << "Evernote:" << method << "failed with" << error.code;
        done(false, QVariant(), error);
    });
}

void RLYEvernote::show()
{
    // The form offers the notebooks as fixed options, so they are loaded before it opens. Offline
    // it opens at once with the placeholder name, and fetchNotebooks() comes back to showForm() by
    // itself.
    if (!notebooksLoaded_ && RLY::connected()) {
        fetchNotebooks();
        return;
    }
    showForm();
}

void RLYEvernote::fetchNotebooks()
{
    if (!RLY::connected()) {
        showForm();
        return;
    }
    STWSharedDelegate::mainDelegate()->displayActivity(kLoading);
    // A strong reference, so the share lives until the reply arrives; hasEnded() then tells
    // whether it was cancelled in between.
    auto self = sharedAs<RLYEvernote>();
    // In flight while the list loads: the sign-in page may leave meanwhile, and a share with neither a screen
    // nor a call ends cancelled.
    setSending(true);
    callNoteStore(QStringLiteral("NoteStore.listNotebooks"), {}, [self](bool ok, const QVariant& result, const STWError&) {
        STWSharedDelegate::mainDelegate()->hideActivity();
        if (self->hasEnded())
            return;
        if (!self->loadingForSend_)
            self->setSending(false); // the form comes next; a send keeps going
        // Set even when the call failed. The form then opens with the placeholder, and _send()
        // sees an empty list and asks for the default notebook instead of loading the list again.
        self->notebooksLoaded_ = true;
        if (ok) {
            QVariantList list;
            for (const QVariant& v : result.toList()) {
                const QVariantMap notebook = v.toMap();
                // Both values are needed later: _send() finds a notebook by its name and clip()
                // passes on its guid.
                if (!notebook.value(QStringLiteral("name")).toString().isEmpty()
                    && !notebook.value(QStringLiteral("guid")).toString().isEmpty())
                    list << notebook;
            }
            // Compares by character code, so "Zoo" comes before "apple". Being stable, the sort
            // keeps notebooks of the same name in the service's order.
            std::stable_sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) {
                return a.toMap().value(QStringLiteral("name")).toString() < b.toMap().value(QStringLiteral("name")).toString();
            });
            self->notebooks_ = list;
        }
        if (self->loadingForSend_) {
            // Cleared before sending goes on, or a later load meant for the form would send the
            // note instead of showing it.
            self->loadingForSend_ = false;
            self->_send();
            return;
        }
        self->showForm();
    });
}

QVariantMap RLYEvernote::defaultNotebook() const
{
    for (const QVariant& v : notebooks_) {
        if (v.toMap().value(QStringLiteral("defaultNotebook")).toBool())
            return v.toMap();
    }
    return notebooks_.isEmpty() ? QVariantMap() : notebooks_.first().toMap();
}

void RLYEvernote::fetchDefaultNotebook()
{
    if (!RLY::connected()) {
        showForm();
        return;
    }
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(kLoading);
    auto self = sharedAs<RLYEvernote>();
    callNoteStore(QStringLiteral("NoteStore.getDefaultNotebook"), {},
                  [self](bool ok, const QVariant& result, const STWError& error) {
                      if (!self->quiet())
                          STWSharedDelegate::mainDelegate()->hideActivity();
                      if (self->hasEnded())
                          return;
                      const QVariantMap notebook = result.toMap();
                      // A successful reply without a guid is a failure too, since the clip would
                      // have no notebook to name. Either way the user gets the form back.
                      if (!ok || notebook.value(QStringLiteral("guid")).toString().isEmpty()) {
                          self->sendDidFailWithError(ok ? STWError{QStringLiteral("Evernote"), -1, QStringLiteral("The service named no default notebook.")}
                                                        : error,
                                                     FailureShowForm);
                          return;
                      }
                      // The one notebook becomes the whole list and its name the item's choice, so
                      // the next _send() finds it by name and goes straight on to the clip.
                      self->notebooks_ = {notebook};
                      self->notebooksLoaded_ = true;
                      self->item()->setCustomValue(notebook.value(QStringLiteral("name")), QStringLiteral("notebook"));
                      self->_send();
                  });
}

// ---- the form ----

QList<RLYFormFieldSettings> RLYEvernote::shareFormFieldsForType(int shareType) const
{
    if (shareType != RLYItem::ShareTypeURL)
        return {};
    RLYFormFieldSettings notebook{RLYText("Notebooks"), QStringLiteral("notebook"), RLYFormFieldSettings::Options, {}, {}};
    notebook.optionsTitle = QStringLiteral("Notebooks");
    notebook.staticOptions = true;
    notebook.allowMultiple = false;
    const QVariantMap chosen = defaultNotebook();
    // With nothing loaded, the placeholder is the only option and index 0 selects it. _send()
    // later reads that name as "use the default".
    if (chosen.isEmpty()) {
        notebook.start = QString::fromLatin1(kDefaultNotebookName);
        notebook.options = {notebook.start};
        notebook.curIndexes = QStringLiteral("0");
    } else {
        for (const QVariant& v : notebooks_)
            notebook.options << v.toMap().value(QStringLiteral("name")).toString();
        notebook.start = chosen.value(QStringLiteral("name")).toString();
        // The index refers to the options in list order: with Archive, Home and Work loaded and
        // Home as the default, it is "1".
        notebook.curIndexes = QString::number(std::max<qsizetype>(0, notebooks_.indexOf(chosen)));
    }
    return {RLYFormFieldSettings{RLYText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}},
            notebook,
            RLYFormFieldSettings{RLYText("Tags"), QStringLiteral("tags"), RLYFormFieldSettings::Text, item()->tags(), {}}};
}

QList<RLYFormSection> RLYEvernote::shareFormSections() const
{
    const QList<RLYFormFieldSettings> fields = shareFormFieldsForType(item()->shareType());
    if (fields.isEmpty())
        return {};
    // The keys "comment" and "includeFullText" are the ones the sending code reads from the item's
    // custom values, so a renamed key must change there as well. The switch starts at "1", which
    // means on.
    return {RLYFormSection{QString(), QString(), fields},
            RLYFormSection{QStringLiteral("Comment"), QString(),
                           {RLYFormFieldSettings{RLYText("Comment"), QStringLiteral("comment"),
                                                 RLYFormFieldSettings::TextView, item()->text(), {}}}},
            RLYFormSection{QString(), item()->URL().isValid() ? item()->URL().absoluteString() : QString(),
                           {RLYFormFieldSettings{RLYText("Include Full Text"), QStringLiteral("includeFullText"),
                                                 RLYFormFieldSettings::Switch, QStringLiteral("1"), {}}}}};
}

void RLYEvernote::showForm()
{
    // The qualified call matters: a plain show() would enter this class's override, which calls
    // showForm() again without end.
    RLYSharer::show();
}

void RLYEvernote::enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list)
{
    QStringList names;
    for (const QVariant& v : notebooks_)
        names << v.toMap().value(QStringLiteral("name")).toString();
    if (names.isEmpty())
        names << QString::fromLatin1(kDefaultNotebookName);
    list->optionsEnumerated(names);
}

// ---- sending ----

QStringList RLYEvernote::tagNames(const QString& tags)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString& part : tags.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        // Case folding serves only the comparison; the first spelling is kept. " Qt, c++,,qt"
        // gives "Qt" and "c++".
        if (name.isEmpty() || seen.contains(name.toCaseFolded()))
            continue;
        seen.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

QString RLYEvernote::standardFooterText(const QString& pageURL, const QString& siteURL)
{
    const QString page = escapedNoteText(pageURL);
    return QStringLiteral("<p>Original Page: <a href='") + page + QStringLiteral("'>") + page
           + QStringLiteral("</a></p><p>Shared from <a href='") + escapedNoteText(siteURL) + QStringLiteral("'>Stowly</a></p>");
}

QString RLYEvernote::noteContent(const QString& body, const QString& comment, bool includeFullText,
                                 const QString& pageURL, const QString& siteURL)
{
    QString commentPart;
    if (!comment.isEmpty()) {
        // Escaping comes before the line breaks are inserted; in the other order the break
        // elements would be escaped and shown as text.
        commentPart = QStringLiteral("<p>") + escapedNoteText(comment).replace(QLatin1Char('\n'), QStringLiteral("<br />"))
                      + QStringLiteral("</p>");
    }
    QString after;
    // The footer with the link back is added only when the full text is left out, and the rule
    // above it only when there is a comment to separate it from.
    if (!includeFullText)
        after = (comment.isEmpty() ? QString() : QStringLiteral("<hr /><br /> ")) + standardFooterText(pageURL, siteURL);
    // The comment goes inside the article document's body, never before its doctype.
    static const QString bodyOpen = QStringLiteral("<body>");
    // Only the exact lower-case tag without attributes marks the body as a document. Any other
    // body is treated as plain text and escaped below.
    const qsizetype open = body.indexOf(bodyOpen);
    if (open >= 0) {
        QString content = body;
        content.insert(open + bodyOpen.size(), commentPart);
        // Searched after the comment went in, because the insertion moves every later position.
        // Without a closing tag the footer goes at the very end.
        const qsizetype close = content.lastIndexOf(QStringLiteral("</body>"));
        content.insert(close >= 0 ? close : content.size(), after);
        return content;
    }
    return commentPart + escapedNoteText(body) + after;
}

bool RLYEvernote::send()
{
    if (!validateItem())
        return false;
    // Returns true although the share failed, because the failure is already reported here. False
    // is left for an item that did not validate, and MGNEvernote::receivedArticle() reports an
    // error of its own on false.
    if (item()->shareType() != RLYItem::ShareTypeURL || !item()->URL().isValid()) {
        sendDidFailWithError(STWError{QStringLiteral("Evernote"), -1, QStringLiteral("Evernote saves links only.")});
        return true;
    }
    // MGNEvernote::send() has already announced the start when it fetched an article first, so
    // this avoids a second announcement.
    if (!isInFlight())
        sendDidStart();
    // Weak, so the queued call does not keep alive a share that was dropped before its turn.
    std::weak_ptr<RLYEvernote> weak = sharedAs<RLYEvernote>();
    dispatchMain([weak] {
        if (auto self = weak.lock(); self && !self->hasEnded())
            self->_send();
    });
    return true;
}

void RLYEvernote::_send()
{
    if (authenticationToken().isEmpty()) {
        sendDidFailShouldRelogin();
        return;
    }
    const QStringList tags = tagNames(item()->tags());
    // Tags come first. createTagsIfNecessary() sets the flag on each path that leads back here,
    // even after a failed call, so this branch is not taken twice.
    if (!didAddTags_) {
        createTagsIfNecessary(tags);
        return;
    }
    const QString notebookName = item()->customValueForKey(QStringLiteral("notebook")).toString();
    // An item without a notebook and one with the form's placeholder name are treated alike.
    const bool defaultChosen = notebookName.isEmpty() || notebookName == QLatin1String(kDefaultNotebookName);
    if (!notebooksLoaded_) {
        // A replay arrives without the list: the default comes from the service, any other from the list.
        if (defaultChosen) {
            fetchDefaultNotebook();
        } else {
            loadingForSend_ = true;
            fetchNotebooks();
        }
        return;
    }
    QVariantMap notebook;
    // The name must match exactly, and among notebooks of the same name the first in the sorted
    // list wins.
    for (const QVariant& v : notebooks_) {
        if (v.toMap().value(QStringLiteral("name")).toString() == notebookName) {
            notebook = v.toMap();
            break;
        }
    }
    // A chosen name that is no longer in a loaded list, say a renamed notebook, ends in the
    // account's default and does not fail the share.
    if (notebook.isEmpty())
        notebook = defaultNotebook();
    if (notebook.isEmpty() && !defaultChosen) {
        // Nothing named so on the account and no list: the service's default notebook.
        item()->setCustomValue(QString::fromLatin1(kDefaultNotebookName), QStringLiteral("notebook"));
        notebooksLoaded_ = false;
        fetchDefaultNotebook();
        return;
    }
    // Reached when the default was wanted and the list is loaded but empty, for instance after a
    // failed listNotebooks. The reply to fetchDefaultNotebook() either fills the list or fails the
    // share, so this does not repeat endlessly.
    if (notebook.isEmpty() && notebooks_.isEmpty()) {
        notebooksLoaded_ = false;
        fetchDefaultNotebook();
        return;
    }
    const QString page = decoded(item()->URL());
    const QString content =
        noteContent(item()->customValueForKey(QStringLiteral("body")).toString(),
                    item()->customValueForKey(QStringLiteral("comment")).toString(),
                    item()->customBoolForSwitchKey(QStringLiteral("includeFullText")), page, siteURLForNotes());
    QString title = item()->title();
    // The item's own title wins, then that of a prepared note if one was set, and "Untitled" only
    // when both are empty.
    if (title.isEmpty()) {
        if (auto evernoteItem = std::dynamic_pointer_cast<RLYEvernoteItem>(item()); evernoteItem && evernoteItem->note().titleSet)
            title = evernoteItem->note().title;
    }
    if (title.isEmpty())
        title = RLYText("Untitled");
    clip(content, title, notebook, tags);
}

void RLYEvernote::clip(const QString& content, const QString& title, const QVariantMap& notebook, const QStringList& tags)
{
    auto clipper = EvernoteWebClipper::initWithWebURL(
        item()->URL().absoluteString(), evernoteHost(sharerId()), content, authenticationToken(), title,
        notebook.value(QStringLiteral("guid")).toString(), notebook.value(QStringLiteral("name")).toString(), tags);
    std::weak_ptr<RLYEvernote> weak = sharedAs<RLYEvernote>();
    clipper->clipURLWithCompletionHandler([weak](const std::optional<EvernoteWebClipper::Error>& error) {
        auto self = weak.lock();
        if (!self || self->hasEnded())
            return;
        // A network error in a quiet share, such as a timeout, asks for the item to stay queued.
        // With the user present, or when the service itself refused the note, it is a plain
        // failure.
        if (error)
            self->sendDidFailWithError(STWError{error->domain, error->code, error->message},
                                       self->quiet() && error->domain == QLatin1String("NSURLErrorDomain")
                                           ? FailureKeepQueued
                                           : FailureNothing);
        else
            self->sendDidFinish();
    });
}

void RLYEvernote::createTagsIfNecessary(const QStringList& names)
{
    if (names.isEmpty()) {
        didAddTags_ = true;
        _send();
        return;
    }
    auto self = sharedAs<RLYEvernote>();
    callNoteStore(QStringLiteral("NoteStore.listTags"), {}, [self, names](bool ok, const QVariant& result, const STWError&) {
        if (self->hasEnded())
            return;
        // Without the account's list it is unknown which tags are missing, so none are created.
        // The note still goes out, and clip() passes the names along.
        if (!ok) {
            self->didAddTags_ = true;
            self->_send();
            return;
        }
        QStringList known;
        for (const QVariant& v : result.toList())
            known << v.toMap().value(QStringLiteral("name")).toString().toCaseFolded();
        QStringList missing;
        for (const QString& name : names) {
            // Both sides are case-folded: "Travel" is not created when the account already has
            // "travel".
            if (!known.contains(name.toCaseFolded()))
                missing << name;
        }
        self->createNextTag(missing, known);
    });
}

void RLYEvernote::createNextTag(QStringList missing, QStringList known)
{
    if (missing.isEmpty()) {
        didAddTags_ = true;
        _send();
        return;
    }
    // One name leaves the list per round and the next request waits for this reply, so the chain
    // ends after as many calls as there were missing tags.
    const QString name = missing.takeFirst();
    auto self = sharedAs<RLYEvernote>();
    callNoteStore(QStringLiteral("NoteStore.createTag"), {QVariantMap{{QStringLiteral("name"), name}}},
                  [self, missing, known](bool, const QVariant&, const STWError&) {
                      // A create that failed (a conflict, a refused name) leaves the rest to be made.
                      if (!self->hasEnded())
                          self->createNextTag(missing, known);
                  });
}

// ---- the full text ----

bool MGNEvernote::send()
{
    if (!validateItem())
        return false;
    // The article is fetched only for a link with the switch on and no body set yet. An item that
    // already has a body, even an empty one, goes straight to the base class.
    if (!item()->customValueForKey(QStringLiteral("body")).isValid()
        && item()->customBoolForSwitchKey(QStringLiteral("includeFullText")) && item()->shareType() == RLYItem::ShareTypeURL) {
        sendDidStart();
        // Kept in a member so that the fetch outlives this call and a repeated send uses the same
        // object.
        if (!articleText_)
            articleText_ = ArticleText::initWithItem(item(), this);
        articleText_->tryToGetArticle();
        return true;
    }
    return RLYEvernote::send();
}

void MGNEvernote::receivedArticle(ArticleText&)
{
    // Calls the base version, since this class's send() would start another fetch if the body were
    // still unset. The share has already been announced as started, so a false result must be
    // turned into a failure here or it would never end.
    if (!hasEnded() && !RLYEvernote::send())
        sendDidFailWithError(STWError{QStringLiteral("Evernote"), -1, RLYText("The item could not be shared.")});
}

void MGNEvernote::articleFailed(ArticleText&, const QString& message)
{
    if (!hasEnded())
        sendDidFailWithError(STWError{QStringLiteral("Evernote"), -1, message});
}
