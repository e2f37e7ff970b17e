#pragma once
// The server calls and thumbnails a web-app page asks its host for ("requestData.apiRequest", "loadImages").
//
// Threads: called on the main thread, by its host, and never blocks it; it starts no thread of its own. A call
// that waits for the database queue waits behind an operation at the end of that queue, and the operation's end
// starts the call on main; a call's reply comes back on the thread that started it (main) and reaches the page
// through the page's callbacks. Thumbnail descriptions are turned into requests by an operation of this
// client's own queue (one at a time, in the order the page asked), and the requests go to the thumbnail service
// on main. A page that closes meanwhile hears nothing: its callbacks do not keep it.
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class WebAppServerClient {
public:
    WebAppServerClient();
    // Calls and thumbnail requests under way go on.
    ~WebAppServerClient();
    WebAppServerClient(const WebAppServerClient&) = delete;
    WebAppServerClient& operator=(const WebAppServerClient&) = delete;

    // A server API call made for the page: request {"data": {"endPoint", "params", "authRequired", "showErrors",
    // "name", "waitForSend"}, "rId", "onSuccess", "onError", "onComplete"}. A call that needs a signed-in user
    // while nobody is signed in is not made: the user is told and signed out, and the page hears nothing.
    void performApiRequest(const QVariantMap& request);
    // Thumbnails for the page; each one ready is announced to every open page ("webAppImageReady").
    void loadImagesForWeb(const QVariantList& descriptions);

    // What "onSuccess" hands the page for a successful reply: the reply with its "list" as an object (anything
    // else counts as empty), where each share from a friend the reply's "friends" lists carries that friend's
    // "avatar_url", name ("from_friend_name") and user name ("from_friend_username").
    static QVariantMap replyForPage(const QVariantMap& reply);

    // Runs `done` on the main thread once the database queue has run every operation queued before this call.
    // Nothing waits meanwhile.
    static void afterQueuedDatabaseWork(std::function<void()> done);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
