#pragma once
// Facebook's graph on loopback: the status post of the system composer ("/me/feed", see StatusPostFake) and the
// user's profile picture, GET "/me/picture?width=400&height=400", for a token the sign-in page handed out
// (FacebookDialogFake; "Authorization: OAuth <token>", "Bearer <token>" or "access_token"). A missing or unknown
// token gets Facebook's error 190 (status 400). `failures()` makes the next picture calls fail (401, 404, 500,
// garbage, no answer).
//
// The devserver joins it to its sign-in page when it mounts the demo services (`setTokenCheck`).
#include "AvatarFailures.h"
#include "StatusPostFake.h"

#include <functional>

namespace devserver {

class FacebookGraphFake : public StatusPostFake {
public:
    FacebookGraphFake();

    ServiceReply handle(const ServiceRequest& request) override;

    // Whether a token is one the sign-in page handed out.
    void setTokenCheck(std::function<bool(const QString&)> check);
    AvatarFailures& failures() { return m_pictureFailures; }
    int pictureCount() const;

private:
    ServiceReply picture(const ServiceRequest& request);

    std::function<bool(const QString&)> m_tokenCheck; // under m_mutex
    AvatarFailures m_pictureFailures;
    int m_pictures = 0;
};

} // namespace devserver
