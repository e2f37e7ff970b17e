/*
 * Ties sharer classes to the names they are made by, and connects the reader's report link to one
 * of them.
 */
#include "sharing/sharers/RLYActionSharers.h"

#include "reader/Reader.h"
#include "sharing/sharers/RLYCopy.h"
#include "sharing/sharers/RLYMail.h"
#include "sharing/sharers/RLYReportArticle.h"
#include "sharing/sharers/RLYSafari.h"

void registerActionSharers()
{
    RLYSharer::registerClass<RLYCopy>(QStringLiteral("RLYCopy"));
    RLYSharer::registerClass<RLYMail>(QStringLiteral("RLYMail"));
    RLYSharer::registerClass<RLYSafari>(QStringLiteral("RLYSafari"));
    RLYSharer::registerClass<RLYReportArticle>(QStringLiteral("RLYReportArticle"));
    Reader::setReportStarter([](const QUrl& article) {
        // The reader gives a QUrl while sharing takes a Url, so the address crosses over in its
        // encoded form; one that does not survive is dropped silently.
        const Url url(article.toString(QUrl::FullyEncoded));
        if (url.isValid())
            RLYSharer::shareURL(QStringLiteral("RLYReportArticle"), url);
    });
}
