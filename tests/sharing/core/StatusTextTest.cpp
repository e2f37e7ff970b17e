// The text a post composer is offered for an item: cut at grapheme boundaries to fit the service's limit beside
// the attached links, links counted as the service counts them, quotes and the suffix kept whole.
#include "sharing/core/RLYStatusText.h"

#include "platform/foundation/TextFit.h"
#include "platform/sheets/PostComposeViewController.h"
#include "platform/services/SystemAccounts.h"

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>
#include <QVariantList>

namespace status_text_test {
namespace {

struct FitCase {
    const char* name;
    QString url;         // the item URL; empty: none
    QString title;
    QVariantMap custom;
    qsizetype limit;
    QString expected;    // null: no text fits
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(StatusFit, OffersTheLongestTextThatFits)
{
    const FitCase& c = GetParam();
    auto item = c.url.isEmpty() ? std::make_shared<RLYItem>() : RLYItem::URL(*Url::parse(c.url), c.title);
    if (c.url.isEmpty())
        item->setTitle(c.title);
    for (auto it = c.custom.begin(); it != c.custom.end(); ++it)
        item->setCustomValue(it.value(), it.key());
    const QString fitted = RLYStatusText::fitted(*item, c.limit, RLYStatusText::kTwitterLinkLength);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_EQ(fitted.isNull(), c.expected.isNull());
    if (!fitted.isNull()) {
        // Each attached link takes its count and a blank.
        const qsizetype attached = RLYStatusText::attachedLinks(*item).size() * (1 + RLYStatusText::kTwitterLinkLength);
        EXPECT_LE(postLength(fitted, RLYStatusText::kTwitterLinkLength) + attached, c.limit);
    }
}

const QString kArticle = QStringLiteral("https://example.com/article");

QString repeated(const QString& part, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFit,
    ::testing::Values(
        // 140 less the link and its blank leaves 119: 118 characters and the ellipsis.
        FitCase{"TwoHundredCharacterTitle", kArticle, repeated(QStringLiteral("word "), 40), {}, 140,
                repeated(QStringLiteral("word "), 40).left(118) + QStringLiteral("\u2026")},
        FitCase{"QuoteWithAttributionAndLongread", kArticle, QStringLiteral("The title"),
                {{"quotedText", QStringLiteral("Short quote")},
                 {"appAttribution", QStringLiteral("(via @Stowly)")},
                 {"wordCount", QStringLiteral("2000")}},
                140, QStringLiteral("\u201CShort quote\u201D (via @Stowly) #longreads")},
        // A long quote is cut inside the quotes; the closing quote and the suffix stay.
        FitCase{"LongQuoteKeepsItsQuotesAndSuffix", kArticle, QStringLiteral("The title"),
                {{"quotedText", repeated(QStringLiteral("q"), 200)}, {"wordCount", 1500}}, 140,
                QStringLiteral("\u201C") + repeated(QStringLiteral("q"), 105) + QStringLiteral("\u2026\u201D #longreads")},
        // The emoji with its skin tone is one grapheme of two code points: it goes whole or not at all.
        FitCase{"EmojiAtTheCut", kArticle, repeated(QStringLiteral("a"), 117) + QStringLiteral("\U0001F44D\U0001F3FD")
                + repeated(QStringLiteral("b"), 10), {}, 140, repeated(QStringLiteral("a"), 117) + QStringLiteral("\u2026")},
        // Without an item URL, each link of "urls" is attached and counted.
        FitCase{"UrlsValue", QString(), repeated(QStringLiteral("x"), 150),
                {{"urls", QVariantList{QStringLiteral("https://one.example/a"), QStringLiteral("https://two.example/b")}}},
                140, repeated(QStringLiteral("x"), 97) + QStringLiteral("\u2026")},
        // A link in the text counts 20 however long it is.
        FitCase{"LinkInTheTextCountsTwenty", kArticle,
                QStringLiteral("Read https://example.com/") + repeated(QStringLiteral("p"), 150) + QStringLiteral(" now"), {},
                140, QStringLiteral("Read https://example.com/") + repeated(QStringLiteral("p"), 150) + QStringLiteral(" now")},
        FitCase{"NoTitle", kArticle, QString(), {}, 140, QString()},
        // The suffix alone is over the limit: nothing is offered.
        FitCase{"NothingFits", kArticle, QStringLiteral("Title"), {{"appAttribution", repeated(QStringLiteral("z"), 130)}},
                140, QString()}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// ---- a quote from the reader against the composer ----

// A selection shared from the reader: the item has a URL, the app's attribution and a word count, and the
// quote is longer than a post. The composer must take the fitted text, and that text must be the one found by
// offering the composer the quote shortened a character (a grapheme) at a time.
struct QuoteCase {
    const char* name;
    QString quote;
};

void PrintTo(const QuoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuoteInComposer : public ::testing::TestWithParam<QuoteCase> {};

// The first of "“<quote less its last n graphemes>…”<suffix>" (canonically composed) the composer accepts.
QString firstAccepted(sheets::PostComposeViewController& composer, const QString& quote, const QString& suffix)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, quote);
    graphemes.toEnd();
    for (qsizetype end = quote.size(); end > 0; end = graphemes.toPreviousBoundary()) {
        const QString text = (QStringLiteral("\u201C") + quote.left(end) +
                              (end < quote.size() ? QStringLiteral("\u2026") : QString()) + QStringLiteral("\u201D") +
                              suffix)
                                 .normalized(QString::NormalizationForm_C);
        if (composer.setInitialText(text))
            return text;
    }
    return QString();
}

TEST_P(QuoteInComposer, TheComposerTakesTheFittedQuote)
{
    const QString type = SystemAccounts::kTwitter;
    auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/articles/2013/the-long-read")), QStringLiteral("Title"));
    item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    item->setCustomValue(QStringLiteral("2400"), QStringLiteral("wordCount"));
    item->setCustomValue(GetParam().quote, QStringLiteral("quotedText"));

    const QString fitted = RLYStatusText::fitted(*item, sheets::PostComposeViewController::characterLimit(type),
                                                 sheets::PostComposeViewController::linkLength(type));
    ASSERT_FALSE(fitted.isEmpty());

    sheets::PostComposeViewController composer(type);
    for (const QUrl& link : RLYStatusText::attachedLinks(*item))
        composer.addURL(link);
    EXPECT_TRUE(composer.setInitialText(fitted)) << "refused: " << fitted.toStdString();
    EXPECT_GE(composer.remainingCharacters(), 0);

    sheets::PostComposeViewController loop(type);
    for (const QUrl& link : RLYStatusText::attachedLinks(*item))
        loop.addURL(link);
    EXPECT_EQ(fitted, firstAccepted(loop, GetParam().quote, RLYStatusText::suffix(*item)));
}

const QString kSentence = QStringLiteral("The bridge was built in a single summer by people who had never built one. ");

INSTANTIATE_TEST_SUITE_P(
    Quotes, QuoteInComposer,
    ::testing::Values(
        QuoteCase{"TwoHundred", kSentence.repeated(3).left(200)},
        QuoteCase{"ThreeHundred", kSentence.repeated(4).left(300)},
        // A selection across paragraphs, with the line breaks and the blank the page gives at its end.
        QuoteCase{"Paragraphs", (kSentence + QStringLiteral("\n\n")).repeated(3) + QStringLiteral("\n")},
        QuoteCase{"UrlInTheQuote", QStringLiteral("Its plans are at https://example.org/bridges/plans/summer-build "
                                                  "for anyone. ") + kSentence.repeated(2)},
        QuoteCase{"UrlAtTheCut", kSentence.left(95) + QStringLiteral(" see https://example.org/bridges/plans/summer-build/"
                                                                     "drawings and more ") + kSentence},
        QuoteCase{"DomainInTheQuote", kSentence.left(68) + QStringLiteral(" the stalls at example.comworks ") + kSentence},
        QuoteCase{"Emoji", QStringLiteral("\U0001F309\U0001F44D\U0001F3FD ").repeated(60)},
        QuoteCase{"DecomposedAccents", QStringLiteral("Cafe\u0301 cre\u0300me bru\u0302le\u0301e. ").repeated(12)}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace status_text_test
