// The social services' refusals read from their JSON bodies: the message people see, the service's codes, and
// which refusals ask the user to sign in again. Bodies that are not JSON or of another shape fall back to the
// status.
#include "data/extras/ServiceFailure.h"

#include <gtest/gtest.h>

namespace {

// Feeds statuses and reply bodies to the failure reader and compares the message, the codes and
// the sign-in flag it gives. A row describes one reply, and a single test body runs the rows, also
// asking the message-only function, which has to agree with the full reading. The rows fix which
// part of a body supplies the message when several could.
struct FailureCase {
    const char* name;
    // The HTTP status, which can differ from the one inside the body: MetaUnauthorized arrives
    // with 200 but carries 401 in its meta object.
    int status;
    QByteArray body;
    QString message;
    // In the order of the body's errors, and empty when no error carries a code.
    QList<int> codes;
    // Set by a 401 in either place, by the codes 32, 89 or 215, or by an error text about OAuth or
    // a used nonce. One such error among several is enough.
    bool signInAgain;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ServiceFailureTest, MessageCodesAndSignIn)
{
    const FailureCase& c = GetParam();
    const ServiceFailure failure = serviceFailure(c.status, c.body);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.codes, c.codes);
    EXPECT_EQ(failure.signInAgain, c.signInAgain);
    EXPECT_EQ(twitterFailureMessage(c.status, c.body), c.message);
}

// Several messages are joined with a blank, so codes 186 and 89 give "Too long. Invalid or expired
// token." An error's detail wins over its title, and the title over the meta message. A code given
// as the text "89" is read as the number 89. An "error" that is an object supplies no message, so
// the status text is used.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ServiceFailureTest,
    ::testing::Values(
        FailureCase{"Duplicate", 403, R"({"errors":[{"code":187,"message":"Status is a duplicate."}]})",
                    "Status is a duplicate.", {187}, false},
        FailureCase{"BadAuthenticationData", 400, R"({"errors":[{"code":215,"message":"Bad Authentication data."}]})",
                    "Bad Authentication data.", {215}, true},
        FailureCase{"ExpiredTokenBesideAnother", 403,
                    R"({"errors":[{"code":186,"message":"Too long."},{"code":89,"message":"Invalid or expired token."}]})",
                    "Too long. Invalid or expired token.", {186, 89}, true},
        FailureCase{"CouldNotAuthenticate", 403, R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})",
                    "Could not authenticate you.", {32}, true},
        FailureCase{"StatusAloneAsksForSignIn", 401, "Unauthorized", "The service answered with status 401.", {}, true},
        FailureCase{"SingleErrorText", 400, R"({"error":"Not found"})", "Not found", {}, false},
        FailureCase{"MetaUnauthorized", 200, R"({"meta":{"status":401,"msg":"Not Authorized"},"response":[]})",
                    "Not Authorized", {}, true},
        FailureCase{"MetaServerError", 500, R"({"meta":{"status":500,"msg":"Server Error"}})", "Server Error", {},
                    false},
        FailureCase{"TumblrDetailBeforeTitle", 404,
                    R"({"meta":{"status":404,"msg":"Not Found"},"response":[],"errors":[{"title":"Not Found","detail":"No such blog."}]})",
                    "No such blog.", {}, false},
        FailureCase{"TumblrTitleAlone", 400, R"({"meta":{"status":400,"msg":"Bad"},"errors":[{"title":"Bad Request"}]})",
                    "Bad Request", {}, false},
        FailureCase{"TumblrUsedNonceAsksForSignIn", 400,
                    R"({"meta":{"status":400,"msg":"Bad"},"errors":[{"title":"Bad","detail":"Invalid / used nonce"}]})",
                    "Invalid / used nonce", {}, true},
        FailureCase{"TumblrOAuthTextAsksForSignIn", 403,
                    R"({"errors":[{"title":"Forbidden","detail":"Could not authenticate with OAuth."}]})",
                    "Could not authenticate with OAuth.", {}, true},
        FailureCase{"CodeGivenAsText", 403, R"({"errors":[{"code":"89","message":"x"}]})", "x", {89}, true},
        FailureCase{"ErrorObjectIsNoText", 500, R"({"error":{"message":"nested"}})",
                    "The service answered with status 500.", {}, false},
        FailureCase{"NotJson", 502, "<html>Bad gateway</html>", "The service answered with status 502.", {}, false},
        FailureCase{"EmptyBody", 503, "", "The service answered with status 503.", {}, false},
        FailureCase{"ArrayBody", 400, "[1,2]", "The service answered with status 400.", {}, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
