#pragma once
// The offline queue's side of the list layer's service hooks (saving flags, list passes, view states) and the
// thumbnail service's (cached favicon paths, avatar requests, round pictures), on top of the offline store's.
// `install` also lets the subscription-site logins start host passes, lets clearing the offline files stop
// every download (the queue's and the thumbnail service's) first and lets the sync engine arm the
// cellular-data prompt. Install it before the sync engine wraps the services with its send hook.
#include "offline/OfflineStoreServices.h"

class OfflineQueueServices : public OfflineStoreServices {
public:
    // Registers a new instance as the list layer's services and hooks the queue and the thumbnail service into
    // logins and clearing.
    static std::shared_ptr<OfflineQueueServices> install();

    void itemIsDownloading(const Item& item, bool downloading) override;
    void loadQueueWithReadingList() override;
    void offlineViewStateDidChange(qint64 uniqueId, int viewType, int status) override;

    // The thumbnail service (`ImageCache` `mainCache`); images are handed over as QImage values at the screen
    // scale (their device pixel ratio).
    // The sized file the service knows to exist; empty otherwise. Never touches the disk; any thread.
    QString cachedPathForUrl(const QString& url, qint64 uniqueId, int imageId, const QSizeF& size) override;
    // Builds the request from its dictionary (none without an http(s) "src": no answer at all) and serves it
    // on the main thread; the callback gets the image, or a null value when none was asked for.
    void makeImageRequest(const ThumbnailRequest& request) override;
    // The picture in `data` (PNG, JPEG or GIF, turned upright) cut to its inscribed circle, at the screen
    // scale; null when the data is no picture. Any thread.
    QVariant imageInCircle(const QByteArray& data, const QSizeF& size) override;
};
