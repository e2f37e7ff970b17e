#pragma once
// Publishes a shared link or text as a new post on the user's WordPress.com blog. Sign-in is the
// authorization-code grant on the service's page: the code from the callback's query is exchanged for a bearer
// token whose reply names the blog ("blog_id", "blog_url"); the token, the blog's id and its address are this
// sharer's credentials. The share form has the title, slug, state, a publicize switch and the post's text; the
// post goes to "sites/<blog_id>/posts/new" with the title and text HTML-escaped in its content. A refused token
// (401 or 403) removes the stored sign-in and asks for it again. Pictures and files are not offered.
#include "sharing/core/RLYOAuth2Sharer.h"

class RLYRequest;

class RLYWordPressDotCom : public RLYOAuth2Sharer {
public:
    RLYWordPressDotCom();

    QString sharerTitle() const override { return QStringLiteral("WordPress"); }
    QString sharerActionSheetTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("WordPressDotCom"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    // The service's post call takes links and texts; a picture or a file would be posted as nothing.
    bool canShareImage() const override { return false; }
    bool canShareFile() const override { return false; }
    bool shouldAutoShare() const override { return false; }
    bool shouldSTWShorten() const override { return true; }

    // The two sections: the blog's rows, and the post's text.
    QList<RLYFormSection> shareFormSections() const override;
    QList<RLYFormFieldSettings> shareFormFields() const;
    RLYFormFieldSettings postFormField() const;
    bool send() override;

    // The post's form fields for the item and its custom values, in the order sent.
    QList<QPair<QString, QString>> postParameters() const;
    // The post's HTML: the link paragraph (links only) and the description paragraph, both escaped.
    QString postContent() const;
    QUrl postURL() const;
    void obtainedAccessToken(RLYRequest& request);
    void didFinishPosting(RLYRequest& request);

    static inline const QString kBlogURL = QStringLiteral("blogURL");
    static inline const QString kBlogID = QStringLiteral("blogID");
    static const QStringList& states();

protected:
    QStringList credentialKeys() const override { return {kAccessToken, kBlogURL, kBlogID}; }
    QUrl authorizePageURL() const override;
    void authorizationReturned(const RLYAuthorizeCallback& callback) override;

private:
    void tokenFailed(const QString& why);

    QUrl apiBase_;
};
