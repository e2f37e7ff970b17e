#pragma once
// A regular expression whose per-match replacement resolves a URL literal of the match to an asset (through
// its processor, which also requests the download) and writes the asset's local path in its place. Variants:
// images (img/input/table/td src and background attributes, CSS background urls), stylesheets (link tags
// whose rel says stylesheet, @import rules) and the remaining absolute addresses (emptied, except YouTube
// embeds).
#include "platform/foundation/Regex.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <optional>

class AssetProcessor;

class LiteralReplacer : public Regex {
public:
    // Compare types: which text is scanned.
    static constexpr int CompareHtml = 1;
    static constexpr int CompareStylesheet = 2;

    // The patterns, compiled once per process.
    static const Regex& htmlImagePattern();
    static const Regex& cssImagePattern();
    static const Regex& linkPattern();
    static const Regex& importPattern();
    static const Regex& absolutesPattern();

    explicit LiteralReplacer(const Regex& pattern);
    virtual ~LiteralReplacer() = default;

    // Which capture group holds the literal; -1 for none (the match stays unchanged).
    virtual int whatCapture(const RegexMatch& match, const QString& templateText);
    // The text of a capture group; null when the match has no such group or it took no part.
    static QString captureString(int group, const RegexMatch& match);
    // The text that replaces the whole match.
    virtual QString replacementStringForResult(const RegexMatch& match, const QString& templateText);

    // Every match of `text` replaced, in place. Returns the number of matches. For the patterns above the
    // engine is tried only where a match can start (the matches are the same as a search of the whole text).
    qsizetype replaceAll(QString& text, const QString& templateText);

    AssetProcessor* processor() const { return processor_; }
    void setProcessor(AssetProcessor* processor) { processor_ = processor; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    int compareType() const { return compareType_; }
    void setCompareType(int type) { compareType_ = type; }
    int replaceCapture() const { return replaceCapture_; }
    void setReplaceCapture(int group) { replaceCapture_ = group; }
    Url baseURL() const { return baseURL_; }
    void setBaseURL(const Url& url) { baseURL_ = url; }

private:
    // The pass over the text that tries the engine only where a match of one of the patterns above can start;
    // nothing for any other pattern. A null text when the engine gave up (work limit).
    std::optional<QString> replaceScanning(const QString& text, const QString& templateText, qsizetype* count);

    AssetProcessor* processor_ = nullptr;
    int type_ = 0;
    int compareType_ = 0;
    int replaceCapture_ = 0;
    Url baseURL_;
};

class LiteralReplacerImage : public LiteralReplacer {
public:
    using LiteralReplacer::LiteralReplacer;
    int whatCapture(const RegexMatch& match, const QString& templateText) override;
};

class LiteralReplacerStylesheet : public LiteralReplacer {
public:
    using LiteralReplacer::LiteralReplacer;
    int whatCapture(const RegexMatch& match, const QString& templateText) override;
};

// Empties absolute src/background addresses, keeping those whose host is a YouTube host (and that are not
// the Vimeo player's), so the saved page loads nothing else from the network.
class LiteralReplacerAbsolutes : public LiteralReplacer {
public:
    using LiteralReplacer::LiteralReplacer;
    QString replacementStringForResult(const RegexMatch& match, const QString& templateText) override;

    // Whether an absolute address survives: its host is youtube.<tld> (or a subdomain of it).
    static bool keepsAddress(const QString& address);
};
