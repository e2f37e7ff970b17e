/*
 * Parses URL text into raw pieces, resolves references against a base and hands the pieces out.
 * Text is first checked character by character, then split into Parts; the constructors store the
 * result through setResolved(), and text that fails leaves the object invalid. Parts stay escaped,
 * and accessors that decode do so on each call, after cutting at the separators, so an escaped
 * separator never splits anything. Null means that a piece is absent and empty that it is present
 * without content; composing relies on that difference.
 */
#include "platform/foundation/Url.h"

#include "platform/foundation/PathString.h"
#include "platform/foundation/PercentEscape.h"

namespace {

// ASCII only, unlike QChar::isLetter(): an accented letter must fail here so that the
// well-formedness check rejects it.
bool isAlpha(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Characters a URL may hold outside the host (RFC 2396 unreserved and reserved, RFC 3986 "~", the escape mark
// and the fragment separator).
bool isUrlCharacter(char16_t c)
{
    if (isAlpha(c) || isDigit(c))
        return true;
    // Brackets are missing from this list because isWellFormed() decides on them by position
    // before it asks here.
    switch (c) {
    case u'-': case u'_': case u'.': case u'!': case u'~': case u'*': case u'\'': case u'(': case u')':
    case u';': case u'/': case u'?': case u':': case u'@': case u'&': case u'=': case u'+': case u'$': case u',':
    case u'%': case u'#':
        return true;
    default:
        return false;
    }
}

// Every character allowed and every "%" followed by two hexadecimal digits; "[" and "]" only within the
// authority (an IPv6 host). A "#" inside the fragment is taken as part of it, as browsers do.
bool isWellFormed(const QString& text)
{
    // The authority, when the text has one, is where brackets are allowed.
    qsizetype authorityStart = -1;
    qsizetype authorityEnd = -1;
    {
        qsizetype i = 0;
        while (i < text.size() && (isAlpha(text[i].unicode()) || isDigit(text[i].unicode()) || text[i] == u'+'
                                   || text[i] == u'-' || text[i] == u'.'))
            ++i;
        // Without a valid scheme the search for "//" starts at 0, so the authority of "//[::1]/x"
        // is found too.
        qsizetype afterScheme = (i > 0 && i < text.size() && text[i] == u':' && isAlpha(text[0].unicode())) ? i + 1 : 0;
        if (text.mid(afterScheme, 2) == u"//") {
            authorityStart = afterScheme + 2;
            authorityEnd = authorityStart;
            while (authorityEnd < text.size() && text[authorityEnd] != u'/' && text[authorityEnd] != u'?'
                   && text[authorityEnd] != u'#')
                ++authorityEnd;
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'[' || c == u']') {
            // With no authority both bounds are -1, so this test fails for every index and the
            // bracket is refused.
            if (i >= authorityStart && i < authorityEnd)
                continue;
            return false;
        }
        if (!isUrlCharacter(c))
            return false;
        if (c == u'%') {
            // The bounds test comes first, so a "%" among the last two characters is refused
            // without reading past the end.
            if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode()))
                return false;
        }
    }
    return true;
}

// The authority's pieces: user info (null when absent), host, port text (null when absent). False when malformed.
bool splitAuthority(const QString& authority, QString* userInfo, QString* host, QString* port)
{
    QString rest = authority;
    // The last "@" ends the user info: "a@b@h" gives user info "a@b" and host "h".
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        *userInfo = rest.left(at);
        rest = rest.mid(at + 1);
    } else {
        *userInfo = QString();
    }
    *port = QString();
    // An IPv6 host holds colons itself, so the port is looked for only after the closing bracket:
    // "[::1]:80" gives host "::1", without brackets, and port "80".
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return false;
        *host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return false;
            *port = after.mid(1);
        }
        for (QChar c : *host) {
            if (!isHex(c.unicode()) && c != u':' && c != u'.')
                return false;
        }
    } else {
        if (rest.contains(u'[') || rest.contains(u']'))
            return false;
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon >= 0) {
            *host = rest.left(colon);
            *port = rest.mid(colon + 1);
        } else {
            *host = rest;
        }
        // The last colon was taken as the port separator, so one still in the host means an
        // unbracketed address or a stray port: "a:b:80" leaves "a:b" and is refused.
        if (host->contains(u':'))
            return false;
    }
    if (!port->isNull()) {
        // At most five digits keeps toInt() far from overflow before the range test. An empty port
        // ("h:") passes and port() later reports it as none.
        if (port->size() > 5)
            return false;
        for (QChar c : *port) {
            if (!isDigit(c.unicode()))
                return false;
        }
        if (!port->isEmpty() && port->toInt() > 65535)
            return false;
    }
    return true;
}

// Percent-decoded text; null when the escapes do not decode as UTF-8.
QString decoded(const QString& raw)
{
    if (raw.isNull())
        return QString();
    const auto text = percentUnescape(raw);
    if (!text)
        return QString();
    // Keeps an empty result non-null, since null from here means absent or not decodable.
    return text->isNull() ? QString(u""_qs) : *text;
}

} // namespace

// Works left to right with `i` at the start of what is not yet split: scheme, then authority, then
// path and query, with the fragment cut off first. Returns nothing when the characters or the
// authority are malformed. A relative reference is accepted and simply has a null scheme.
std::optional<Url::Parts> Url::split(const QString& text)
{
    if (!isWellFormed(text))
        return std::nullopt;
    Parts parts;
    qsizetype i = 0;
    // Scheme: a letter, then letters, digits, "+", "-", ".", up to ":".
    if (!text.isEmpty() && isAlpha(text[0].unicode())) {
        qsizetype j = 1;
        while (j < text.size() && (isAlpha(text[j].unicode()) || isDigit(text[j].unicode()) || text[j] == u'+'
                                   || text[j] == u'-' || text[j] == u'.'))
            ++j;
        // Without the colon the letters were the start of a relative path, as in "abc/def", and
        // `i` stays 0.
        if (j < text.size() && text[j] == u':') {
            parts.scheme = text.left(j);
            i = j + 1;
        }
    }
    const qsizetype hash = text.indexOf(u'#', i);
    // From here `end` bounds every piece, so a "/" or "?" inside the fragment is never taken for a
    // separator.
    const qsizetype end = hash < 0 ? text.size() : hash;
    if (hash >= 0)
        parts.fragment = text.mid(hash + 1);
    if (hash >= 0 && parts.fragment.isNull())
        parts.fragment = QString(u""_qs);
    if (!parts.scheme.isNull() && (i >= end || text[i] != u'/')) {
        // An opaque URL: nothing after the scheme is split further.
        parts.opaque = true;
        // A "?" stays in the path here: "mailto:x?y" gives path "x?y" and a null query.
        parts.path = text.mid(i, end - i);
        return parts;
    }
    if (text.mid(i, 2) == u"//" && i + 1 < end) {
        qsizetype a = i + 2;
        qsizetype b = a;
        while (b < end && text[b] != u'/' && text[b] != u'?')
            ++b;
        parts.authority = text.mid(a, b - a);
        if (parts.authority.isNull())
            parts.authority = QString(u""_qs);
        QString userInfo, host, port;
        // Only the verdict matters here; the pieces are dropped. host(), port(), user() and
        // password() split the authority again and ignore the result because it passed this check.
        if (!splitAuthority(parts.authority, &userInfo, &host, &port))
            return std::nullopt;
        i = b;
    }
    const qsizetype question = text.indexOf(u'?', i);
    // A "?" beyond `end` belongs to the fragment: "/p#a?b" has path "/p" and no query.
    const qsizetype pathEnd = (question >= 0 && question < end) ? question : end;
    parts.path = text.mid(i, pathEnd - i);
    if (parts.path.isNull())
        parts.path = QString(u""_qs);
    if (question >= 0 && question < end) {
        parts.query = text.mid(question + 1, end - question - 1);
        if (parts.query.isNull())
            parts.query = QString(u""_qs);
    }
    return parts;
}

QString Url::compose(const Parts& parts)
{
    QString out;
    if (!parts.scheme.isNull())
        out += parts.scheme + u':';
    if (!parts.authority.isNull())
        out += QStringLiteral("//") + parts.authority;
    out += parts.path;
    if (!parts.query.isNull())
        out += u'?' + parts.query;
    if (!parts.fragment.isNull())
        out += u'#' + parts.fragment;
    return out;
}

// Moves segments from `input` to `output`, dropping the last one written at each "..". For
// "/a/b/../c" the output grows to "/a/b", falls back to "/a" and ends as "/a/c". Surplus ".." at
// the root vanish: "/../x" gives "/x".
QString Url::removeDotSegments(const QString& path)
{
    // RFC 3986, 5.2.4.
    QString input = path;
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input.remove(0, 3);
        } else if (input.startsWith(u"./")) {
            input.remove(0, 2);
        } else if (input.startsWith(u"/./")) {
            // Removes "/." but leaves the second slash, which starts the next segment.
            input.remove(0, 2);
        } else if (input == u"/.") {
            input = QStringLiteral("/");
        } else if (input.startsWith(u"/../") || input == u"/..") {
            // A closing "/.." turns into "/", so the result still names a directory: "/a/b/.."
            // gives "/a/".
            input = input == u"/.." ? QStringLiteral("/") : input.mid(3);
            const qsizetype slash = output.lastIndexOf(u'/');
            output.truncate(slash < 0 ? 0 : slash);
        } else if (input == u"." || input == u"..") {
            input.clear();
        } else {
            // The search skips a leading slash so that it moves along with its segment; "//"
            // therefore keeps its empty segment.
            qsizetype next = input.indexOf(u'/', input.startsWith(u'/') ? 1 : 0);
            if (next < 0)
                next = input.size();
            output += input.left(next);
            input.remove(0, next);
        }
    }
    return output;
}

// The one place that marks a URL valid. `parts` must describe `absolute`, because accessors read
// either one.
void Url::setResolved(const QString& absolute, const Parts& parts)
{
    m_absolute = absolute;
    m_parts = parts;
    m_valid = true;
}

Url::Url() = default;

Url::Url(const QString& text)
{
    // Empty text leaves the URL invalid here, whereas with a valid base it is a proper reference.
    if (text.isEmpty())
        return;
    const auto parts = split(text);
    if (!parts)
        return;
    m_relative = text;
    m_relativeParts = *parts;
    setResolved(text, *parts);
}

// Fills each missing piece from the base, going from authority to path to query, and stops
// inheriting at the first one the reference has. An empty reference thus gives the base without
// its fragment.
Url::Url(const QString& text, const Url& base)
{
    if (!base.isValid()) {
        *this = Url(text);
        return;
    }
    const auto r = split(text);
    if (!r)
        return;
    m_relative = text;
    m_relativeParts = *r;
    // The base is stored in resolved form, so bases never form a chain.
    m_base = std::make_shared<const Url>(base.absoluteUrl());
    if (!r->scheme.isNull()) {
        // A full URL stands by itself; its text is kept as given.
        setResolved(text, *r);
        return;
    }
    const Parts& b = base.m_parts;
    Parts t;
    t.scheme = b.scheme;
    if (!r->authority.isNull()) {
        t.authority = r->authority;
        t.path = removeDotSegments(r->path);
        t.query = r->query;
    } else {
        t.authority = b.authority;
        if (r->path.isEmpty()) {
            t.path = b.path;
            t.query = r->query.isNull() ? b.query : r->query;
        } else {
            if (r->path.startsWith(u'/')) {
                t.path = removeDotSegments(r->path);
            } else {
                QString merged;
                if (!b.authority.isNull() && b.path.isEmpty())
                    merged = u'/' + r->path;
                else
                    merged = b.path.left(b.path.lastIndexOf(u'/') + 1) + r->path;
                t.path = removeDotSegments(merged);
            }
            t.query = r->query;
        }
    }
    t.fragment = r->fragment;
    // A lone "#f" against "mailto:a" stays opaque, so path() remains null for it.
    t.opaque = b.opaque && t.authority.isNull() && !t.path.startsWith(u'/');
    setResolved(compose(t), t);
}

std::optional<Url> Url::parse(const QString& text)
{
    Url url(text);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<Url> Url::parse(const QString& text, const Url& base)
{
    Url url(text, base);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Url Url::fromLocalFile(const QString& path)
{
    // The kept set leaves out "%", "?", "#" and ";", which path() would otherwise read as an
    // escape or as the end of the path. The path must start with "/", or its first segment would
    // become the host.
    return Url(QStringLiteral("file://") + percentEscapeKeeping(path, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,=:@/"));
}

Url Url::baseUrl() const
{
    return m_base ? *m_base : Url();
}

Url Url::absoluteUrl() const
{
    if (!m_valid || !m_base)
        return *this;
    // Parsing the resolved text again makes relativeString() of the result equal to its
    // absoluteString().
    return Url(m_absolute);
}

QString Url::scheme() const
{
    return m_parts.scheme;
}

QString Url::resourceSpecifier() const
{
    if (!m_valid)
        return QString();
    if (m_parts.scheme.isNull())
        return m_absolute;
    return m_absolute.mid(m_parts.scheme.size() + 1);
}

QString Url::host() const
{
    if (m_parts.authority.isNull())
        return QString();
    QString userInfo, host, port;
    splitAuthority(m_parts.authority, &userInfo, &host, &port);
    if (host.isEmpty())
        return QString();
    return decoded(host);
}

std::optional<int> Url::port() const
{
    if (m_parts.authority.isNull())
        return std::nullopt;
    QString userInfo, host, port;
    splitAuthority(m_parts.authority, &userInfo, &host, &port);
    if (port.isEmpty())
        return std::nullopt;
    return port.toInt();
}

QString Url::user() const
{
    if (m_parts.authority.isNull())
        return QString();
    QString userInfo, host, port;
    splitAuthority(m_parts.authority, &userInfo, &host, &port);
    if (userInfo.isNull())
        return QString();
    // Splits at the first colon, before decoding: "a:b:c@h" has user "a" and password "b:c", and a
    // "%3A" stays part of the user.
    const qsizetype colon = userInfo.indexOf(u':');
    return decoded(colon < 0 ? userInfo : userInfo.left(colon));
}

QString Url::password() const
{
    if (m_parts.authority.isNull())
        return QString();
    QString userInfo, host, port;
    splitAuthority(m_parts.authority, &userInfo, &host, &port);
    const qsizetype colon = userInfo.indexOf(u':');
    if (userInfo.isNull() || colon < 0)
        return QString();
    const QString password = userInfo.mid(colon + 1);
    return password.isNull() ? QString(u""_qs) : password;
}

namespace {

// Takes the raw path, so "%3B" does not start parameters and "%2F" is not a trailing slash. The
// cut at ";" comes before the slashes are dropped: "/a/;p" gives "/a". A root "/" stays.
QString pathWithoutParameters(const QString& raw)
{
    const qsizetype semicolon = raw.indexOf(u';');
    QString p = semicolon < 0 ? raw : raw.left(semicolon);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.isNull() ? QString(u""_qs) : p;
}

} // namespace

QString Url::path() const
{
    if (!m_valid || m_parts.opaque)
        return QString();
    return decoded(pathWithoutParameters(m_parts.path));
}

QString Url::relativePath() const
{
    if (!m_valid || m_relativeParts.opaque)
        return QString();
    // Dot segments are still present here: "../x" stays "../x" whatever the base is.
    return decoded(pathWithoutParameters(m_relativeParts.path));
}

QString Url::parameterString() const
{
    if (!m_valid || m_parts.opaque)
        return QString();
    const qsizetype semicolon = m_parts.path.indexOf(u';');
    if (semicolon < 0)
        return QString();
    const QString params = m_parts.path.mid(semicolon + 1);
    return params.isNull() ? QString(u""_qs) : params;
}

QString Url::query() const
{
    return m_parts.query;
}

QString Url::fragment() const
{
    return m_parts.fragment;
}

QStringList Url::pathComponents() const
{
    const QString p = path();
    if (p.isEmpty())
        return QStringList();
    // The "::" is needed because the member of the same name hides the free function. A final
    // slash decoded from "%2F" can still reach this point; the size test spares the single "/" of
    // the root.
    QStringList components = ::pathComponents(p);
    if (components.size() > 1 && components.last() == u"/")
        components.removeLast();
    return components;
}

QString Url::lastPathComponent() const
{
    const QString p = path();
    if (p.isNull())
        return QString();
    return ::lastPathComponent(p);
}

QString Url::pathExtension() const
{
    const QString p = path();
    if (p.isNull())
        return QString();
    return ::pathExtension(p);
}

Url Url::standardized() const
{
    // Opaque text has no hierarchy to tidy. On both ways out the result carries no base.
    if (!m_valid || m_parts.opaque)
        return absoluteUrl();
    Parts parts = m_parts;
    parts.path = removeDotSegments(parts.path);
    return Url(compose(parts));
}

bool Url::isFileUrl() const
{
    // The scheme is kept as typed, so "FILE:" must match as well.
    return m_parts.scheme.compare(u"file", Qt::CaseInsensitive) == 0;
}

QUrl Url::toQUrl() const
{
    if (!m_valid)
        return QUrl();
    // Latin-1 loses nothing, since only ASCII passes the parser. Strict parsing goes first, and
    // the tolerant mode, which may alter the text, is used only where QUrl refuses it.
    QUrl url = QUrl::fromEncoded(m_absolute.toLatin1(), QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl::fromEncoded(m_absolute.toLatin1(), QUrl::TolerantMode);
    return url;
}
