/*
 * Converts the text the page's scripts answer with into checked numbers, a measured offset into a
 * percentage, and a percentage back into a scrolling script. A malformed answer gives no value
 * rather than zeros, so callers can tell a failed measurement from the top of the page.
 */
#include "reader/ReaderPositions.h"

#include <algorithm>
#include <cmath>

namespace readerpos {

namespace {

std::optional<double> finite(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

QString webMeasureScript()
{
    return QStringLiteral("document.documentElement.scrollHeight+'|'+window.innerHeight+'|'+self.pageYOffset");
}

std::optional<WebMeasure> parseWebMeasure(const QString& answer)
{
    const QStringList parts = answer.split(QLatin1Char('|'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto H = finite(parts[0]), h = finite(parts[1]), y = finite(parts[2]);
    if (!H || !h || !y)
        return std::nullopt;
    return WebMeasure{*H, *h, *y};
}

std::optional<double> percent(double documentHeight, double windowHeight, double offset)
{
    // Written as a negated comparison so that NaN heights are refused too.
    if (!(documentHeight > 0) || !(windowHeight > 0) || !std::isfinite(offset))
        return std::nullopt;
    const double y = offset >= kTopThreshold ? offset : 0;
    const double scrollable = documentHeight - windowHeight;
    if (!(scrollable > 0))
        return 0.0;
    // Height 3000, window 1000 and offset 500 give 500 / 2000, so 25; an offset of 149 counts as 0
    // and gives 0. Scrolling past the end is capped at 100.
    return std::clamp(y / scrollable * 100.0, 0.0, 100.0);
}

QString restoreScript(double p)
{
    const double clamped = std::isfinite(p) ? std::clamp(p, 0.0, 100.0) : 0.0;
    return QStringLiteral("window.scrollTo(self.pageXOffset,Math.round(%1/100*Math.max(0,"
                          "document.documentElement.scrollHeight-window.innerHeight)));self.pageYOffset")
        .arg(QString::number(clamped, 'f', 4));
}

std::optional<ArticleMeasure> parseArticleMeasure(const QString& answer)
{
    const QStringList parts = answer.split(QLatin1Char('|'));
    if (parts.size() != 6)
        return std::nullopt;
    // The fifth field is neither parsed nor checked, though it must be present to make six.
    const auto H = finite(parts[0]), V = finite(parts[1]), Y = finite(parts[2]), node = finite(parts[3]),
               page = finite(parts[5]);
    if (!H || !V || !Y || !node || !page)
        return std::nullopt;
    return ArticleMeasure{*H, *V, *Y, int(*node), int(*page)};
}

} // namespace readerpos
