/*
 * Checks how a response derives its MIME type, encoding, length and header lookups from a list of
 * header fields, and how a request edits its own list. Content-Type strings go through a
 * parameterized test that builds a response from each one, while plain tests cover the remaining
 * lookups and edits. Each test builds its own objects, so nothing is shared and the tests can run
 * in any order.
 */
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

#include <gtest/gtest.h>

namespace {

struct ContentTypeCase {
    const char* name;
    QString contentType; // null: no Content-Type field
    QString mimeType;
    // Expected with the letter case that was sent: "UTF-8" stays upper case, whereas the MIME type
    // is expected in lower case.
    QString encoding;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct for failures to print the case name.
void PrintTo(const ContentTypeCase& c, std::ostream* os)
{
    *os << c.name;
}


class ContentTypeTest : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(ContentTypeTest, MimeTypeAndEncodingName)
{
    UrlResponse::HeaderList headers;
    // A null string leaves the field out entirely, which is a different input from a field with an
    // empty value.
    if (!GetParam().contentType.isNull())
        headers.append({"Content-Type", GetParam().contentType});
    const UrlResponse response(QUrl("http://example.com/"), 200, headers);
    EXPECT_EQ(response.mimeType(), GetParam().mimeType);
    EXPECT_EQ(response.textEncodingName(), GetParam().encoding);
}

// In "QuotedAndUpperCase", Text/HTML becomes text/html, Charset matches despite its capital, and
// the quotes around windows-1252 are dropped. The closing lambda turns each case name into part of
// the test name, so names must be unique and valid there.
INSTANTIATE_TEST_SUITE_P(
    Fields, ContentTypeTest,
    ::testing::Values(ContentTypeCase{"Plain", "text/html", "text/html", ""},
                      ContentTypeCase{"Charset", "text/html; charset=UTF-8", "text/html", "UTF-8"},
                      ContentTypeCase{"QuotedAndUpperCase", "Text/HTML;Charset=\"windows-1252\"", "text/html",
                                      "windows-1252"},
                      ContentTypeCase{"CharsetAfterOtherParameter", "text/plain; format=flowed; charset=iso-8859-1",
                                      "text/plain", "iso-8859-1"},
                      ContentTypeCase{"JsonWithCharset", "application/json; charset=utf-8", "application/json",
                                      "utf-8"},
                      ContentTypeCase{"ParameterWithoutValue", "text/plain; charset", "text/plain", ""},
                      ContentTypeCase{"Missing", QString(), "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlResponseTest, HeaderLookupIgnoresCaseAndTellsAbsentFromEmpty)
{
    const UrlResponse response(QUrl("http://example.com/"), 200,
                               {{"Status", "200 OK"}, {"X-Error", ""}, {"Content-Length", "12x"}});
    EXPECT_EQ(response.valueForHeaderField("status"), "200 OK");
    EXPECT_EQ(response.valueForHeaderField("STATUS"), "200 OK");
    EXPECT_TRUE(response.hasHeaderField("x-error"));
    // A field that is present but empty gives a non-null string; null is kept for an absent field.
    EXPECT_FALSE(response.valueForHeaderField("X-Error").isNull());
    EXPECT_TRUE(response.valueForHeaderField("X-Missing").isNull());
    EXPECT_FALSE(response.hasHeaderField("X-Missing"));
    EXPECT_EQ(response.expectedContentLength(), -1); // not a number
    EXPECT_TRUE(response.isHttp());
    EXPECT_FALSE(UrlResponse(QUrl("file:///tmp/x"), 0, {}).isHttp());
}

TEST(UrlResponseTest, RepeatedFieldsAreJoined)
{
    const UrlResponse response(QUrl("http://example.com/"), 200, {{"Vary", "Accept"}, {"vary", "Cookie"}});
    // Values are joined with a comma and a space in the order the fields were given.
    EXPECT_EQ(response.valueForHeaderField("VARY"), "Accept, Cookie");
    EXPECT_EQ(response.allHeaderFields().value("Vary"), "Accept");
    EXPECT_EQ(response.allHeaderFields().value("vary"), "Cookie");
}

TEST(UrlRequestTest, HeaderFieldsReplaceAppendAndRemoveWithoutRegardToCase)
{
    UrlRequest request(QUrl("http://example.com/"));
    EXPECT_EQ(request.httpMethod(), "GET");
    EXPECT_EQ(request.timeoutInterval(), UrlRequest::kDefaultTimeoutInterval);
    request.setValue("a", "X-Accept");
    request.setValue("application/json", "x-accept");
    request.addValue("text/plain", "X-ACCEPT");
    request.addValue("1", "X-New");
    ASSERT_EQ(request.allHTTPHeaderFields().size(), 2);
    EXPECT_EQ(request.allHTTPHeaderFields()[0].first, "X-Accept"); // the first spelling stays
    EXPECT_EQ(request.valueForHTTPHeaderField("x-accept"), "application/json, text/plain");
    // A null value removes the field, taking the list from two entries to one.
    request.setValue(QString(), "X-ACCEPT");
    EXPECT_TRUE(request.valueForHTTPHeaderField("X-Accept").isNull());
    EXPECT_EQ(request.allHTTPHeaderFields().size(), 1);
}

} // namespace
