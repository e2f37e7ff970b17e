// The multipart body's wire format, the boundary check and the escaping of part headers.
#include "data/sync/STWMultipartFormData.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Forms are filled through the setters, encoded with data() and compared with the exact bytes
// expected, so a change in part order, line breaks or header text shows up. This delimiter ends a
// body that keeps the default boundary, and by itself it is the whole body of an empty form. A
// form that had to take another boundary is checked through boundary() instead.
const QByteArray kClose = QByteArray("\r\n--") + STWMultipartFormData::kDefaultBoundary + "--\r\n";

TEST(STWMultipartFormDataTest, EmptyFormIsTheClosingDelimiter)
{
    STWMultipartFormData form;
    EXPECT_EQ(form.data(), kClose);
}

TEST(STWMultipartFormDataTest, TextAndFileParts)
{
    STWMultipartFormData form;
    form.setValue("first", "note");
    form.setValue("second", "note"); // a field set twice sends its last value only
    form.setValue(42, "count");
    form.addFileNamed("photo.jpg", QByteArray("\x01\x02", 2), "image");
    const QByteArray b = QByteArray("--") + STWMultipartFormData::kDefaultBoundary;
    // Parts come out ordered by name (count, image, note), not in the order they were added, and
    // the file stands among the plain values. A plain value has no Content-Type line.
    const QByteArray expected = "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"count\"\r\n\r\n42"
                                + "\r\n" + b
                                + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"photo.jpg\"\r\n"
                                  "Content-Type: image/jpeg\r\n\r\n\x01\x02"
                                + "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nsecond"
                                + kClose;
    EXPECT_EQ(form.data(), expected);
}

TEST(STWMultipartFormDataTest, BoundaryInsideAPartIsReplaced)
{
    STWMultipartFormData form;
    form.setValue(QString("before --") + STWMultipartFormData::kDefaultBoundary + " after", "text");
    const QByteArray body = form.data();
    // Read after data(), so that it is the boundary this body was built with.
    const QByteArray boundary = form.boundary().toUtf8();
    EXPECT_NE(boundary, STWMultipartFormData::kDefaultBoundary);
    // The boundary now occurs only as the two delimiters.
    EXPECT_EQ(body.count("--" + boundary), 2);
    EXPECT_TRUE(body.endsWith("\r\n--" + boundary + "--\r\n"));
}

TEST(STWMultipartFormDataTest, NamesCannotBreakOutOfTheirHeader)
{
    STWMultipartFormData form;
    form.addFileNamed("a\"b\r\nX-Evil: 1.png", "x", "na\"me");
    const QByteArray body = form.data();
    // The quote, CR and LF become %22, %0D and %0A, while the colon and space stay. A raw quote
    // would end the value early, and a raw CRLF would start a header line of its own.
    EXPECT_TRUE(body.contains("name=\"na%22me\"; filename=\"a%22b%0D%0AX-Evil: 1.png\"\r\n"));
    EXPECT_FALSE(body.contains("\r\nX-Evil"));
}

struct MimeCase {
    const char* filename;
    const char* type;
};
class MimeTypeTest : public ::testing::TestWithParam<MimeCase> {};

// The contents are the same "x" in each case, so a difference in type can only come from the name.
TEST_P(MimeTypeTest, FromTheExtension)
{
    auto file = STWMultipartFormFile::fileWithData("x", GetParam().filename);
    EXPECT_EQ(file->MIMEType(), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Files, MimeTypeTest,
                         ::testing::Values(MimeCase{"photo.jpg", "image/jpeg"}, MimeCase{"a.png", "image/png"},
                                           MimeCase{"notes", "application/octet-stream"},
                                           MimeCase{"", "application/octet-stream"}));

TEST(STWMultipartFormDataTest, FilePartIsReadWhenTheBodyIsBuilt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("avatar.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    STWMultipartFormData form;
    form.addContentsOfURL(QUrl::fromLocalFile(path), "image");
    // The file changes after it was added: a part that had copied the bytes early would still send
    // "old".
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("new contents");
    f.close();
    const QByteArray body = form.data();
    EXPECT_TRUE(body.contains("filename=\"avatar.png\"\r\nContent-Type: image/png\r\n\r\nnew contents\r\n"));

    auto missing = STWMultipartFormFile::fileWithURL(QUrl::fromLocalFile(dir.filePath("gone.png")));
    // A missing file gives empty data rather than a failure, and its name still comes from the
    // URL.
    EXPECT_TRUE(missing->data().isEmpty());
    EXPECT_EQ(missing->filename(), "gone.png");
}

} // namespace
