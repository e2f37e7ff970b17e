#include "platform/foundation/LinkDetector.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

bool isLabelChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('-');
}

// A link may start after these only: not inside a word, an address, a path or a number.
bool mayPrecedeLink(QChar c)
{
    if (c.isLetterOrNumber() || c.isMark())
        return false;
    switch (c.unicode()) {
    case '@': case '.': case '-': case '_': case '/': case '\\': case '#': case '$': case '%': case '&': case '+':
    case '=': case '~':
        return false;
    default:
        return true;
    }
}

// Characters that end a link's path whatever comes before them.
bool endsPath(QChar c)
{
    if (c.isSpace() || c.category() == QChar::Other_Control)
        return true;
    switch (c.unicode()) {
    case '<': case '>': case '"': case '`': case '{': case '}': case '|': case '^':
    case 0x201C: case 0x201D: case 0x00AB: case 0x00BB:  // curly and angle quotes around a quoted link
        return true;
    default:
        return false;
    }
}

bool isGenericTopLevelDomain(QStringView label)
{
    static constexpr std::array<const char*, 44> kGeneric{
        "aero", "app",   "asia", "biz",   "blog",  "cat",    "club",   "cloud", "com",    "coop", "design",
        "dev",  "edu",   "email", "gov",  "info",  "int",    "jobs",   "link",  "live",   "media", "mil",
        "mobi", "museum", "name", "net",  "news",  "online", "org",    "page",  "pro",    "shop", "site",
        "store", "tech", "tel",   "travel", "website", "wiki", "work",  "world", "xxx",  "xyz",  "zone"};
    return std::any_of(kGeneric.begin(), kGeneric.end(), [&](const char* tld) {
        return label.compare(QLatin1StringView(tld), Qt::CaseInsensitive) == 0;
    });
}

bool isTopLevelDomain(QStringView label, bool afterWww)
{
    if (label.size() < 2 || !std::all_of(label.begin(), label.end(), isAsciiLetter))
        return false;
    return afterWww || label.size() == 2 || isGenericTopLevelDomain(label);
}

bool startsWithInsensitive(QStringView text, qsizetype at, QLatin1StringView prefix)
{
    return text.size() - at >= prefix.size() && text.mid(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The end of a host of dot-separated labels starting at `at` (a trailing dot is not part of it); `labels` gets
// their number and `lastLabel` the last one. `at` itself when no label starts there.
qsizetype scanHost(QStringView text, qsizetype at, int* labels, QStringView* lastLabel)
{
    qsizetype i = at;
    qsizetype end = at;
    *labels = 0;
    while (i < text.size()) {
        const qsizetype labelStart = i;
        while (i < text.size() && isLabelChar(text[i]))
            ++i;
        if (i == labelStart || text[labelStart] == QLatin1Char('-') || text[i - 1] == QLatin1Char('-'))
            break;
        ++*labels;
        *lastLabel = text.mid(labelStart, i - labelStart);
        end = i;
        if (i + 1 < text.size() && text[i] == QLatin1Char('.') && isLabelChar(text[i + 1]))
            ++i;
        else
            break;
    }
    return end;
}

// The end of what follows a host: a port, then a path, query or fragment up to white space, without the
// punctuation that ends the sentence around the link.
qsizetype scanRest(QStringView text, qsizetype at)
{
    qsizetype i = at;
    if (i + 1 < text.size() && text[i] == QLatin1Char(':') && isAsciiDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && isAsciiDigit(text[i]))
            ++i;
    }
    if (i >= text.size() || (text[i] != QLatin1Char('/') && text[i] != QLatin1Char('?') && text[i] != QLatin1Char('#')))
        return i;
    const qsizetype pathStart = i;
    int parens = 0;
    int brackets = 0;
    while (i < text.size() && !endsPath(text[i])) {
        const char16_t u = text[i].unicode();
        parens += u == '(' ? 1 : u == ')' ? -1 : 0;
        brackets += u == '[' ? 1 : u == ']' ? -1 : 0;
        ++i;
    }
    while (i > pathStart) {
        const char16_t u = text[i - 1].unicode();
        if (u == '.' || u == ',' || u == ';' || u == ':' || u == '!' || u == '?' || u == '\'' || u == 0x2019) {
            --i;
        } else if (u == ')' && parens < 0) {
            ++parens;
            --i;
        } else if (u == ']' && brackets < 0) {
            ++brackets;
            --i;
        } else {
            break;
        }
    }
    // A lone "/" after the host still belongs to it.
    return i;
}

// The link that starts exactly at `at`, or one of length 0.
DetectedLink linkAt(QStringView text, qsizetype at)
{
    DetectedLink link;
    link.location = at;
    int labels = 0;
    QStringView last;
    for (QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (!startsWithInsensitive(text, at, scheme))
            continue;
        const qsizetype hostEnd = scanHost(text, at + scheme.size(), &labels, &last);
        if (labels == 0)
            return link;
        const qsizetype end = scanRest(text, hostEnd);
        link.length = end - at;
        link.url = QUrl(text.mid(at, link.length).toString(), QUrl::TolerantMode);
        return link;
    }
    const bool www = startsWithInsensitive(text, at, QLatin1StringView("www."));
    const qsizetype hostEnd = scanHost(text, at, &labels, &last);
    if (labels < (www ? 3 : 2) || !isTopLevelDomain(last, www))
        return link;
    // An address's host, not a domain of its own ("ann@example.com" was refused before; "example.com@x" here).
    if (hostEnd < text.size() && text[hostEnd] == QLatin1Char('@'))
        return link;
    const qsizetype end = scanRest(text, hostEnd);
    link.length = end - at;
    link.url = QUrl(QStringLiteral("http://") + text.mid(at, link.length).toString(), QUrl::TolerantMode);
    return link;
}

} // namespace

DetectedLink LinkDetector::nextLink(QStringView text, qsizetype from)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        if (!isAsciiLetter(text[i]) && !isAsciiDigit(text[i]))
            continue;
        if (i > 0 && !mayPrecedeLink(text[i - 1]))
            continue;
        DetectedLink link = linkAt(text, i);
        if (link.length > 0)
            return link;
    }
    DetectedLink none;
    none.location = -1;
    return none;
}

QList<DetectedLink> LinkDetector::links(QStringView text)
{
    QList<DetectedLink> found;
    for (qsizetype i = 0;;) {
        DetectedLink link = nextLink(text, i);
        if (link.location < 0)
            break;
        i = link.location + link.length;
        found.append(std::move(link));
    }
    return found;
}
