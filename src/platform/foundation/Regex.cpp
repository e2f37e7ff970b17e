/*
 * Wraps ICU's regex engine for QString text. The constructor compiles a pattern once into a shared
 * RegexImpl; a failed compile leaves m_pattern null, which the matching and replacing calls check
 * first. They then lay an ICU alias over the caller's text, make their own matcher with the
 * current step limit and walk it with find. Results leave as RegexMatch values, which hold the
 * text themselves, or as a new string. An ICU error during the walk discards what was gathered so
 * far.
 */
#include "platform/foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <atomic>

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

// A read-only alias of the text (valid while `s` lives unchanged).
icu::UnicodeString aliasIcu(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The option bits are numbered differently from ICU's, so they are translated one by one: 17
// (CaseInsensitive 1 + AnchorsMatchLines 16) becomes UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE.
// Unknown bits are dropped.
uint32_t icuFlags(int options)
{
    uint32_t flags = 0;
    if (options & Regex::CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::AllowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & Regex::IgnoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & Regex::DotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & Regex::AnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::UseUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & Regex::UseUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

// One limit for the process, read when a matcher is made: a change reaches later matchers, not one
// already running.
std::atomic<int> timeLimitSteps{10000};

} // namespace

// The compiled pattern. ICU's RegexPattern is immutable after compilation and safe to share between threads;
// each use makes its own RegexMatcher.
struct RegexImpl {
    std::unique_ptr<icu::RegexPattern> pattern;

    // The matcher refers to `input` without copying it, so the caller must keep that string alive
    // and unchanged as long as the matcher; hence the named locals in the callers instead of
    // temporaries.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status))
            return nullptr;
        m->setTimeLimit(timeLimitSteps.load(), status);
        return m;
    }

    static RegexMatch makeMatch(const icu::RegexMatcher& m, const QString& text)
    {
        RegexMatch match;
        match.m_text = text;
        const int groups = m.groupCount();
        match.m_ranges.reserve(groups + 1);
        for (int g = 0; g <= groups; ++g) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t s = m.start(g, status);
            const int32_t e = m.end(g, status);
            // ICU gives -1 as the start of a group that took no part. For (a)|(b) on "b" the
            // ranges become {0,1}, {-1,0}, {0,1}; the middle entry is kept so that indexes still
            // equal group numbers.
            if (U_FAILURE(status) || s < 0)
                match.m_ranges.append({-1, 0});
            else
                match.m_ranges.append({s, e - s});
        }
        return match;
    }
};

qsizetype RegexMatch::start(int group) const
{
    if (group < 0 || group >= m_ranges.size())
        return -1;
    return m_ranges[group].first;
}

qsizetype RegexMatch::length(int group) const
{
    if (group < 0 || group >= m_ranges.size())
        return 0;
    return m_ranges[group].second;
}

qsizetype RegexMatch::end(int group) const
{
    const qsizetype s = start(group);
    return s < 0 ? -1 : s + length(group);
}

QString RegexMatch::captured(int group) const
{
    const qsizetype s = start(group);
    if (s < 0)
        return QString();
    // A group that matched no characters is answered apart, to differ from the null string of a
    // group that took no part.
    if (length(group) == 0)
        return QString(u""_qs);
    return m_text.mid(s, length(group));
}

Regex::Regex() = default;

Regex::Regex(const QString& pattern, int options)
    : m_source(pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto impl = std::make_shared<RegexImpl>();
    impl->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !impl->pattern) {
        m_error = QStringLiteral("invalid regular expression \"%1\" at offset %2: %3")
                      .arg(pattern)
                      .arg(parseError.offset)
                      .arg(QString::fromLatin1(u_errorName(status)));
        return;
    }
    // Set only after a successful compile, so a non-null m_pattern has a compiled pattern behind
    // it and the other methods need no second check.
    m_pattern = std::move(impl);
}

int Regex::captureGroupCount() const
{
    if (!m_pattern)
        return 0;
    const icu::UnicodeString empty;
    auto m = m_pattern->matcher(empty);
    return m ? m->groupCount() : 0;
}

bool Regex::matches(const QString& text) const
{
    return firstMatch(text).has_value();
}

std::optional<RegexMatch> Regex::firstMatch(const QString& text, qsizetype from) const
{
    // `from` equal to the text's length is allowed: an empty match, such as that of $, can still
    // be found there.
    if (!m_pattern || from < 0 || from > text.size())
        return std::nullopt;
    const icu::UnicodeString input = aliasIcu(text);
    auto m = m_pattern->matcher(input);
    if (!m)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(int64_t(from), status) || U_FAILURE(status))
        return std::nullopt;
    return RegexImpl::makeMatch(*m, text);
}

QList<RegexMatch> Regex::allMatches(const QString& text) const
{
    QList<RegexMatch> matches;
    if (!m_pattern)
        return matches;
    const icu::UnicodeString input = aliasIcu(text);
    auto m = m_pattern->matcher(input);
    if (!m)
        return matches;
    UErrorCode status = U_ZERO_ERROR;
    // find goes on from the previous match and steps past an empty one, so the loop ends. It also
    // returns false on an error such as the step limit, which is why status is checked again after
    // the loop.
    while (m->find(status) && U_SUCCESS(status))
        matches.append(RegexImpl::makeMatch(*m, text));
    if (U_FAILURE(status))
        return {};
    return matches;
}

qsizetype Regex::countMatches(const QString& text) const
{
    if (!m_pattern)
        return 0;
    const icu::UnicodeString input = aliasIcu(text);
    auto m = m_pattern->matcher(input);
    if (!m)
        return 0;
    qsizetype count = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status))
        ++count;
    return U_FAILURE(status) ? 0 : count;
}

QString Regex::replace(const QString& text, const QString& replacementTemplate, qsizetype* count) const
{
    if (count)
        *count = 0;
    if (!m_pattern)
        return QString();
    const icu::UnicodeString input = aliasIcu(text);
    auto m = m_pattern->matcher(input);
    if (!m)
        return QString();
    const icu::UnicodeString replacement = toIcu(replacementTemplate);
    icu::UnicodeString result;
    UErrorCode status = U_ZERO_ERROR;
    qsizetype n = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        // Appends the text between the previous match and this one, then the expanded template;
        // appendTail adds the rest. With \d and "<$0>", "a1b2" grows to "a<1>", then to
        // "a<1>b<2>", and n is 2.
        m->appendReplacement(result, replacement, status);
        if (U_FAILURE(status))
            return QString();
        ++n;
    }
    if (U_FAILURE(status))
        return QString();
    m->appendTail(result);
    if (count)
        *count = n;
    QString out = fromIcu(result);
    // Null is the sign of failure, so a successful but empty result must not leave as a null
    // string.
    return out.isNull() ? QString(u""_qs) : out;
}

QString Regex::replace(const QString& text, const std::function<QString(const RegexMatch&)>& fn,
                       qsizetype* count) const
{
    if (count)
        *count = 0;
    if (!m_pattern)
        return QString();
    const icu::UnicodeString input = aliasIcu(text);
    auto m = m_pattern->matcher(input);
    if (!m)
        return QString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype n = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
        const RegexMatch match = RegexImpl::makeMatch(*m, text);
        // `copied` is the end of the text already handled. For \d on "a1b2" with fn giving "#",
        // the first match (1 to 2) adds "a#" and sets copied to 2, the second adds "b#" and sets
        // it to 4, leaving an empty tail.
        out.append(QStringView(text).mid(copied, match.start() - copied));
        out.append(fn(match));
        copied = match.end();
        ++n;
    }
    if (U_FAILURE(status)) {
        if (count)
            *count = 0;
        return QString();
    }
    out.append(QStringView(text).mid(copied));
    if (count)
        *count = n;
    return out.isNull() ? QString(u""_qs) : out;
}

void Regex::setMatchTimeLimit(int steps)
{
    // ICU refuses a negative limit, so one is stored as 0.
    timeLimitSteps.store(steps < 0 ? 0 : steps);
}

int Regex::matchTimeLimit()
{
    return timeLimitSteps.load();
}

QString Regex::escapedPattern(const QString& literal)
{
    QString out;
    out.reserve(literal.size() * 2);
    for (QChar c : literal) {
        // ASCII letters and digits must stay bare, since a backslash can give them a meaning (\d
        // is any digit). Units from 0x80 up stay bare too, which keeps surrogate pairs together.
        // "a.b" becomes "a\.b".
        const bool word = c.isLetterOrNumber() || c == u'_' || c.unicode() >= 0x80;
        if (!word)
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

QString Regex::escapedTemplate(const QString& literal)
{
    QString out;
    out.reserve(literal.size() + 4);
    for (QChar c : literal) {
        // "$5" becomes "\$5"; left bare it would refer to group 5.
        if (c == u'\\' || c == u'$')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}
