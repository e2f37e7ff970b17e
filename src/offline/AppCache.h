#pragma once
// Where the web-app files live: the copy shipped in the application's resources (manifest/cache), next to
// manifest/initialManifestSettings.plist whose "revision" names their revision. The copy is always
// installed, an update completes at once, and no other copy is ever made. State lives in user defaults and
// is rewritten at every launch by the application shell.
#include "platform/foundation/Url.h"

#include <QString>

class OperationQueue;

class AppCache {
public:
    static const QString kCompletedNotification; // "STWAppCacheCompletedNotification"

    // The shared app cache; making it sets up the web-app folder.
    static AppCache* mainCache();

    // Revision 0, nothing pending, not installed.
    void reset();
    // The base URL of the web-app files (`appCacheBaseURL`); an invalid Url removes it.
    Url baseURL() const;
    void setBaseURL(const Url& url);
    bool isInstalled() const { return true; }
    // The "revision" of the shipped settings file as an integer; 0 when missing.
    int installedRevision() const;
    // Nothing is ever pending.
    void activatePending();
    // Completes at once.
    void update();
    // Tells the application delegate (on the main thread, without waiting) and posts the completion
    // notification on the calling thread.
    void completed();
    bool updating() const { return false; }
    OperationQueue* queue() const { return nullptr; }

    // The shipped folder: <resources>/manifest/cache.
    static QString shippedFolder();

private:
    AppCache();
};
