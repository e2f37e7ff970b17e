#pragma once
// MIME types and file extensions, from fixed tables.
#include <QString>

// The extension (with its dot) under which a downloaded page of this MIME type is stored: ".pdf", ".doc", ".xls"
// and ".ppt" for the four document types (compared exactly, case-sensitive); ".html" for an empty type, HTML and
// every other type.
QString extensionForMimeType(const QString& mimeType);

// The MIME type for a file extension (with or without its dot, any case): the common image, audio, video,
// document, text and archive types; "application/octet-stream" for an empty or unknown extension.
QString mimeTypeForExtension(const QString& extension);
// mimeTypeForExtension of the file name's extension.
QString mimeTypeForFileName(const QString& fileName);
