#pragma once
// A multipart/form-data request body built from named text values and files. The boundary is checked against
// every part when the body is built and made longer until no part contains it, so read `boundary()` after
// `data()` (the server call does). Field names and file names are escaped for the part headers (", CR and LF
// become %22, %0D and %0A).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class STWMultipartFormFile {
public:
    static std::shared_ptr<STWMultipartFormFile> fileWithURL(const QUrl& fileUrl);
    static std::shared_ptr<STWMultipartFormFile> fileWithData(const QByteArray& data, const QString& filename);

    // The given file name, else the last path component of the URL's path, else nothing.
    QString filename() const;
    void setFilename(const QString& filename) { filename_ = filename; }
    // From the file name's extension; "application/octet-stream" when there is none or it is unknown.
    QString MIMEType() const;
    // A file part's contents read now (nothing when unreadable); else the given bytes.
    QByteArray data() const;
    void setData(const QByteArray& data) { data_ = data; }
    QUrl url() const { return url_; }
    void setUrl(const QUrl& url) { url_ = url; }

private:
    QString filename_;
    QByteArray data_;
    QUrl url_;
};

class STWMultipartFormData {
public:
    static constexpr char kDefaultBoundary[] = "ynopXtsebXsiXyhsrettulf";

    STWMultipartFormData();

    // Adds the field or replaces its value; a value that is not text is sent as its text (numbers in decimal).
    void setValue(const QVariant& value, const QString& key);
    void addContentsOfURL(const QUrl& fileUrl, const QString& key);
    void addFileNamed(const QString& filename, const QByteArray& data, const QString& key);

    // The body, built anew on each call (file parts read now).
    QByteArray data();

    QString boundary() const { return boundary_; }
    void setBoundary(const QString& boundary);

    // The value of a text field (tests, callers that add to a login form); a null text when absent or a file.
    QString valueForKey(const QString& key) const;
    QStringList keys() const { return keyValues_.keys(); }

private:
    struct Field {
        QString text;
        std::shared_ptr<STWMultipartFormFile> file;
    };
    QByteArray build(const QByteArray& boundary, const QList<QPair<QString, QByteArray>>& contents) const;

    QMap<QString, Field> keyValues_;
    QString boundary_;
};
