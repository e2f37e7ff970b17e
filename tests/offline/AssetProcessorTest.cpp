// Rewriting of pages and stylesheets: which literals are resolved, what they become, what is requested, and
// what is emptied.
#include "offline/AssetProcessor.h"
#include "offline/LiteralReplacer.h"

#include "OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

namespace {

// Records the requests a processor makes.
class RecordingDelegate : public AssetProcessorDelegate {
public:
    explicit RecordingDelegate(QString page)
        : page_(std::move(page))
    {
    }
    // Literals of a page are resolved against this address.
    Url processorBaseURL() const override { return Url(page_); }
    bool acceptsAssetRequests() const override { return accepting; }
    bool requestAssetPackage(const AssetPtr& asset, int type) override
    {
        // Keeps the resolved address, not the literal, together with the type. In the tables below
        // 1 is asked for images and 2 for stylesheets.
        requests.append({asset->absolute(), type});
        return true;
    }
    // Counts the reports, so a test can tell a page that was reported once from one reported twice
    // or not at all.
    void markupProcessed(AssetProcessor*) override { ++processed; }

    bool accepting = true;
    QList<QPair<QString, int>> requests;
    int processed = 0;

private:
    QString page_;
};

// The page lies in a folder so that the two kinds of literal differ: "img/b.png" resolves below
// "/dir/", while "/img/a.png" starts at the root of the host.
const QString kPage = QStringLiteral("http://example.com/dir/page.html");

QString processPage(RecordingDelegate& delegate, const QString& markup)
{
    AssetProcessor processor(markup, &delegate, AssetProcessor::ProcessMarkup);
    // The work is done when start returns, so the markup can be read right after it.
    processor.start();
    return processor.markup();
}

QString processStylesheet(RecordingDelegate& delegate, const QString& css, const QString& stylesheetUrl)
{
    AssetProcessor processor(css, &delegate, AssetProcessor::ProcessStylesheet);
    // A stylesheet needs an asset of its own besides its address: its literals resolve against
    // itself and not the page, and the paths written into it depend on how deep its file lies.
    // Both are set before the start.
    const AssetPtr own = Asset::assetFromLiteral(stylesheetUrl, Url(stylesheetUrl), Asset::ForceTypeStylesheet);
    processor.setUrl(Url(stylesheetUrl));
    processor.setBaseAsset(own);
    processor.start();
    return processor.markup();
}

struct RewriteCase {
    const char* input;
    const char* output;
    int requestType; // 0: nothing requested
};

// GoogleTest finds this by its parameter type and prints the input in messages; without it the
// case would appear as raw bytes.
void PrintTo(const RewriteCase& c, std::ostream* os)
{
    *os << c.input;
}

class PageRewrite : public ::testing::TestWithParam<RewriteCase> {};

} // namespace

TEST_P(PageRewrite, RewritesLiteralsOfAPage)
{
    const RewriteCase c = GetParam();
    RecordingDelegate delegate(kPage);
    EXPECT_EQ(processPage(delegate, QString::fromUtf8(c.input)), QString::fromUtf8(c.output));
    // A case with a type expects exactly one request; with 0, any request is a failure, even if
    // the output is right.
    if (c.requestType) {
        ASSERT_EQ(delegate.requests.size(), 1);
        EXPECT_EQ(delegate.requests.first().second, c.requestType);
    } else {
        EXPECT_TRUE(delegate.requests.isEmpty());
    }
    // The end is reported once in every case, also when nothing was rewritten or requested.
    EXPECT_EQ(delegate.processed, 1);
}

// A resolved literal becomes "MGN_assets/", the host and the path, so "/img/a.png" turns into
// "MGN_assets/example.com/img/a.png". The text around it keeps its case and order, and url()
// without quotes gains single ones. A link counts only with a quoted address and a rel of
// "stylesheet" in any case, so icons stay as they are. The YouTube exception goes by the host:
// "youtube" in a path, in a query or as a subdomain of another site does not save an address.
INSTANTIATE_TEST_SUITE_P(
    Table, PageRewrite,
    ::testing::Values(
        RewriteCase{"<img src='/img/a.png'>", "<img src='MGN_assets/example.com/img/a.png'>", 1},
        RewriteCase{"<IMG alt=\"x\" SRC=\"img/b.png\">", "<IMG alt=\"x\" SRC=\"MGN_assets/example.com/dir/img/b.png\">", 1},
        RewriteCase{"<td background=\"bg.gif\">", "<td background=\"MGN_assets/example.com/dir/bg.gif\">", 1},
        RewriteCase{"<p style=\"background:url(b.png)\">",
                    "<p style=\"background:url('MGN_assets/example.com/dir/b.png')\">", 1},
        RewriteCase{"<div style='background-image: url(\"/c.jpg\")'>",
                    "<div style='background-image: url('MGN_assets/example.com/c.jpg')'>", 1},
        RewriteCase{".e { background:url() }", ".e { background:url() }", 0},
        RewriteCase{".d { background:url(data:image/png;base64,AAAA) }",
                    ".d { background:url(data:image/png;base64,AAAA) }", 0},
        RewriteCase{"<link rel=\"stylesheet\" href=\"css/site.css\">",
                    "<link rel=\"stylesheet\" href=\"MGN_assets/example.com/dir/css/site.css\">", 2},
        RewriteCase{"<link href='/s.css' type='text/css' rel='StyleSheet'>",
                    "<link href='MGN_assets/example.com/s.css' type='text/css' rel='StyleSheet'>", 2},
        RewriteCase{"<link rel=\"icon\" href=\"/favicon.ico\">", "<link rel=\"icon\" href=\"/favicon.ico\">", 0},
        RewriteCase{"<link rel=stylesheet href=/unquoted.css>", "<link rel=stylesheet href=/unquoted.css>", 0},
        RewriteCase{"@import 'x.css';", "@import 'MGN_assets/example.com/dir/x.css';", 2},
        RewriteCase{"@import url(x.css);", "@import url('MGN_assets/example.com/dir/x.css');", 2},
        RewriteCase{"<link rel=\"stylesheet\" href=\"/style.css\">",
                    "<link rel=\"stylesheet\" href=\"MGN_assets/example.com/style.css\">", 2},
        // Absolute addresses left after rewriting are emptied, except YouTube embeds.
        RewriteCase{"<script src=\"http://other.test/x.js\"></script>", "<script src=\"\"></script>", 0},
        RewriteCase{"<iframe src=\"http://www.youtube.com/embed/x\"></iframe>",
                    "<iframe src=\"http://www.youtube.com/embed/x\"></iframe>", 0},
        RewriteCase{"<iframe src=\"https://youtube.co.uk/embed/x\"></iframe>",
                    "<iframe src=\"https://youtube.co.uk/embed/x\"></iframe>", 0},
        RewriteCase{"<iframe src=\"http://player.vimeo.com/video/42\"></iframe>", "<iframe src=\"\"></iframe>", 0},
        RewriteCase{"<script src=\"http://evil.test/youtube.js\"></script>", "<script src=\"\"></script>", 0},
        RewriteCase{"<script src=\"http://youtube.evil.test/x.js\"></script>", "<script src=\"\"></script>", 0},
        RewriteCase{"<script src=\"http://evil.test/?u=www.youtube.com\"></script>", "<script src=\"\"></script>", 0},
        // Already rewritten text is left alone.
        RewriteCase{"<img src='MGN_assets/example.com/img/a.png'>", "<img src='MGN_assets/example.com/img/a.png'>", 0}));

TEST(AssetProcessor, EachLiteralIsRequestedOnceAndEveryOccurrenceRewritten)
{
    RecordingDelegate delegate(kPage);
    const QString out = processPage(delegate, "<img src='/img/a.png'><img src='/img/a.png'><img src='/img/a.png'>");
    // All three occurrences must change although the literal is requested only once.
    EXPECT_EQ(out.count("src='MGN_assets/example.com/img/a.png'"), 3);
    ASSERT_EQ(delegate.requests.size(), 1);
    EXPECT_EQ(delegate.requests.first().first, "http://example.com/img/a.png");
}

TEST(AssetProcessor, CharacterReferencesAreDecodedBeforeResolving)
{
    RecordingDelegate delegate(kPage);
    // In markup "&amp;" stands for "&". Resolving the text as written would ask the server for a
    // parameter called "amp;b" instead of "b".
    const QString out = processPage(delegate, "<img src=\"q.png?a=1&amp;b=2\">");
    ASSERT_EQ(delegate.requests.size(), 1);
    EXPECT_EQ(delegate.requests.first().first, "http://example.com/dir/q.png?a=1&b=2");
    // The file name of an address with a query is worked out by Asset, so the expected path is
    // taken from there and not spelled out.
    EXPECT_EQ(out, "<img src=\"" + Asset::assetFromUrl(delegate.requests.first().first)->truncatedPath() + "\">");
}

namespace {

// A literal as a page or stylesheet gives it, and the address fetched for it.
struct EscapeCase {
    const char* name;
    // Goes through the page mode, also for the entries that hold only a stylesheet rule.
    const char* markup;
    const char* fetched;
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.markup;
}

class LiteralEscapes : public ::testing::TestWithParam<EscapeCase> {};

} // namespace

TEST_P(LiteralEscapes, KeepTheEscapesTheyHoldAndEscapeOnlyWhatAnAddressCannotHold)
{
    const EscapeCase c = GetParam();
    RecordingDelegate delegate(kPage);
    const QString out = processPage(delegate, QString::fromUtf8(c.markup));
    // Stops the test when nothing was requested, because the next line reads the first entry of
    // the list.
    ASSERT_EQ(delegate.requests.size(), 1) << out.toStdString();
    EXPECT_EQ(delegate.requests.first().first, QString::fromUtf8(c.fetched));
    // The page points at the file of the address fetched.
    EXPECT_TRUE(out.contains(Asset::assetFromUrl(QString::fromUtf8(c.fetched))->truncatedPath())) << out.toStdString();
}

// Escapes already present stay single: "a%20b.png" must not become "a%2520b.png", and "%2F" in the
// proxy's query must not turn into a slash. A raw blank becomes "%20", and "é" its UTF-8 bytes
// "%C3%A9". In "100%.png" the percent sign is not followed by two hexadecimal digits, so it is no
// escape and becomes "%25" itself.
INSTANTIATE_TEST_SUITE_P(
    Table, LiteralEscapes,
    ::testing::Values(
        EscapeCase{"escapedBlank", "<img src=\"a%20b.png\">", "http://example.com/dir/a%20b.png"},
        EscapeCase{"escapedUtf8", "<img src=\"caf%C3%A9.png\">", "http://example.com/dir/caf%C3%A9.png"},
        EscapeCase{"proxyQuery", "<img src=\"/proxy?url=%2Fimg%2Fa.png\">", "http://example.com/proxy?url=%2Fimg%2Fa.png"},
        EscapeCase{"inStyle", "<p style=\"background:url(a%20b.png)\">", "http://example.com/dir/a%20b.png"},
        EscapeCase{"stylesheet", "<link rel=\"stylesheet\" href=\"s%20t.css\">", "http://example.com/dir/s%20t.css"},
        EscapeCase{"import", "@import 'caf%C3%A9.css';", "http://example.com/dir/caf%C3%A9.css"},
        EscapeCase{"blank", "<img src=\"a b.png\">", "http://example.com/dir/a%20b.png"},
        EscapeCase{"utf8", "<img src=\"caf\u00e9.png\">", "http://example.com/dir/caf%C3%A9.png"},
        EscapeCase{"percentStartingNoEscape", "<img src=\"100%.png\">", "http://example.com/dir/100%25.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetProcessor, StylesheetRefersRelativeToItsOwnFile)
{
    RecordingDelegate delegate(kPage);
    // Both literals are relative to "/css/", the folder of the stylesheet. Resolved against the
    // page they would wrongly end up below "/dir/".
    const QString out = processStylesheet(delegate,
                                          "@import \"nested.css\";\nbody { background-image:url(../img/c.png) }",
                                          "http://example.com/css/site.css");
    // The stylesheet is stored as "MGN_assets/example.com/css/site.css", three folders deep, so
    // three "../" lead back to where MGN_assets lies. The double quotes of the import become
    // single ones.
    EXPECT_EQ(out, "@import '../../../MGN_assets/example.com/css/nested.css';\n"
                   "body { background-image:url('../../../MGN_assets/example.com/img/c.png') }");
    ASSERT_EQ(delegate.requests.size(), 2);
    EXPECT_EQ(delegate.requests.at(0), qMakePair(QStringLiteral("http://example.com/css/nested.css"), 2));
    EXPECT_EQ(delegate.requests.at(1), qMakePair(QStringLiteral("http://example.com/img/c.png"), 1));
}

// An escaped "/" in a stylesheet's address is part of a name: its file lies one folder deep, and the paths
// written into it climb out of exactly that many folders.
TEST(AssetProcessor, AStylesheetAddressWithAnEscapedSlashRefersFromItsOwnFolder)
{
    RecordingDelegate delegate(kPage);
    // Decoded, the address would give the file "css/a/b.css", four folders deep, and the paths
    // would need a fourth "../". Three are right because "a%2Fb.css" is one name.
    const QString out = processStylesheet(delegate, "body { background-image:url(../img/c.png) }",
                                          "http://example.com/css/a%2Fb.css");
    EXPECT_EQ(out, "body { background-image:url('../../../MGN_assets/example.com/img/c.png') }");
}

TEST(AssetProcessor, ProcessingTwiceChangesNothingMore)
{
    RecordingDelegate delegate(kPage);
    // Holds a linked stylesheet, an image, a style and an absolute script address, so the second
    // run meets rewritten paths of three kinds and an emptied one.
    const QString page = "<link rel='stylesheet' href='a.css'><img src='b.png'><p style='background:url(c.png)'>"
                         "<script src='https://x.test/y.js'></script>";
    const QString once = processPage(delegate, page);
    // A fresh delegate, so that the requests of the first run are not counted for the second.
    RecordingDelegate second(kPage);
    EXPECT_EQ(processPage(second, once), once);
    EXPECT_TRUE(second.requests.isEmpty());
}

TEST(AssetProcessor, ADownloaderThatReportedGetsNoRequestsButThePageIsStillRewritten)
{
    RecordingDelegate delegate(kPage);
    // Only the requests depend on this flag. The paths in the page are worked out from the
    // literals alone and come out the same.
    delegate.accepting = false;
    EXPECT_EQ(processPage(delegate, "<img src='a.png'>"), "<img src='MGN_assets/example.com/dir/a.png'>");
    EXPECT_TRUE(delegate.requests.isEmpty());
}

TEST(AssetProcessor, ACancelledProcessorChangesAndReportsNothing)
{
    RecordingDelegate delegate(kPage);
    auto processor = std::make_shared<AssetProcessor>("<img src='a.png'>", &delegate, AssetProcessor::ProcessMarkup);
    // Cancelled before the start, so start has to return without touching the text or reporting
    // the end.
    processor->cancel();
    processor->start();
    EXPECT_EQ(processor->markup(), "<img src='a.png'>");
    EXPECT_EQ(delegate.processed, 0);
}

// A processor cancelled while it runs (the downloader was cancelled, the user signed out) stops at the next
// match: it asks for nothing more and reports nothing, whichever pass it is in.
class CancellingDelegate : public RecordingDelegate {
public:
    using RecordingDelegate::RecordingDelegate;
    bool requestAssetPackage(const AssetPtr& asset, int type) override
    {
        // Records the request before cancelling, so the one during which the cancel arrives is
        // counted. The cancel comes from inside the processor's own call, while its pass is still
        // running.
        RecordingDelegate::requestAssetPackage(asset, type);
        processor->cancel();
        // The request is still accepted, so that a stop can come only from the cancel and not from
        // a refused request.
        return true;
    }
    // Counted together with the page reports, so that a count of zero proves silence in both
    // modes.
    void stylesheetProcessed(AssetProcessor*) override { ++processed; }
    // Not owned. The processor is built with the delegate, so the pointer can be filled in only
    // afterwards, and it must be set before the start because the first request uses it.
    AssetProcessor* processor = nullptr;
};

struct CancelCase {
    const char* name;
    AssetProcessor::Mode mode;
    const char* text;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class AssetProcessorCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(AssetProcessorCancel, StopsAtTheNextMatch)
{
    const CancelCase c = GetParam();
    CancellingDelegate delegate(kPage);
    auto processor = std::make_shared<AssetProcessor>(QString::fromLatin1(c.text), &delegate, c.mode);
    delegate.processor = processor.get();
    // Paths inside a stylesheet are written relative to its own file, so this mode needs the asset
    // before the start.
    if (c.mode == AssetProcessor::ProcessStylesheet)
        processor->setBaseAsset(Asset::assetFromUrl("http://example.com/css/site.css"));
    processor->start();
    // Exactly the request that triggered the cancel; a second one would mean that the processor
    // went on to another match.
    EXPECT_EQ(delegate.requests.size(), 1);
    EXPECT_EQ(delegate.processed, 0);
}

// The first case has three matches of one kind. The second has an image, a style and a link, so
// the cancel must hold beyond the kind being handled. The third does the same for a stylesheet,
// with two imports and an image.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetProcessorCancel,
    ::testing::Values(
        CancelCase{"withinAPass", AssetProcessor::ProcessMarkup, "<img src='a.png'><img src='b.png'><img src='c.png'>"},
        CancelCase{"beforeTheNextPass", AssetProcessor::ProcessMarkup,
                   "<img src='a.png'><p style='background:url(b.png)'></p><link rel='stylesheet' href='c.css'>"},
        CancelCase{"inAStylesheet", AssetProcessor::ProcessStylesheet,
                   "@import 'a.css'; @import 'b.css'; p { background:url(c.png) }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiteralReplacerAbsolutes, KeepsOnlyYouTubeHosts)
{
    EXPECT_TRUE(LiteralReplacerAbsolutes::keepsAddress("http://www.youtube.com/embed/x"));
    EXPECT_TRUE(LiteralReplacerAbsolutes::keepsAddress("https://m.youtube.com/watch?v=x"));
    EXPECT_TRUE(LiteralReplacerAbsolutes::keepsAddress("https://www.youtube-nocookie.com/embed/x"));
    // The name must begin at a dot or at the start of the host: "notyoutube.com" ends in the same
    // letters but is another site.
    EXPECT_FALSE(LiteralReplacerAbsolutes::keepsAddress("http://notyoutube.com/x"));
    // The host here is "cdn.test"; "youtube.com" is only a folder in the path and does not count.
    EXPECT_FALSE(LiteralReplacerAbsolutes::keepsAddress("http://cdn.test/youtube.com/x.js"));
    EXPECT_FALSE(LiteralReplacerAbsolutes::keepsAddress("http://player.vimeo.com/video/1"));
}
