// Forms in the reader's live web view, in the real engine against a loopback site: the form the user sent is
// the one that leaves (not the first with the same action), with its own encoding and the pressed button's name
// and value, and going back to its answer sends that same form again once the user agrees.
#include "ReaderTestSupport.h"

#include "platform/ui/AlertView.h"
#include "support/servers/LoopbackServer.h"

#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using readertest::ReaderScreen;

struct Received {
    QString contentType; // without parameters
    QStringList fields;  // "name=value" in the order sent
};

QString formDecoded(QByteArray text)
{
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// The fields of a form body as the site reads them (text/plain bodies are read line by line; the server reads
// multipart bodies itself).
QStringList fieldsOf(const QString& contentType, const QByteArray& body)
{
    QStringList fields;
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    if (type == QLatin1String("application/x-www-form-urlencoded")) {
        for (const QByteArray& pair : body.split('&')) {
            const qsizetype equals = pair.indexOf('=');
            fields << formDecoded(pair.left(equals)) + QLatin1Char('=') + formDecoded(pair.mid(equals + 1));
        }
    } else {
        for (const QByteArray& line : body.split('\n'))
            if (!line.isEmpty())
                fields << QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
    }
    return fields;
}

// Fields as one line for failure messages (line breaks as "\n").
std::string fieldLine(const QStringList& fields)
{
    return fields.join(QStringLiteral(" & ")).replace(QStringLiteral("\r\n"), QStringLiteral("\\n")).toStdString();
}

struct FormCase {
    const char* name;
    const char* enctype;
    QStringList expected;
};

class ReaderForms : public ::testing::TestWithParam<FormCase> {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
};

// Two forms send to the same address; the user presses "Now" in the second. The site gets that form, in its
// encoding, with "go=now"; back from the next page, after the user agrees, it gets the same form again.
TEST_P(ReaderForms, TheFormSentIsTheOneThatLeavesAndGoesAgain)
{
    const FormCase c = GetParam();
    test::LoopbackServer site;
    std::mutex mutex;
    QList<Received> received;
    const std::string enctype = c.enctype;
    site.server().Get("/form.html", [enctype](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body style='font-size:24px'>"
                        "<form method='post' action='/submit'><input name='q' value='trains'>"
                        "<button id='search'>Search</button></form>"
                        "<form method='post' action='/submit' enctype='" + enctype + "'>"
                        "<textarea name='note'>two\nlines</textarea><input name='who' value='Ann Lee'>"
                        "<button id='later' name='go' value='later'>Later</button>"
                        "<button id='now' name='go' value='now' style='font-size:30px;padding:20px'>Now</button>"
                        "</form></body></html>",
                        "text/html");
    });
    site.server().Post("/submit", [&](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& read) {
        const QString type = QString::fromStdString(req.get_header_value("Content-Type"));
        QStringList fields;
        if (req.is_multipart_form_data()) {
            httplib::MultipartFormDataItems parts;
            read([&](const httplib::MultipartFormData& part) { parts.push_back(part); return true; },
                 [&](const char* data, size_t length) { parts.back().content.append(data, length); return true; });
            for (const auto& part : parts)
                fields << QString::fromStdString(part.name + "=" + part.content);
        } else {
            std::string body;
            read([&](const char* data, size_t length) { body.append(data, length); return true; });
            fields = fieldsOf(type, QByteArray::fromStdString(body));
        }
        {
            std::lock_guard lock(mutex);
            received << Received{type.section(QLatin1Char(';'), 0, 0).trimmed(), fields};
        }
        res.set_content("<html><body><p id='answer'>Thanks</p>"
                        "<a id='next' href='/next.html' style='font-size:30px'>Next</a></body></html>",
                        "text/html");
    });
    site.server().Get("/next.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p id='next-page'>Next page</p></body></html>", "text/html");
    });
    ASSERT_TRUE(site.start());
    auto count = [&] {
        std::lock_guard lock(mutex);
        return received.size();
    };

    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    ASSERT_TRUE(reader->showWithURL(site.url("/form.html"), false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] {
        return reader->loaded() && screen.js("String(!!document.getElementById('now'))") == "true";
    }, 20000));

    webtest::tapElement(*reader->webView(), "#now");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.getElementById('answer'))") == "true"; }, 20000));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(received[0].contentType.toStdString(), c.enctype);
    EXPECT_EQ(fieldLine(received[0].fields), fieldLine(c.expected));

    webtest::tapElement(*reader->webView(), "#next");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.getElementById('next-page'))") == "true"; }, 20000));
    reader->goBack();
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5000));
    auto alert = ui::AlertView::visibleAlerts().front();
    alert->dismissWithClickedButtonIndex(alert->firstOtherButtonIndex(), false);
    ASSERT_TRUE(test::waitUntil([&] { return count() == 2; }, 20000));
    EXPECT_EQ(received[1].contentType.toStdString(), received[0].contentType.toStdString());
    EXPECT_EQ(fieldLine(received[1].fields), fieldLine(received[0].fields));
    EXPECT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.getElementById('answer'))") == "true"; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ReaderForms,
    ::testing::Values(FormCase{"urlEncoded", "application/x-www-form-urlencoded",
                               {"note=two\r\nlines", "who=Ann Lee", "go=now"}},
                      FormCase{"multipart", "multipart/form-data", {"note=two\r\nlines", "who=Ann Lee", "go=now"}},
                      FormCase{"plainText", "text/plain", {"note=two", "lines", "who=Ann Lee", "go=now"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
