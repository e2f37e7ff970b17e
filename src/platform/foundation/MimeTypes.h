#pragma once
// MIME types and file extensions: the stored page's extension from a fixed table, a file's MIME type from the
// desktop's shared MIME database (shared-mime-info, through QMimeDatabase).
#include <QString>

// The extension (with its dot) under which a downloaded page of this MIME type is stored: ".pdf", ".doc", ".xls"
// and ".ppt" for the four document types (compared exactly, case-sensitive); ".html" for an empty type, HTML and
// every other type.
QString extensionForMimeType(const QString& mimeType);

// The MIME type for a file extension (with or without its dot, any case), as the desktop's MIME database
// knows it; "application/octet-stream" for an empty or unknown extension.
QString mimeTypeForExtension(const QString& extension);
// mimeTypeForExtension of the file name's extension.
QString mimeTypeForFileName(const QString& fileName);
