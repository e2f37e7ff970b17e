// The stand-ins for other people's pages that a share fills in: the submission pages show the fields they
// received (escaped, control characters visible), the other apps' page shows the address an app would have
// received; unknown sites, a missing address and another method get a clear answer.
#include "DevServerFixture.h"

#include "devserver/ServiceFake.h"

namespace devtest {
namespace submit_pages_test {
namespace {

struct StandInCase {
    const char* name;
    QString path;
    int status;
    QString shows;     // text the page holds
    QString notShown;  // text it must not hold (empty: none)
};

void PrintTo(const StandInCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandInPages : public DevServerTest, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(StandInPages, ShowWhatTheyReceived)
{
    ASSERT_GT(server.mountDemoServices(), 0);
    const StandInCase& c = GetParam();
    const Reply r = client.page(c.path);
    EXPECT_EQ(r.httpStatus, c.status) << r.body.toStdString();
    EXPECT_TRUE(r.body.contains(c.shows.toUtf8())) << r.body.toStdString();
    if (!c.notShown.isEmpty()) {
        EXPECT_FALSE(r.body.contains(c.notShown.toUtf8())) << r.body.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StandInPages,
    ::testing::Values(
        StandInCase{"SubmissionFields", "/svc/submit/digg/submit?phase=2&title=%3Cb%3EA%20%26%20B", 200,
                    "<tr><th>title</th><td>&lt;b&gt;A &amp; B</td></tr>", "<b>A"},
        StandInCase{"ControlCharactersShown", "/svc/submit/reddit/submit.compact?title=A%07B", 200,
                    "<td>A\\u0007B</td>", ""},
        StandInCase{"UnknownSite", "/svc/submit/elsewhere/submit?title=x", 404, "no submission page", ""},
        StandInCase{"WhatAnAppReceived",
                    "/svc/apps/drafts?url=drafts%3A%2F%2Fx-callback-url%2Fcreate%3Ftext%3DA%2520%2526%2520B", 200,
                    "<tr><th>text</th><td>A &amp; B</td></tr>", ""},
        StandInCase{"AppWithoutAnAddress", "/svc/apps/drafts", 400, "holds no address", ""},
        StandInCase{"AppPathTooDeep", "/svc/apps/drafts/more?url=drafts%3A%2F%2Fx", 404, "No such app", ""}),
    [](const ::testing::TestParamInfo<StandInCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace submit_pages_test
} // namespace devtest
