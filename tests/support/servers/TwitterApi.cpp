#include "support/servers/TwitterApi.h"

#include "devserver/ServiceHttp.h"

namespace test {

TwitterApi::TwitterApi()
{
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        devserver::writeServiceReply(handle(devserver::serviceRequest(req, QString::fromStdString(req.path), baseUrl())),
                                     res);
    };
    server_.server().Get(R"(/.*)", serve);
    server_.server().Post(R"(/.*)", serve);
}

TwitterApi::~TwitterApi()
{
    stop();
}

bool TwitterApi::start()
{
    return server_.start();
}

void TwitterApi::stop()
{
    server_.stop();
}

} // namespace test
