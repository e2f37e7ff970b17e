#pragma once
// Saves the article view of a page: asks the article text service (API method "text") for the cleaned-up
// article of a URL, stores what the service resolved about the item, downloads the article's images and the
// files its markup refers to, puts their local paths into the markup and writes it as the item's "text.html".
// For a host the user is logged in to at a subscription site, the page source is fetched first and sent along.
// A bare URL (no item) writes into the store's temporary folder and reports through `textURLisDone`.
#include "offline/ViewDownloader.h"

class TextDownloader : public ViewDownloader {
public:
    // The placeholder in the article markup for the resource at `index`: "{%stw_resource_path_<index>}".
    static QString resourcePlaceholder(int index);

    // An item's article view (reports through `itemIsDone`).
    explicit TextDownloader(const Item& item);
    // A bare URL's article (reports through `textURLisDone`).
    explicit TextDownloader(const Url& url);
    ~TextDownloader() override;

    void lazyLoadObjects() override;
    void main() override;

    // Fetches the page source on this thread (sourced hosts), then asks the service with it.
    void requestSource();
    void sourceFetched(FileDownloader* downloader);
    // Starts the service request on this thread; its reply comes back here.
    void requestFromTextAPI(const std::optional<QString>& source);
    void textCallback(const APIRequestPtr& request);
    void wasCancelled() override;

    // The form parameters sent to the service.
    QString requestParameters(const std::optional<QString>& source) const;

    Url url() const override { return url_; }
    APIRequestPtr request() const;

private:
    const Url url_;
    APIRequestPtr request_; // guarded by the base's mutex
};
