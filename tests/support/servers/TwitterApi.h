#pragma once
// The devserver's Twitter fake (devserver/TwitterFake.h) served alone on a loopback port, for tests that point
// the application's Twitter address at it: every request reaches the fake, whose mount point is the server's
// base URL.
#include "support/servers/LoopbackServer.h"

#include "devserver/TwitterFake.h"

namespace test {

class TwitterApi : public devserver::TwitterFake {
public:
    TwitterApi();
    ~TwitterApi() override;

    bool start();
    void stop();
    QString baseUrl() const { return server_.baseUrl(); }

private:
    LoopbackServer server_;
};

} // namespace test
