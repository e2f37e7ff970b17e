#pragma once
// Saves a shared link as a note in the user's Evernote account: the user picks a notebook, edits title and
// tags, may add a comment and chooses whether the note holds the article's full text (`MGNEvernote`, through
// `ArticleText`) or a link back to the page. The note is made by the web clip (`EvernoteWebClipper`).
//
// The service's client here: the sign-in is the OAuth 1.0 three-legged flow on the service's own page (the
// base's page and signer; the access token is the note token, kept in the keychain with the host it belongs
// to), and the note store's calls (notebooks, the default notebook, tags, a new tag) are JSON-RPC 2.0 calls on
// "<host>/json" with the token as their first parameter. The host is chosen once per process: the host of the
// stored sign-in, else the China deployment for a simplified-Chinese locale of China (its title "印象笔记"),
// else the international one; hosts are settings, used only over HTTPS (or plain HTTP on this machine).
//
// What the share does, beyond the plain steps:
// - the title and the comment are escaped into the note's HTML, and the comment goes inside the document's body;
// - tag names are the item's tags split at commas, trimmed, empty ones dropped, compared with the account's
//   without case; each missing one is created in turn, a failed create letting the rest go on;
// - a sign-in that fails ends the share once (the base's flow); it never opens the page again by itself;
// - a share replayed from the offline queue loads the notebook list first, so a chosen notebook is found by
//   name; an account without notebooks gets "Default Notebook" in the form and the service's default;
// - only links are offered: texts, pictures and files have nothing to clip.
#include "sharing/core/RLYForm.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/sharers/ArticleText.h"
#include "sharing/sharers/EvernoteWebClipper.h"

#include <QStringList>
#include <QVariantList>

#include <functional>

// A shared item that may carry a prepared note; its note's title stands in for an item without a title.
class RLYEvernoteItem : public RLYItem {
public:
    struct Note {
        QString title;
        bool titleSet = false;
    };
    const Note& note() const { return note_; }
    void setNote(const Note& note) { note_ = note; }

private:
    Note note_;
};

class RLYEvernote : public RLYOAuthSharer, public RLYFormOptionProvider {
public:
    RLYEvernote();

    // ---- the host ----
    // The host of the service, chosen once per process (see above).
    static QString evernoteHost(const QString& sharerId = QStringLiteral("MGNEvernote"));
    static QString internationalHost();
    static QString chinaHost();
    // Forgets the host chosen (tests, a sign-out).
    static void forgetChosenHost();
    static inline const QString kServiceHostKey = QStringLiteral("RLYEvernoteServiceHost");
    // The sign-in's answer through the open-URL entry ("en-<consumer key>://...?oauth_token=...&oauth_verifier=..."):
    // it ends the page of the running share whose request token it names, as the page's own callback would.
    // False, and nothing changes, when no running share waits on its page for that token.
    static bool handleSignOnURL(const QUrl& url);
    // The application's consumer key with the service (a setting); its return scheme is "en-" + the key.
    static QString consumerKey();

    // ---- class-level values ----
    QString sharerTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("Evernote"); }
    QColor sharingColor() const override { return QColor(45, 160, 80); }
    bool canShareURL() const override { return true; }

    // ---- the life cycle ----
    void logout() override;
    void tryPendingAction() override;
    void show() override;
    QList<RLYFormSection> shareFormSections() const override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    bool send() override;
    void enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list) override;

    // ---- the note ----
    void fetchNotebooks();
    void fetchDefaultNotebook();
    // The first loaded notebook flagged as default, else the first loaded one; empty when none is loaded.
    QVariantMap defaultNotebook() const;
    QVariantList notebooks() const { return notebooks_; }
    bool notebooksLoaded() const { return notebooksLoaded_; }
    // The item's tag names: split at commas, trimmed, empty names dropped, each name once (without case).
    static QStringList tagNames(const QString& tags);
    // The note's HTML for the item's values (body, comment, full-text switch) and the page's address.
    static QString noteContent(const QString& body, const QString& comment, bool includeFullText,
                               const QString& pageURL, const QString& siteURL);
    static QString standardFooterText(const QString& pageURL, const QString& siteURL);
    bool didAddTags() const { return didAddTags_; }

    static constexpr const char* kDefaultNotebookName = "Default Notebook";

protected:
    void _send();
    void createTagsIfNecessary(const QStringList& names);
    // A JSON-RPC call on the note store; `done` runs on the main thread with the result or an error text.
    void callNoteStore(const QString& method, const QVariantList& params,
                       std::function<void(bool ok, const QVariant& result, const STWError& error)> done);
    // The access token (the note token) held now; empty when signed out.
    QString authenticationToken();
    void clip(const QString& content, const QString& title, const QVariantMap& notebook, const QStringList& tags);

private:
    void showForm();
    void createNextTag(QStringList missing, QStringList known);
    void loadNotebooksThenSend();

    bool didAddTags_ = false;
    bool notebooksLoaded_ = false;
    bool loadingForSend_ = false;
    QVariantList notebooks_;
};

// With the full text: the item's article, as one document, before the note is sent.
class MGNEvernote : public RLYEvernote, public ArticleTextDelegate {
public:
    bool send() override;
    void receivedArticle(ArticleText& articleText) override;
    void articleFailed(ArticleText& articleText, const QString& message) override;
    std::shared_ptr<ArticleText> articleText() const { return articleText_; }

private:
    std::shared_ptr<ArticleText> articleText_;
};
