/*
 * Checks the mapping in both directions: from a MIME type to the extension for a page, and from a
 * file name or bare extension to a MIME type. Both lookups answer with a fallback instead of
 * failing: ".html" for types outside the table, "application/octet-stream" for names without a
 * known extension.
 */
#include "platform/foundation/MimeTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(MimeTypes, PageExtensionFollowsTheFixedTable)
{
    EXPECT_EQ(extensionForMimeType("application/pdf"), ".pdf");
    EXPECT_EQ(extensionForMimeType("application/msword"), ".doc");
    EXPECT_EQ(extensionForMimeType("application/vnd.ms-excel"), ".xls");
    EXPECT_EQ(extensionForMimeType("application/vnd.ms-powerpoint"), ".ppt");
    EXPECT_EQ(extensionForMimeType("text/html"), ".html");
    EXPECT_EQ(extensionForMimeType("text/plain"), ".html");
    EXPECT_EQ(extensionForMimeType("application/xhtml+xml"), ".html");
    // A null string and an empty one must both reach the fallback.
    EXPECT_EQ(extensionForMimeType(QString()), ".html");
    EXPECT_EQ(extensionForMimeType(""), ".html");
    // Exact and case-sensitive.
    EXPECT_EQ(extensionForMimeType("APPLICATION/PDF"), ".html");
    EXPECT_EQ(extensionForMimeType("application/pdf; charset=x"), ".html");
}

TEST(MimeTypes, ExtensionToMimeType)
{
    EXPECT_EQ(mimeTypeForFileName("photo.jpg"), "image/jpeg");
    // File names match regardless of case and directory part, unlike the type lookup above.
    EXPECT_EQ(mimeTypeForFileName("/a/b/PHOTO.JPEG"), "image/jpeg");
    // The extension is accepted with its leading dot and, on the next line, without it.
    EXPECT_EQ(mimeTypeForExtension(".png"), "image/png");
    EXPECT_EQ(mimeTypeForExtension("pdf"), "application/pdf");
    EXPECT_EQ(mimeTypeForFileName("archive"), "application/octet-stream");
    EXPECT_EQ(mimeTypeForFileName("file.unknownext"), "application/octet-stream");
    EXPECT_EQ(mimeTypeForFileName(""), "application/octet-stream");
    // Today's formats, which a fixed table of the common types did not know, come from the desktop's database.
    EXPECT_EQ(mimeTypeForFileName("photo.avif"), "image/avif");
    EXPECT_EQ(mimeTypeForFileName("clip.WEBM"), "video/webm");
    EXPECT_EQ(mimeTypeForFileName("book.epub"), "application/epub+zip");
    EXPECT_EQ(mimeTypeForExtension("odt"), "application/vnd.oasis.opendocument.text");
    EXPECT_EQ(mimeTypeForExtension(".webp"), "image/webp");
}

} // namespace
