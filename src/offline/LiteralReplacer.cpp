#include "offline/LiteralReplacer.h"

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

namespace {

// Web servers refuse request lines longer than 8 KB or so; twice that leaves room for escaping.
constexpr qsizetype kLongestAddress = 16 * 1024;

} // namespace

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
    // An address longer than any server takes names nothing that can be fetched: it stays as it is (and is
    // not worked through, which on a page made of one such address would cost more than the page).
    if (literal.isNull() || literal.size() > kLongestAddress)
        return whole;
    // An attribute value of a page means its decoded text ("&amp;" is "&").
    if (!baseURL_.isValid())
        literal = decodeHtmlEntities(literal);
    // Characters an address cannot hold are escaped; escapes it holds already stay ("a%20b.png" is fetched
    // as written, not as "a%2520b.png").
    literal = escapedForUrl(literal);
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

// How far one match attempt of a pass can reach, so that every attempt is bounded and the pass stays linear in
// the text whatever the text holds (a page of "<img " or "background:" repeated without end).
//  - Tag: the match's unquoted part ([^>]*) ends at the first ">" after its start, and its quoted value ends
//    at the first quote after that. Every start whose first ">" is the same finds its "src=" (or "href=")
//    among the same characters, and the pattern takes the last one: once one start of such a run has been
//    tried, the others of the run can match nothing more.
//  - Declaration: the part after "background:" stops at the first ";", "}" or "(", and only a "(" there (the
//    one of "url(") can give a match, which ends at the next quote or parenthesis. Starts that share that
//    character are one run, as above.
//  - Open: the pattern's own runs bound it (the @import and absolute-address patterns).
enum class Bound { Open, Tag, Declaration };

// Where a pass may find a match. Every match of the pass's pattern holds `anchor` (a character no other
// character folds to) at most `before` characters after its start, and `mayStart` rules out the start positions
// it can. So only the positions just before each anchor character need the engine; the rest of the text is
// skipped at the speed of a character search.
struct PassScan {
    QString source; // the pattern it serves
    QChar anchor;
    qsizetype before;
    bool (*mayStart)(QStringView text, qsizetype pos);
    Bound bound;
    std::unique_ptr<icu::RegexPattern> compiled; // the pattern, or a form of it with the same matches
    std::unique_ptr<icu::RegexPattern> head;     // the pattern's fixed beginning (Tag and Declaration)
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

// The tag patterns with their white-space run after the tag name made possessive: the run is followed by
// ([^>]*), which takes white space as well, so giving white space back can never make a match that taking it
// all does not make (and the captures are the same), while trying to would cost the run's length times the
// tag's on a tag that does not match.
QString possessiveTagForm(const QString& source)
{
    QString form = source;
    form.replace(QLatin1String(R"([\s\n]*()"), QLatin1String(R"([\s\n]*+()"));
    return form;
}

// The scans of the five patterns, made once. A literal of a pattern is at most 16 characters before the
// anchor ("background-image" before ":"; "background" and a quote before "=").
const std::vector<PassScan>& passScans()
{
    static const std::vector<PassScan> scans = [] {
        std::vector<PassScan> list;
        const auto add = [&](const Regex& regex, const QString& form, QChar anchor, qsizetype before,
                             bool (*mayStart)(QStringView, qsizetype), Bound bound, const QString& head) {
            list.push_back({regex.pattern(), anchor, before, mayStart, bound, compileForScan(form),
                            head.isEmpty() ? nullptr : compileForScan(head)});
        };
        const Regex& image = LiteralReplacer::htmlImagePattern();
        const Regex& link = LiteralReplacer::linkPattern();
        add(image, possessiveTagForm(image.pattern()), u'<', 0, mayStartHtmlImage, Bound::Tag,
            QStringLiteral(R"RX((?i)<(\s)?(img|input|table|td))RX"));
        add(LiteralReplacer::cssImagePattern(), LiteralReplacer::cssImagePattern().pattern(), u':', 16,
            mayStartCssImage, Bound::Declaration, QStringLiteral(R"RX((?i)background(-image)?:)RX"));
        add(link, possessiveTagForm(link.pattern()), u'<', 0, mayStartLink, Bound::Tag,
            QStringLiteral(R"RX((?i)<(\s)?link)RX"));
        add(LiteralReplacer::importPattern(), LiteralReplacer::importPattern().pattern(), u'@', 0, mayStartImport,
            Bound::Open, QString());
        add(LiteralReplacer::absolutesPattern(), LiteralReplacer::absolutesPattern().pattern(), u'=', 11,
            mayStartAbsolute, Bound::Open, QString());
        return list;
    }();
    return scans;
}

const PassScan* scanFor(const QString& source)
{
    for (const PassScan& scan : passScans()) {
        if (scan.compiled && scan.source == source && (scan.bound == Bound::Open || scan.head))
            return &scan;
    }
    return nullptr;
}

// The first position at or after a given one whose character is in a set, for positions asked in rising
// order: the answer is kept until a later position passes it, so a pass finds each in linear time overall.
class NextOf {
public:
    NextOf(QStringView text, QLatin1StringView set)
        : text_(text)
        , set_(set)
    {
    }

    // The position, or the text's size when there is none.
    qsizetype from(qsizetype pos)
    {
        if (found_ >= pos)
            return found_;
        qsizetype at = std::max(pos, searched_);
        while (at < text_.size() && !inSet(text_[at].unicode()))
            ++at;
        searched_ = at;
        found_ = at;
        return at;
    }

private:
    bool inSet(char16_t c) const
    {
        if (c >= 0x80)
            return false;
        for (const char s : set_) {
            if (c == char16_t(s))
                return true;
        }
        return false;
    }

    QStringView text_;
    QLatin1StringView set_;
    qsizetype found_ = -1;
    qsizetype searched_ = 0;
};

// Whether the pattern's fixed beginning matches at `start` (within `limit`), and where it ends.
qsizetype headEnd(icu::RegexMatcher& head, qsizetype start, qsizetype limit)
{
    UErrorCode status = U_ZERO_ERROR;
    head.region(int64_t(start), int64_t(limit), status);
    if (U_FAILURE(status))
        return -1;
    if (!head.lookingAt(status) || U_FAILURE(status))
        return -1;
    return qsizetype(head.end(status));
}

// The match the matcher just found, with every group's range; nothing when the engine cannot tell them.
std::optional<RegexMatch> matchOf(const icu::RegexMatcher& matcher, const QString& text)
{
    const int groups = matcher.groupCount();
    QList<std::pair<qsizetype, qsizetype>> ranges;
    ranges.reserve(groups + 1);
    for (int g = 0; g <= groups; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        const int64_t s = matcher.start64(g, status);
        const int64_t e = matcher.end64(g, status);
        if (U_FAILURE(status))
            return std::nullopt;
        ranges.append(s < 0 ? std::pair<qsizetype, qsizetype>(-1, 0) : std::pair<qsizetype, qsizetype>(s, e - s));
    }
    return RegexMatch(text, std::move(ranges));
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
    std::unique_ptr<icu::RegexMatcher> head(scan->head ? scan->head->matcher(input, status) : nullptr);
    if (U_FAILURE(status) || !matcher || (scan->head && !head))
        return std::nullopt;
    // Every attempt is bounded (see Bound), so no work limit decides what is rewritten.
    matcher->setTimeLimit(0, status);

    const QStringView view(text);
    const qsizetype size = view.size();
    NextOf tagEnd(view, QLatin1StringView(">"));
    NextOf quote(view, QLatin1StringView("\"'"));
    NextOf linkEnd(view, QLatin1StringView(">"));
    NextOf declarationEnd(view, QLatin1StringView(";}("));
    NextOf urlEnd(view, QLatin1StringView("'\"()"));
    // The link pattern goes on after the quoted value, up to the tag's end.
    const bool tagRunsOn = scan->source == linkPattern().pattern();

    QString out;
    qsizetype copied = 0;   // text before this is in `out`
    qsizetype tried = 0;    // every start before this has been ruled out or matched
    qsizetype anchorFrom = 0;
    qsizetype n = 0;
    qsizetype lastRun = -1; // the run (see Bound) whose first start has been tried
    qsizetype anchor;
    while ((anchor = view.indexOf(scan->anchor, anchorFrom)) >= 0) {
        // A cancelled rewrite changes nothing.
        if (processor_ && processor_->isCancelled())
            return QString();
        bool matched = false;
        for (qsizetype start = std::max(tried, anchor - scan->before); start <= anchor; ++start) {
            if (!scan->mayStart(view, start))
                continue;
            qsizetype limit = size;
            if (scan->bound == Bound::Tag) {
                // The tag's head holds no ">": its run is known before the head is checked.
                const qsizetype run = tagEnd.from(start);
                if (run == lastRun || headEnd(*head, start, std::min(size, anchor + 24)) < 0)
                    continue;
                lastRun = run;
                const qsizetype valueEnd = run < size ? quote.from(run) : size;
                limit = valueEnd < size ? valueEnd + 1 : size;
                if (tagRunsOn && valueEnd < size)
                    limit = linkEnd.from(valueEnd);
            } else if (scan->bound == Bound::Declaration) {
                const qsizetype run = declarationEnd.from(anchor + 1);
                if (run == lastRun || run >= size || view[run] != u'(')
                    continue;
                if (headEnd(*head, start, anchor + 1) != anchor + 1)
                    continue;
                lastRun = run;
                // url( an optional quote, the literal up to a quote or parenthesis, an optional quote, ")".
                qsizetype literal = run + 1;
                if (literal < size && (view[literal] == u'\'' || view[literal] == u'"'))
                    ++literal;
                const qsizetype close = urlEnd.from(literal);
                limit = close < size ? std::min(size, close + 2) : size;
            }
            status = U_ZERO_ERROR;
            matcher->region(int64_t(start), int64_t(limit), status);
            const bool found = U_SUCCESS(status) && matcher->lookingAt(status) && U_SUCCESS(status);
            if (!found)
                continue;
            // The match itself, in the form the replacement hook takes, read off the scan's matcher (its form of
            // the pattern has the same groups and matches).
            const std::optional<RegexMatch> match = matchOf(*matcher, text);
            if (!match || match->start() != start || match->end() <= start)
                continue;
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
