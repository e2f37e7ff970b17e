// The replacer passes skip the text between the places where a match can start: each pass must find exactly
// the matches, groups and replacements that a plain search with the same pattern finds, whatever the case,
// white space, non-ASCII text (characters that fold to several, such as ligatures) or nesting of the page.
#include "offline/AssetProcessor.h"
#include "offline/HtmlEntities.h"
#include "offline/LiteralReplacer.h"

#include "OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <vector>

namespace {

// Replaces every match by a record of its groups, so that a difference in any range shows.
class RecordingReplacer : public LiteralReplacer {
public:
    using LiteralReplacer::LiteralReplacer;
    QString replacementStringForResult(const RegexMatch& match, const QString&) override
    {
        QString record = QStringLiteral("{");
        for (int g = 0; g <= match.groupCount(); ++g)
            record += QStringLiteral("%1:%2+%3|").arg(g).arg(match.start(g)).arg(match.length(g));
        return record + QLatin1Char('}');
    }
};

// What a plain search of the whole text gives.
QString plainSearch(const Regex& pattern, const QString& text)
{
    RecordingReplacer replacer(pattern);
    return pattern.replace(text, [&](const RegexMatch& match) { return replacer.replacementStringForResult(match, {}); });
}

struct ScanCase {
    const char* name;
    QString text;
};

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::vector<ScanCase> scanCases()
{
    return {
        {"plain", QStringLiteral("<p>text <img src=\"a.png\"> and <IMG  SRC='b.png'> <td background=\"c.gif\">")},
        {"whitespaceInTag", QStringLiteral("< img src='a.png'><\timg src='b.png'><\nINPUT type=image src=\"c\">")},
        {"nestedAndBroken",
         QStringLiteral("<img <img src='x'> <img src=\"unterminated <table><td src='y'> <link href='s.css' rel=stylesheet")},
        {"cssRules",
         QStringLiteral("a{background:url(a.png)} b{BACKGROUND-IMAGE: url( 'b.png' )} c{background:red url(\"c\")}"
                        " d{background-image:url()} e{background:url(data:x)} @import 'x.css'; @IMPORT url(y.css);"
                        "@import\"z.css\"")},
        {"links",
         QStringLiteral("<link rel='stylesheet' href='a.css'><LINK href=\"b.css\" REL=\"StyleSheet\">"
                        "<link rel=icon href='i.ico'>< link href='c.css' rel='stylesheet'>")},
        {"absolutes",
         QStringLiteral("<script src=\"http://ads.example.net/t.js\"></script> <iframe src='https://www.youtube.com/"
                        "embed/x'></iframe>\"src=\"https://a\" 'background='http://b' \tSRC=\"HTTP://c\"=src=\"http:d\"")},
        {"ligaturesAndFolding",
         // "ﬆ" folds to "st", "ſ" to "s", "K" (Kelvin) to "k"; none of them may hide a match from the scan.
         QString::fromUtf8("<ımg src='a'> <İmg src='b'> ſrc=\"http://x\" \"ſrc=\"http://y\" backgro\xc3\xbc"
                           "nd:url(q) <lınk href='l.css' rel=stylesheet> @ımport 'i.css' <\xe2\x80\x83img src='c'>"
                           "\xef\xac\x86yle <td \xe2\x84\xaa src='k'> \xc2\xa0src='http://nbsp'")},
        {"anchorsEverywhere", repeated(QStringLiteral("<<==::@@ <i <t <l @i b: background: src= "), 40)},
        // Runs of starts that share one end: the first of each run decides for all of them.
        {"runsOfUnfinishedStarts",
         repeated(QStringLiteral("<img "), 300) + QStringLiteral("<img src='a.png' ") + repeated(QStringLiteral("<td "), 50)
             + QStringLiteral("src='b' alt=\"x>y\">") + repeated(QStringLiteral("background:"), 200)
             + QStringLiteral("url(c.png)") + repeated(QStringLiteral("background-image: x "), 50) + QStringLiteral(";(")
             + repeated(QStringLiteral("<link "), 100) + QStringLiteral("href='s.css' rel=stylesheet>")
             + repeated(QStringLiteral("<input"), 100) + QStringLiteral("src=\"open")},
        {"spacesInATag", QStringLiteral("<img") + QString(2000, QLatin1Char(' ')) + QStringLiteral("src='a' >")
                             + QStringLiteral("<img") + QString(2000, QLatin1Char('\n')) + QStringLiteral(">")},
        {"textEnds", QStringLiteral("<img src='a.png'> <im")},
        {"onlyEnd", QStringLiteral(" src='http://a.b/c'")},
        {"empty", QString()},
    };
}

class ScanEquivalenceTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanEquivalenceTest, EveryPassFindsWhatAPlainSearchFinds)
{
    const QString& text = GetParam().text;
    const Regex* patterns[] = {&LiteralReplacer::htmlImagePattern(), &LiteralReplacer::cssImagePattern(),
                               &LiteralReplacer::linkPattern(), &LiteralReplacer::importPattern(),
                               &LiteralReplacer::absolutesPattern()};
    for (const Regex* pattern : patterns) {
        RecordingReplacer replacer(*pattern);
        QString scanned = text;
        const qsizetype count = replacer.replaceAll(scanned, QString());
        const QString plain = plainSearch(*pattern, text);
        EXPECT_EQ(scanned, plain) << qPrintable(pattern->pattern());
        EXPECT_EQ(count, pattern->countMatches(text)) << qPrintable(pattern->pattern());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ScanEquivalenceTest, ::testing::ValuesIn(scanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole page rewritten: the same text as with plain searches, pass for pass.
class PlainReplacerProcessor : public AssetProcessorDelegate {
public:
    Url processorBaseURL() const override { return Url(QStringLiteral("http://example.com/dir/page.html")); }
    bool acceptsAssetRequests() const override { return true; }
    bool requestAssetPackage(const AssetPtr&, int) override { return true; }
};

TEST(LiteralReplacerScanTest, PageRewriteMatchesPlainSearches)
{
    QString page = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"/css/a.css\"><style>@import url(b.css);"
                                  ".h{background:url(img/h.jpg)}</style></head><body>");
    for (int i = 0; i < 30; ++i)
        page += QStringLiteral("<p>Para %1 <a href=\"/x/%1\">link</a> <IMG alt='' SRC=\"/m/%1.jpg?w=1&amp;h=2\">"
                               "<div style=\"background-image:url('/bg/%1.png')\">b</div>"
                               "<script src=\"http://t.example.org/%1.js\"></script></p>\n")
                    .arg(i);
    PlainReplacerProcessor delegate;
    AssetProcessor scanned(page, &delegate, AssetProcessor::ProcessMarkup);
    scanned.processMarkup();

    // The same passes by plain searches, through the replacers' own hooks.
    AssetProcessor plain(page, &delegate, AssetProcessor::ProcessMarkup);
    QString text = page;
    const auto plainPass = [&](LiteralReplacer& replacer, const QString& templateText) {
        replacer.setProcessor(&plain);
        text = replacer.replace(text, [&](const RegexMatch& m) { return replacer.replacementStringForResult(m, templateText); });
    };
    LiteralReplacerImage htmlImages(LiteralReplacer::htmlImagePattern());
    htmlImages.setType(AssetProcessor::TypeImage);
    htmlImages.setCompareType(LiteralReplacer::CompareHtml);
    plainPass(htmlImages, QString());
    LiteralReplacerImage cssImages(LiteralReplacer::cssImagePattern());
    cssImages.setType(AssetProcessor::TypeImage);
    cssImages.setCompareType(LiteralReplacer::CompareStylesheet);
    plainPass(cssImages, QStringLiteral("'%@'"));
    LiteralReplacerStylesheet links(LiteralReplacer::linkPattern());
    links.setType(AssetProcessor::TypeStylesheet);
    links.setCompareType(LiteralReplacer::CompareHtml);
    plainPass(links, QString());
    LiteralReplacerStylesheet imports(LiteralReplacer::importPattern());
    imports.setType(AssetProcessor::TypeStylesheet);
    imports.setCompareType(LiteralReplacer::CompareStylesheet);
    plainPass(imports, QStringLiteral("'%@'"));
    LiteralReplacerAbsolutes absolutes(LiteralReplacer::absolutesPattern());
    plainPass(absolutes, QString());

    EXPECT_EQ(scanned.markup(), text);
    EXPECT_TRUE(scanned.markup().contains(Asset::assetFromUrl(QStringLiteral("http://example.com/m/29.jpg?w=1&h=2"))->truncatedPath()));
    EXPECT_FALSE(scanned.markup().contains(QStringLiteral("http://t.example.org")));
}

// The passes share their compiled patterns between threads; every match, and every group of it, is read off
// the pass's own matcher. Pages rewritten on several threads at once come out as each does alone.
TEST(LiteralReplacerScanTest, PassesOnSeveralThreadsAtOnceFindWhatEachFindsAlone)
{
    std::vector<QString> texts;
    for (const ScanCase& c : scanCases())
        texts.push_back(c.text);
    const Regex* patterns[] = {&LiteralReplacer::htmlImagePattern(), &LiteralReplacer::cssImagePattern(),
                               &LiteralReplacer::linkPattern(), &LiteralReplacer::importPattern(),
                               &LiteralReplacer::absolutesPattern()};
    const auto rewriteAll = [&] {
        QStringList out;
        for (const QString& text : texts) {
            for (const Regex* pattern : patterns) {
                RecordingReplacer replacer(*pattern);
                QString scanned = text;
                replacer.replaceAll(scanned, QString());
                out << scanned;
            }
        }
        return out;
    };
    const QStringList alone = rewriteAll();
    constexpr int kThreads = 6;
    std::vector<QStringList> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                QStringList got = rewriteAll();
                if (round == 0 || got != alone)
                    results[t] = std::move(got); // a round that differed is what the thread reports
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], alone) << "thread " << t;
}

// An attribute value of a page is read as a browser reads it: every named reference of HTML, numeric ones, and
// the parser's rules for a reference without its ";".
struct AttributeValueCase {
    const char* name;
    QString written;
    QString meant;
};

class AttributeValueTest : public ::testing::TestWithParam<AttributeValueCase> {};

TEST_P(AttributeValueTest, IsReadAsABrowserReadsIt)
{
    EXPECT_EQ(decodeHtmlEntities(GetParam().written), GetParam().meant);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AttributeValueTest,
    ::testing::Values(
        AttributeValueCase{"Ampersand", "/p?a=1&amp;b=2", "/p?a=1&b=2"},
        AttributeValueCase{"CurlyQuotesDashesAndAccents", "/it&rsquo;s&mdash;caf&eacute;&hellip;&copy;",
                           QString::fromUtf8("/it\u2019s\u2014caf\u00e9\u2026\u00a9")},
        AttributeValueCase{"NamesOfTheLatestList", "/&bigstar;&NotEqualTilde;&fjlig;",
                           QString::fromUtf8("/\u2605\u2242\u0338fj")},
        AttributeValueCase{"Numeric", "/&#38;&#x26;&#X2014;", QString::fromUtf8("/&&\u2014")},
        AttributeValueCase{"UnknownNameStays", "/&nosuchname;&", "/&nosuchname;&"},
        AttributeValueCase{"WithoutSemicolonBeforeEqualsStays", "/p?a=1&copy=2", "/p?a=1&copy=2"},
        AttributeValueCase{"WithoutSemicolonAtTheEnd", "/p&copy", QString::fromUtf8("/p\u00a9")},
        AttributeValueCase{"QuotesAndMarkupOfItsOwn", "/a\"b'<c>&amp;", "/a\"b'<c>&"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
