#pragma once
// What the page in the reader asks of it, decided in the web view's navigation-policy hook: the commands the
// article and video templates send ("ismgn:" navigations, or the same addresses posted as messages to the web
// view), and the links and forms the user follows in a page.
//
// Commands: one table, sorted by word, of every command a template may send, with the number of parts it takes
// (the word and its arguments) and its handler. The trust rule stands at the entrance: a command counts only
// when a script of the template's own main frame sends it while a template shows, from the template document the
// current load committed; a command whose part count breaks its rule does nothing, and anything else is
// dropped. Commands run on the next main-queue turn (a page's script is never evaluated inside the engine's
// callback).
// Links: outside a web page the link to the report page reports the shown article, store links open outside, a
// tap on a link goes through the reader's own load (with its history and its action), a link to another place in
// the shown page only moves the page, a form is sent once, and no page navigates the reader to a local file other
// than its own templates. The navigation that follows a long press on a link is refused once.
// Main thread; one to a reader, which it never outlives.
#include "platform/net/UrlRequest.h"
#include "platform/web/WebView.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class Reader;

class ReaderCommands {
public:
    explicit ReaderCommands(Reader& reader);

    // The policy hook's answer: true lets the engine go ahead with the navigation itself.
    bool shouldStartLoadWithRequest(const UrlRequest& request, ui::WebViewNavigationType type);
    // A message the page posted to the web view (a command, as its navigation would carry it), on the main queue:
    // taken under the same rule as the navigations.
    void messageReceived(const QString& message);
    // True for a local page inside the web-app folder that holds the templates.
    static bool isOurTemplate(const QUrl& pageUrl);

    // A long press on a link has the page's attention: its next navigation is refused.
    bool ignoreLinks() const { return m_ignoreLinks; }
    void setIgnoreLinks(bool ignore) { m_ignoreLinks = ignore; }

    // The title and the address of a link in the shown page: {"title", "url"}; the link as the page wrote it is
    // resolved against the article's address when the page is a saved or local copy.
    QVariantMap getTitleOfLink(const QUrl& url);
    // The form as the reader sends it itself; a saved page's form goes to the site, resolved against the page's
    // real address. Nothing when the saved page names no such form.
    std::optional<UrlRequest> getLinkOfForm(const UrlRequest& request);

private:
    // Whether the document the main frame holds is the template of the current load (a command from it counts).
    bool isOwnTemplate(const ui::WebView::Document& document) const;
    // Runs one command as sent ("ismgn:WORD||argument...", percent-escapes decoded) by the table.
    void dispatch(const QString& decoded);
    // The link and form rules for a navigation that is not a command.
    bool linkRules(const UrlRequest& request, ui::WebViewNavigationType type);

    Reader& m_reader;
    bool m_ignoreLinks = false;
};
