// Fitting a 10,000-character quote into a post of 140 (links counted as 20, the quotes, the ellipsis and a
// suffix kept) beside its floor, one pass of the link detector over the same quote; goal: at most 4 times the
// floor (release build, one run).
#include "BenchMain.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/TextFit.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Prose with a link every few sentences, an accent and an emoji now and then.
QString tenThousandCharacterQuote()
{
    const QString sentences[] = {
        QStringLiteral("The caf\u00E9 on the corner opened at seven, and nobody noticed. "),
        QStringLiteral("See https://example.com/a/longer/path?with=query for the rest of it. "),
        QStringLiteral("Some said it was the best bread in town \U0001F35E, others disagreed. "),
        QStringLiteral("The owner kept a list at www.example.org/list and updated it daily. "),
        QStringLiteral("By noon the line reached the bridge; by one, the bread was gone. "),
    };
    QString quote;
    for (int i = 0; quote.size() < 10000; ++i)
        quote += sentences[i % 5];
    return quote.left(10000);
}

const QString& quote()
{
    static const QString q = tenThousandCharacterQuote();
    return q;
}

void BM_FitQuoteForTwitter(benchmark::State& state)
{
    const QString suffix = QStringLiteral("\u201D (via @Stowly) #longreads");
    for (auto _ : state) {
        QString fitted = fitPost(quote(), QStringLiteral("\u201C"), QStringLiteral("\u2026"), suffix, 140 - 21, 20);
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_FitQuoteForTwitter)->Unit(benchmark::kMicrosecond);

// The floor: one pass of the link detector over the whole quote.
void BM_LinkDetectorOnePass(benchmark::State& state)
{
    for (auto _ : state) {
        auto links = LinkDetector::links(quote());
        benchmark::DoNotOptimize(links);
    }
}
BENCHMARK(BM_LinkDetectorOnePass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
