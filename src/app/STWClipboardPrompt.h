#pragma once
// The clipboard prompt: a URL found on the pasteboard that the list would save (`saveableURL`: http or https, a
// host with a dot, at most 1,000 characters) and that is not in the list yet is offered
// once ("Add copied URL to your list?"); the SHA-1 of its text is remembered in `lastClipboardURLHash`, so the
// same URL is never offered twice (the sharing subsystem writes the same key when it copies a URL itself).
// Tapping "Add" commits the action "add" with the URL and the clipboard's analytics context.
//
// Nothing is offered while blocked (from a sign-in or the sharing tour until the next return to the
// foreground), when signed out, without a list host, or over a web-app page that is not ready or belongs to a
// walkthrough. Main thread.
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}
class TransientPopupView;

class STWClipboardPrompt {
public:
    STWClipboardPrompt();
    ~STWClipboardPrompt();

    // `blockURLPopup`.
    bool isBlocked() const { return m_blocked; }
    void setBlocked(bool blocked) { m_blocked = blocked; }

    // Reads the general pasteboard (its URL, else its text trimmed and read as a URL) and offers it.
    void checkPasteboardForURL();
    // Offers `url` when the list would save it, it is not saved yet and was not offered before. The database
    // answers on a later turn.
    void askToAddURLIfNecessary(const QUrl& url);

    // The popup's description for a URL text: the text without "http(s)://" and a leading "www.".
    static QString descriptionForURL(const QString& text);

    // The prompt shown last (for the delegate and tests); null once it went away.
    std::shared_ptr<TransientPopupView> visiblePopup() const { return m_popup.lock(); }

    // Where the surrounding state comes from. Defaults: the signed-in user, the application delegate's list
    // host and top screen, and the top screen's analytics context.
    void setSignedInQuery(std::function<bool()> query) { m_signedIn = std::move(query); }
    void setListHostQuery(std::function<bool()> query) { m_hasListHost = std::move(query); }
    void setTopViewControllerProvider(std::function<std::shared_ptr<ui::ViewController>()> provider)
    {
        m_topViewController = std::move(provider);
    }

    static constexpr double kPromptDelay = 20;
    static constexpr double kPromptDelayAfterSignUp = 30;

private:
    bool signedIn() const;
    bool hasListHost() const;
    std::shared_ptr<ui::ViewController> topScreen() const;
    void offer(const QString& text, const QString& hash);

    bool m_blocked = false;
    std::function<bool()> m_signedIn;
    std::function<bool()> m_hasListHost;
    std::function<std::shared_ptr<ui::ViewController>()> m_topViewController;
    std::weak_ptr<TransientPopupView> m_popup;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
