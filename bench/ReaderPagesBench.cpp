// The article template on the real engine. Load to READY for a 5,000-word article, beside the floor: the same
// article fragment loaded as a bare page (did-finish and one layout). A font-size change to the next painted
// frame, beside reloading the page to READY.
#include "BenchMain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

using namespace ui;

namespace {

// The benchmarks time loads and a font change in a real web view, through a Fixture that owns the
// generated article, the view and its window. Recorder is the view's delegate and turns loads and
// page commands into running counts. Each load helper notes a count, starts the work and waits for
// the count to pass the noted value. The template needs two steps in order, the page's own load
// and then the script call that puts the article in, while the bare page needs only the first and
// a layout.
class Recorder : public WebViewDelegate {
public:
    // A navigation to the ismgn scheme is a command from the page: it is counted and refused, so
    // the shown document stays. Other requests go ahead.
    bool shouldStartLoadWithRequest(WebView*, const UrlRequest& r, WebViewNavigationType) override
    {
        if (r.url().scheme().toLower() == QLatin1String("ismgn")) {
            count(r.url());
            return false;
        }
        return true;
    }
    // The page's "ready" comes as a message where the web view takes them.
    void webViewDidReceiveMessage(WebView*, const QString& message) override
    {
        if (QUrl(message).scheme().toLower() == QLatin1String("ismgn"))
            count(QUrl(message));
    }
    void count(const QUrl& command)
    {
        // Upper case makes the match independent of how the page spells the command, and the words
        // may stand anywhere in the URL.
        const QString text = command.toString().toUpper();
        if (text.contains(QLatin1String("READY")))
            ++ready;
        if (text.contains(QLatin1String("ERROR")))
            ++errors;
    }
    void webViewDidFinishLoad(WebView*) override { ++finished; }
    int ready = 0;
    int errors = 0;
    int finished = 0;
};

// Makes a quoted script string by way of JSON, which escapes quotes and backslashes. QJsonDocument
// takes an array or object at its root, so the text goes in as ["abc"], and dropping the first and
// last byte leaves "abc" with its quotes.
QString literal(const QString& s)
{
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A 5,000-word article in the article file's form, made from the test fixture's paragraphs.
QString writeArticle(const QTemporaryDir& dir)
{
    QFile fixture(QStringLiteral(STW_READER_PAGES_DIR "/fixtures/long.html"));
    fixture.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(fixture.readAll());
    // 22 is the length of the opening tag searched for, so the head keeps the tag and the body
    // starts right after it. The last closing div in the fixture is taken as the article's end.
    const int bodyStart = text.indexOf(QLatin1String("<div id=\"MGN_article\">")) + 22;
    const int bodyEnd = text.lastIndexOf(QLatin1String("</div>"));
    const QString head = text.left(bodyStart);
    const QString body = text.mid(bodyStart, bodyEnd - bodyStart);
    QString article = head;
    int words = 0;
    // Whole copies of the body are added, so the count can pass the target: a body of 1,200 words
    // is added five times, giving 6,000. Tags are stripped for counting only. The body must
    // contain words, or the loop would not end.
    while (words < 5000) {
        article += body;
        words += QString(body).remove(QRegularExpression(QStringLiteral("<[^>]+>"))).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    }
    // Closes the article div, whose own closing tag was left out of the copied body.
    article += QStringLiteral("</div>\n");
    QFile out(dir.filePath(QStringLiteral("text.html")));
    out.open(QIODevice::WriteOnly);
    out.write(article.toUtf8());
    // The floor: the same fragment as a bare page with the template's stylesheet.
    QFile bare(dir.filePath(QStringLiteral("bare.html")));
    bare.open(QIODevice::WriteOnly);
    // Both values go in through one arg call, so a "%1" or "%2" inside the article text is not
    // replaced.
    bare.write(QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='stylesheet' href='%1'></head>"
                              "<body><div id='MGN_container'>%2</div></body></html>")
                   .arg(QUrl::fromLocalFile(Paths::resourcePath(QStringLiteral("manifest/cache/article/article.css"))).toString(), article)
                   .toUtf8());
    return dir.filePath(QStringLiteral("text.html"));
}

// Member order matters: the folder must exist before writeArticle fills it during initialisation.
// The folder and its files go when the Fixture does.
struct Fixture {
    QTemporaryDir dir;
    QString article = writeArticle(dir);
    std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<Window> window = std::make_shared<Window>();

    Fixture()
    {
        web->setDelegate(recorder);
        window->addSubview(web);
        window->makeKeyAndVisible();
        // The view lays out and paints only when it is shown with a size.
        Screen::main().widget()->show();
    }
    bool loadTemplateToReady()
    {
        // Noted before the request, so an earlier load's finish cannot be taken for this one.
        const int finished = recorder->finished;
        web->loadRequest(UrlRequest(QUrl::fromLocalFile(Paths::resourcePath(QStringLiteral("manifest/cache/article-mobile.html")))));
        if (!bench::spinUntil([&] { return recorder->finished > finished; }, 10000))
            return false;
        const int ready = recorder->ready;
        web->stringByEvaluatingJavaScriptFromString(
            QStringLiteral("article.load(%1, 15, 1, 0, 0, 1.0, 0);").arg(literal(article)));
        // An error ends the wait early and fails the load. The error count is not reset, so later
        // template loads on the same Fixture fail too.
        return bench::spinUntil([&] { return recorder->ready > ready || recorder->errors > 0; }, 10000) &&
               recorder->errors == 0;
    }
    bool loadBare()
    {
        const int finished = recorder->finished;
        web->loadRequest(UrlRequest(QUrl::fromLocalFile(dir.filePath(QStringLiteral("bare.html")))));
        if (!bench::spinUntil([&] { return recorder->finished > finished; }, 10000))
            return false;
        // Reading offsetHeight forces the layout, which puts it inside the measured time. A result
        // that is not a number becomes 0 and counts as a failure.
        return web->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.body.offsetHeight")).toInt() > 0;
    }
};

void BM_ArticleLoadToReady(benchmark::State& state)
{
    Fixture f;
    f.loadTemplateToReady(); // the engine's page process starts with the first load: not measured
    for (auto _ : state)
        if (!f.loadTemplateToReady()) {
            state.SkipWithError("the article did not get ready");
            return;
        }
}
// Real time is used because the engine does much of the work in its own process, which this
// thread's CPU time would miss.
BENCHMARK(BM_ArticleLoadToReady)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareFragmentLoad_Floor(benchmark::State& state)
{
    Fixture f;
    // An unmeasured first load, as in the template benchmark, so the two compare on equal terms.
    f.loadBare();
    for (auto _ : state)
        if (!f.loadBare()) {
            state.SkipWithError("the bare page did not load");
            return;
        }
}
BENCHMARK(BM_BareFragmentLoad_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FontSizeChangeToPaint(benchmark::State& state)
{
    Fixture f;
    if (!f.loadTemplateToReady()) {
        state.SkipWithError("the article did not get ready");
        return;
    }
    // Half-way down, there is text both above and below the visible part when the size changes.
    f.web->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight / 2)"));
    int size = 15;
    for (auto _ : state) {
        // Alternates 18, 15, 18, so each iteration asks for a size different from the last.
        size = size == 15 ? 18 : 15;
        // The flag is cleared in the same script as the change, so a true left by the previous
        // iteration cannot end the wait. The first frame callback runs before the changed page is
        // painted, and the nested one runs a frame later.
        f.web->stringByEvaluatingJavaScriptFromString(
            QStringLiteral("window.stwPainted = false; article.newFontSize(%1);"
                           " requestAnimationFrame(function () { requestAnimationFrame(function () { window.stwPainted = true; }); });")
                .arg(size));
        if (!bench::spinUntil([&] { return f.web->stringByEvaluatingJavaScriptFromString(QStringLiteral("String(window.stwPainted)")) == QLatin1String("true"); }, 10000)) {
            state.SkipWithError("no frame after the change");
            return;
        }
    }
}
BENCHMARK(BM_FontSizeChangeToPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    registerWebViewSchemes(); // before the application object
    // The engine reads this from the environment when it starts, so it is set before any web view
    // exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return bench::run<QApplication>(argc, argv, [] {
        // arguments() needs the application object, so the device is configured in this callback
        // and not before run().
        Device::configure(QCoreApplication::arguments());
        return true;
    });
}
