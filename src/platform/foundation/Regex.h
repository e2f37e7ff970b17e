#pragma once
// Regular expressions with ICU's syntax and semantics (the platform's own engine): (?i) and the other inline
// flags, look-behind, \W, "$0"/"$1" replacement templates. A pattern is compiled once; one compiled Regex may be
// used from several threads at the same time (each call makes its own matcher). Positions and lengths are in
// UTF-16 code units.
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct RegexImpl;

// One match: the range of the whole match (group 0) and of each capture group; a group that took no part in the
// match has start -1 and length 0.
class RegexMatch {
public:
    RegexMatch() = default;
    // A match in `text` with the given (start, length) of group 0 and of each capture group, for a caller that
    // ran the engine itself.
    RegexMatch(const QString& text, QList<std::pair<qsizetype, qsizetype>> ranges)
        : m_text(text)
        , m_ranges(std::move(ranges))
    {
    }

    int groupCount() const { return int(m_ranges.size()) - 1; } // capture groups, not counting group 0
    qsizetype start(int group = 0) const;
    qsizetype length(int group = 0) const;
    qsizetype end(int group = 0) const; // start + length; -1 when the group did not take part
    bool hasGroup(int group) const { return start(group) >= 0; }
    // The group's text; a null QString when the group did not take part (or is out of range).
    QString captured(int group = 0) const;

private:
    friend struct RegexImpl;
    QString m_text;
    QList<std::pair<qsizetype, qsizetype>> m_ranges; // start, length
};

class Regex {
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1 << 0,
        AllowCommentsAndWhitespace = 1 << 1,
        IgnoreMetacharacters = 1 << 2, // the pattern is a literal text
        DotMatchesLineSeparators = 1 << 3,
        AnchorsMatchLines = 1 << 4,
        UseUnixLineSeparators = 1 << 5,
        UseUnicodeWordBoundaries = 1 << 6,
    };

    Regex(); // an invalid Regex
    explicit Regex(const QString& pattern, int options = NoOptions);

    bool isValid() const { return m_pattern != nullptr; }
    QString errorString() const { return m_error; }
    QString pattern() const { return m_source; }
    int captureGroupCount() const;

    // Whether the pattern matches somewhere in the text.
    bool matches(const QString& text) const;
    std::optional<RegexMatch> firstMatch(const QString& text, qsizetype from = 0) const;
    QList<RegexMatch> allMatches(const QString& text) const;
    qsizetype countMatches(const QString& text) const;

    // Every match replaced by the template ("$0" the match, "$1".. a group, "\$" a dollar, "\\" a backslash).
    // A null QString for an invalid Regex or an invalid template (a group that the pattern does not have).
    // `count`, when given, receives the number of replacements.
    QString replace(const QString& text, const QString& replacementTemplate, qsizetype* count = nullptr) const;
    // Every match replaced by what `fn` returns for it (taken literally). A null QString for an invalid Regex.
    QString replace(const QString& text, const std::function<QString(const RegexMatch&)>& fn,
                    qsizetype* count = nullptr) const;

    // Every match runs under a work limit (ICU's time limit, counted in matching steps), so that a server-sent
    // pattern that backtracks without end fails instead of holding its thread: the call then behaves as if
    // nothing matched (replace gives a null QString). The default, 10000 steps, is on the order of a second of
    // matching; 0 means no limit.
    static void setMatchTimeLimit(int steps);
    static int matchTimeLimit();

    // The pattern that matches `literal` exactly.
    static QString escapedPattern(const QString& literal);
    // The template that inserts `literal` unchanged ("$" and "\" escaped).
    static QString escapedTemplate(const QString& literal);

private:
    std::shared_ptr<const RegexImpl> m_pattern;
    QString m_source;
    QString m_error;
};
