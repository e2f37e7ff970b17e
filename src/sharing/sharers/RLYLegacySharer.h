#pragma once
// The web-template sharers: each fills a submission page's URL template ("!URL!" the encoded link, "!TITLE!" the
// encoded title) of a web service that needs no account of ours, puts the filled address on the pasteboard and
// opens it in the in-app browser (Done closes it; its title says the address is ready to be pasted). Links only,
// network needed, never queued offline, no form: `share` goes straight to `send`.
//
// The members differ only in their names and templates (`RLYLegacySharer::webTemplates`); each template's host
// is a setting (resources/Settings.json), always HTTPS, so the loopback fake of the submission pages can stand in.
#include "sharing/core/RLYSharer.h"

#include <QUrl>

#include <vector>

class RLYLegacySharer : public RLYSharer {
public:
    // One web-template sharer: its names, the setting naming its host (with the host used when the setting is
    // missing) and the path and query of its template (on tablets `tabletPath` when set).
    struct WebTemplate {
        const char* sharerId;
        const char* title;
        const char* actionSheetTitle;  // nullptr: the title
        const char* iconName;          // nullptr: the title
        const char* hostSetting;
        const char* defaultHost;
        const char* path;
        const char* tabletPath;        // nullptr: `path`
        bool shorten;
    };
    static const std::vector<WebTemplate>& webTemplates();

    // A member of the family; the base (no template) when `web` is null.
    explicit RLYLegacySharer(const WebTemplate* web = nullptr) : web_(web) {}

    QString sharerTitle() const override;
    QString sharerActionSheetTitle() const override;
    QString sharerIconName() const override;
    bool canShareURL() const override { return true; }
    bool canShareOffline() const override { return false; }
    bool requiresAuthentication() const override { return false; }
    bool canAutoShare() const override { return false; }
    bool shouldSTWShorten() const override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int) const override { return {}; }

    // The template with its placeholders; empty when the sharer has none.
    virtual QString urlTemplate() const;
    // The link that replaces "!URL!".
    virtual Url itemURL() const;
    // The template escaped as a whole (the placeholders survive; escapes already in it stay), then filled.
    QString filledTemplate() const;
    // Fills the template and hands the result to `sendAction` (an invalid URL when it does not parse).
    bool send() override;
    // Web templates: the pasteboard, then the in-app browser; the share finishes at once. An invalid URL fails
    // the share.
    virtual void sendAction(const QUrl& filled);

    // The template's own escaping: what a URL never allows is escaped, reserved characters and escapes already
    // present ("%3A") stay.
    static QString escapeTemplate(const QString& text);

protected:
    // The text that replaces "!TITLE!": the quoted text between curly quotes when there is one, else the
    // title, trimmed of white space at both ends.
    virtual QString titleValue() const;

private:
    const WebTemplate* web_;
};
