#pragma once
// A URL with the platform URL type's semantics. The text is kept exactly as given (escapes included); parsing is
// strict, so text with characters a URL may not hold (blanks, quotes, "<>{}|\^`", non-ASCII, "[" or "]" outside
// an IPv6 host, a "%" without two hexadecimal digits, a port that is not a number) gives no URL. Relative references are
// resolved against a base per RFC 3986.
//
// Parts that a URL does not have are null QStrings; a part that is present but empty ("http://h/p?" has query
// "") is an empty, non-null QString. path(), host() and user() are percent-decoded (null when the escapes do not
// decode as UTF-8); password(), query(), fragment(), parameterString() and resourceSpecifier() keep their
// escapes. path() excludes the parameter string (after the first ";") and a trailing "/" (except for the root).
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class Url {
public:
    Url(); // an invalid URL
    explicit Url(const QString& text);
    Url(const QString& text, const Url& base);

    static std::optional<Url> parse(const QString& text);
    static std::optional<Url> parse(const QString& text, const Url& base);
    // A file URL for an absolute local path (characters a URL may not hold are escaped).
    static Url fromLocalFile(const QString& path);

    bool isValid() const { return m_valid; }

    QString absoluteString() const { return m_absolute; }
    // The text as given (before resolution against the base).
    QString relativeString() const { return m_relative; }
    // The base the URL was made against; an invalid Url when there is none.
    Url baseUrl() const;
    // The URL itself when it has no base; else the resolved URL without its base.
    Url absoluteUrl() const;

    QString scheme() const;
    QString resourceSpecifier() const;
    QString host() const;
    std::optional<int> port() const;
    QString user() const;
    QString password() const;
    QString path() const;
    // The path of the text as given (before resolution), decoded like path().
    QString relativePath() const;
    QString parameterString() const;
    QString query() const;
    QString fragment() const;

    // Components of path(): "/" first for an absolute path; empty when there is no path.
    QStringList pathComponents() const;
    QString lastPathComponent() const;
    QString pathExtension() const;

    // The same URL with "." and ".." segments removed from its path.
    Url standardized() const;
    bool isFileUrl() const;
    // Whether the URL has an authority ("//host") and thus a hierarchical path.
    bool hasAuthority() const { return !m_parts.authority.isNull(); }

    QUrl toQUrl() const;

    bool operator==(const Url& other) const { return m_valid == other.m_valid && m_absolute == other.m_absolute; }
    bool operator!=(const Url& other) const { return !(*this == other); }

private:
    struct Parts {
        QString scheme;    // null when absent
        QString authority; // null when absent
        QString path;      // raw, possibly empty
        QString query;     // null when absent
        QString fragment;  // null when absent
        bool opaque = false; // "scheme:" not followed by "/" (mailto:, javascript:, about:)
    };
    static std::optional<Parts> split(const QString& text);
    static QString compose(const Parts& parts);
    static QString removeDotSegments(const QString& path);
    void setResolved(const QString& absolute, const Parts& parts);

    bool m_valid = false;
    QString m_relative;
    QString m_absolute;
    Parts m_parts;        // of m_absolute
    Parts m_relativeParts; // of m_relative
    std::shared_ptr<const Url> m_base;
};
