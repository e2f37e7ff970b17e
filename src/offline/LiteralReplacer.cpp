#include "offline/LiteralReplacer.h"

#include "data/extras/StringAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "offline/AssetProcessor.h"
#include "offline/HtmlEntities.h"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

const Regex& LiteralReplacer::htmlImagePattern()
{
    static const Regex pattern(
        QStringLiteral(R"RX((?i)<(\s)?(img|input|table|td)[\s\n]*([^>]*)?(?:src|background)=[\"\']([^\"\']*)[\"\'])RX"));
    return pattern;
}

const Regex& LiteralReplacer::cssImagePattern()
{
    static const Regex pattern(
        QStringLiteral(R"RX((?i)background(-image)?:[^;}\(]*url\(([\'\"]?([^\'\"\(\)]*)[\'\"]?)\))RX"));
    return pattern;
}

const Regex& LiteralReplacer::linkPattern()
{
    static const Regex pattern(
        QStringLiteral(R"RX((?i)<(\s)?link[\s\n]*([^>]*)?href=[\"\']([^\"\']*)[\"\']([^>]*)?)RX"));
    return pattern;
}

const Regex& LiteralReplacer::importPattern()
{
    static const Regex pattern(QStringLiteral(R"RX((?i)@import\s*(url\()?([\'\"]?([^\'\"\(\)]*)[\'\"]?))RX"));
    return pattern;
}

const Regex& LiteralReplacer::absolutesPattern()
{
    static const Regex pattern(QStringLiteral(R"RX((?i)([\s\"\'])(background|src)=[\"\'](https?:([^\"\']*))[\"\'])RX"));
    return pattern;
}

LiteralReplacer::LiteralReplacer(const Regex& pattern)
    : Regex(pattern)
{
}

int LiteralReplacer::whatCapture(const RegexMatch& match, const QString& templateText)
{
    (void)match;
    (void)templateText;
    return 0;
}

QString LiteralReplacer::captureString(int group, const RegexMatch& match)
{
    if (group < 0 || group > match.groupCount() || !match.hasGroup(group))
        return QString();
    return match.captured(group);
}

QString LiteralReplacer::replacementStringForResult(const RegexMatch& match, const QString& templateText)
{
    QString whole = match.captured(0);
    const int group = whatCapture(match, templateText);
    if (group < 0 || group > match.groupCount() || !processor_)
        return whole;
    QString literal = captureString(group, match);
    if (literal.isNull())
        return whole;
    // An attribute value of a page means its decoded text ("&amp;" is "&").
    if (!baseURL_.isValid())
        literal = decodeHtmlEntities(literal);
    literal = stringByAddingPercentEscapesExceptForHash(literal);
    const AssetPtr asset = processor_->processLiteral(literal, type_, baseURL_);
    if (!asset)
        return whole;
    const int replaced = (replaceCapture_ != 0 && replaceCapture_ != group) ? replaceCapture_ : group;
    if (!match.hasGroup(replaced))
        return whole;
    QString path = baseURL_.isValid() ? asset->relativePath() : asset->truncatedPath();
    if (!templateText.isEmpty())
        path = QString(templateText).replace(QLatin1String("%@"), path);
    whole.replace(match.start(replaced) - match.start(0), match.length(replaced), path);
    return whole;
}

namespace {

// Where a pass may find a match. Every match of the pass's pattern holds `anchor` (a character no other
// character folds to) at most `before` characters after its start, and `mayStart` rules out the start positions
// it can. So only the positions just before each anchor character need the engine; the rest of the text is
// skipped at the speed of a character search, and the matches found are exactly the engine's own (leftmost
// first, each search resuming at the end of the last match).
struct PassScan {
    QString source; // the pattern it serves
    QChar anchor;
    qsizetype before;
    bool (*mayStart)(QStringView text, qsizetype pos);
    std::unique_ptr<icu::RegexPattern> compiled;
};

// Case-insensitive matching folds the text one character at a time, and ASCII characters fold to ASCII only.
// So while the text is ASCII it lines up one for one with the pattern's literal prefix (given in lower case),
// and an ASCII character that differs rules the position out. At a non-ASCII character (which may fold to
// several, as a ligature does) the engine decides.
bool mayStartWith(QStringView text, qsizetype pos, QLatin1StringView lower)
{
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (pos + i >= text.size())
            return false;
        char16_t c = text[pos + i].unicode();
        if (c >= 0x80)
            return true;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(lower[i].unicode()))
            return false;
    }
    return true;
}

// ASCII white space, generously (the engine's \s decides the exact set).
bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

// "<", an optional white-space character, then a tag name starting with one of `letters` (lower case).
bool mayStartTag(QStringView text, qsizetype pos, QLatin1StringView letters)
{
    qsizetype at = pos + 1;
    if (at < text.size() && isAsciiSpace(text[at].unicode()))
        ++at;
    if (at >= text.size())
        return false;
    char16_t c = text[at].unicode();
    if (c >= 0x80)
        return true;
    if (c >= u'A' && c <= u'Z')
        c = char16_t(c + 32);
    return letters.contains(QLatin1Char(char(c)));
}

bool mayStartHtmlImage(QStringView text, qsizetype pos)
{
    return mayStartTag(text, pos, QLatin1StringView("it"));
}

bool mayStartLink(QStringView text, qsizetype pos)
{
    return mayStartTag(text, pos, QLatin1StringView("l"));
}

bool mayStartCssImage(QStringView text, qsizetype pos)
{
    return mayStartWith(text, pos, QLatin1StringView("background"));
}

bool mayStartImport(QStringView text, qsizetype pos)
{
    return mayStartWith(text, pos, QLatin1StringView("@import"));
}

bool mayStartAbsolute(QStringView text, qsizetype pos)
{
    const char16_t c = text[pos].unicode();
    if (c < 0x80 && !isAsciiSpace(c) && c != u'"' && c != u'\'')
        return false;
    return mayStartWith(text, pos + 1, QLatin1StringView("src=")) || mayStartWith(text, pos + 1, QLatin1StringView("background="));
}

std::unique_ptr<icu::RegexPattern> compileForScan(const QString& source)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString pattern(reinterpret_cast<const UChar*>(source.utf16()), int32_t(source.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, parseError, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// The scans of the five patterns, made once. A literal of a pattern is at most 16 characters before the
// anchor ("background-image" before ":"; "background" and a quote before "=").
const std::vector<PassScan>& passScans()
{
    static const std::vector<PassScan> scans = [] {
        std::vector<PassScan> list;
        const auto add = [&](const Regex& regex, QChar anchor, qsizetype before,
                             bool (*mayStart)(QStringView, qsizetype)) {
            list.push_back({regex.pattern(), anchor, before, mayStart, compileForScan(regex.pattern())});
        };
        add(LiteralReplacer::htmlImagePattern(), u'<', 0, mayStartHtmlImage);
        add(LiteralReplacer::cssImagePattern(), u':', 16, mayStartCssImage);
        add(LiteralReplacer::linkPattern(), u'<', 0, mayStartLink);
        add(LiteralReplacer::importPattern(), u'@', 0, mayStartImport);
        add(LiteralReplacer::absolutesPattern(), u'=', 11, mayStartAbsolute);
        return list;
    }();
    return scans;
}

const PassScan* scanFor(const QString& source)
{
    for (const PassScan& scan : passScans()) {
        if (scan.compiled && scan.source == source)
            return &scan;
    }
    return nullptr;
}

} // namespace

std::optional<QString> LiteralReplacer::replaceScanning(const QString& text, const QString& templateText,
                                                         qsizetype* count)
{
    const PassScan* scan = scanFor(pattern());
    if (!scan)
        return std::nullopt;
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(scan->compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return std::nullopt;
    matcher->setTimeLimit(Regex::matchTimeLimit(), status);

    const QStringView view(text);
    QString out;
    qsizetype copied = 0;   // text before this is in `out`
    qsizetype tried = 0;    // every start before this has been ruled out or matched
    qsizetype anchorFrom = 0;
    qsizetype n = 0;
    qsizetype anchor;
    while ((anchor = view.indexOf(scan->anchor, anchorFrom)) >= 0) {
        bool matched = false;
        for (qsizetype start = std::max(tried, anchor - scan->before); start <= anchor; ++start) {
            if (!scan->mayStart(view, start))
                continue;
            status = U_ZERO_ERROR;
            const bool found = matcher->lookingAt(int64_t(start), status);
            if (U_FAILURE(status))
                return QString(); // over the work limit: as a failed search, nothing is replaced
            if (!found)
                continue;
            // The match itself, in the form the replacement hook takes.
            const std::optional<RegexMatch> match = firstMatch(text, start);
            if (!match || match->start() != start || match->end() <= start)
                return std::nullopt;
            if (out.isNull())
                out.reserve(text.size() + text.size() / 8);
            out.append(view.mid(copied, start - copied));
            out.append(replacementStringForResult(*match, templateText));
            copied = match->end();
            tried = anchorFrom = copied;
            ++n;
            matched = true;
            break;
        }
        if (!matched)
            tried = anchorFrom = anchor + 1;
    }
    if (count)
        *count = n;
    if (n == 0)
        return text;
    out.append(view.mid(copied));
    return out;
}

qsizetype LiteralReplacer::replaceAll(QString& text, const QString& templateText)
{
    qsizetype scanned = 0;
    if (const std::optional<QString> result = replaceScanning(text, templateText, &scanned)) {
        if (!result->isNull())
            text = *result;
        return result->isNull() ? 0 : scanned;
    }
    qsizetype count = 0;
    const QString replaced = replace(
        text, [&](const RegexMatch& match) { return replacementStringForResult(match, templateText); }, &count);
    if (!replaced.isNull())
        text = replaced;
    return count;
}

int LiteralReplacerImage::whatCapture(const RegexMatch& match, const QString& templateText)
{
    (void)match;
    (void)templateText;
    if (compareType() == CompareHtml)
        return 4;
    setReplaceCapture(2);
    return 3;
}

int LiteralReplacerStylesheet::whatCapture(const RegexMatch& match, const QString& templateText)
{
    (void)templateText;
    if (compareType() != CompareHtml) {
        setReplaceCapture(2);
        return 3;
    }
    if (!match.hasGroup(3))
        return -1;
    const auto saysStylesheet = [&](int group) {
        return captureString(group, match).contains(QLatin1String("stylesheet"), Qt::CaseInsensitive);
    };
    if (saysStylesheet(2) || saysStylesheet(4))
        return 3;
    return -1;
}

bool LiteralReplacerAbsolutes::keepsAddress(const QString& address)
{
    static const Regex vimeoPlayer(QStringLiteral(R"RX((?i)^http://player\.vimeo\.com(?:[:/?#]|$))RX"));
    static const Regex youtubeHost(
        QStringLiteral(R"RX((?i)(^|\.)youtube(-nocookie)?\.(com|[a-z]{2}|co\.[a-z]{2}|com\.[a-z]{2})$)RX"));
    if (vimeoPlayer.matches(address))
        return false;
    const Url url = URLWithStringEncode(address);
    const QString host = url.isValid() ? url.host() : QString();
    return !host.isEmpty() && youtubeHost.matches(host);
}

QString LiteralReplacerAbsolutes::replacementStringForResult(const RegexMatch& match, const QString& templateText)
{
    (void)templateText;
    QString whole = match.captured(0);
    if (match.groupCount() > 3 && match.hasGroup(3)) {
        if (!keepsAddress(match.captured(3)))
            whole.remove(match.start(3) - match.start(0), match.length(3));
    }
    return whole;
}
