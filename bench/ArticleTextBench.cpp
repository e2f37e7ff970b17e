// The shareable article of a 1 MB stored article with 300 pictures (half of them markers, half inline pictures
// pointing at files of the offline store) beside its floor: reading the same file and unescaping its character
// references once. Goal: at most 4 times the floor. "megabytes_per_second" is the figure to compare.
#include "BenchMain.h"

#include "offline/Asset.h"
#include "offline/HtmlEntities.h"
#include "sharing/sharers/ArticleText.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QStringDecoder>

#include <functional>

namespace {

constexpr int kPictures = 300;
constexpr qsizetype kArticleBytes = 1024 * 1024;

// The image map is keyed by the picture's number as text, the same text a marker carries in
// `data-image-id`. The video map stays empty, and `size` is the number of bytes in the body.
struct StoredArticleFile {
    QString path;
    QVariantMap images;
    QVariantMap videos;
    qint64 size = 0;
};

// One instance is shared by the function that writes the file and the benchmarks that read it, so
// writeStoredArticle has to run before either benchmark.
StoredArticleFile& storedArticle()
{
    static StoredArticleFile stored;
    return stored;
}

bool writeStoredArticle(const QString& folder)
{
    StoredArticleFile& stored = storedArticle();
    QByteArray body;
    body += "<div id=\"MGN_header\"><h1>A Long Read &amp; More</h1><div class=\"MGN_byline\">By Ann Lee</div>"
            "<div class=\"MGN_site\">Bench Site</div></div><div id=\"MGN_article\">";
    const QByteArray paragraph =
        "<p>The harbour &amp; the town woke slowly; boats knocked against the quay and the gulls &mdash; "
        "as ever &mdash; argued over the nets. <em>Nobody</em> hurried, and <a href=\"https://bench.example/"
        "about?a=1&amp;b=2\">the guide</a> said so.</p>\n";
    for (int i = 1; i <= kPictures; ++i) {
        const QString src = QStringLiteral("https://bench.example/images/%1.png?w=640&h=400").arg(i);
        // Inline pictures are entered here too, so the map holds all 300 although only the odd
        // numbers become markers.
        stored.images.insert(QString::number(i), QVariantMap{{"image_id", QString::number(i)}, {"src", src}});
        if (i % 2) {
            body += QStringLiteral("<div class=\"MGN_img\" data-image-id=\"%1\"></div>\n").arg(i).toUtf8();
        } else {
            // Even numbers take the path that Asset derives from the address. Without an asset
            // there is no path to write, and the preparation fails.
            const AssetPtr asset = Asset::assetFromUrl(src);
            if (!asset)
                return false;
            body += "<img src=\"" + asset->localPath().toUtf8() + "\" alt=\"Picture\">\n";
        }
        // The text is spread evenly between the pictures: the body is filled to 3,495 bytes after
        // picture 1, 524,288 after picture 150 and 1,048,576 after picture 300. Whole paragraphs
        // are added, so a target can be overshot by part of one.
        const qsizetype target = kArticleBytes * i / kPictures;
        while (body.size() < target)
            body += paragraph;
    }
    body += "</div>";
    stored.path = folder + "/text.html";
    QFile file(stored.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return false;
    stored.size = body.size();
    return true;
}

// Reads the stored article and hands its bytes to `work` on every iteration; the rate in megabytes a second.
void runOverStoredArticle(benchmark::State& state, const std::function<qsizetype(const QByteArray&)>& work)
{
    const StoredArticleFile& stored = storedArticle();
    for (auto _ : state) {
        // Opening and reading stay inside the timed loop, so both benchmarks pay the same file
        // cost and differ only in `work`.
        QFile file(stored.path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no stored article");
            return;
        }
        benchmark::DoNotOptimize(work(file.readAll()));
    }
    // kIsRate divides the total by the elapsed time, so the value passed is the megabytes of all
    // iterations together.
    state.counters["megabytes_per_second"] = benchmark::Counter(
        double(stored.size) * double(state.iterations()) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}

void BM_ArticleText(benchmark::State& state)
{
    const StoredArticleFile& stored = storedArticle();
    runOverStoredArticle(state, [&](const QByteArray& bytes) {
        return ArticleText::articleBody(bytes, stored.images, stored.videos, "https://bench.example/long-read",
                                        "https://stowly.example")
            .body.size();
    });
}
BENCHMARK(BM_ArticleText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReadAndUnescapeBaseline(benchmark::State& state)
{
    runOverStoredArticle(state, [](const QByteArray& bytes) {
        // A decoder keeps state between calls, so every iteration starts with a new one.
        QStringDecoder decoder(QStringDecoder::Utf8);
        return decodeHtmlEntities(decoder.decode(bytes)).size();
    });
}
BENCHMARK(BM_ReadAndUnescapeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // The folder belongs to main because the benchmarks reopen the file on every iteration; it is
    // removed when main returns.
    QTemporaryDir folder(QDir::tempPath() + "/stw-article-XXXXXX");
    return bench::run<QApplication>(argc, argv, [&] { return folder.isValid() && writeStoredArticle(folder.path()); });
}
