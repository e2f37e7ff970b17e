#pragma once
// How the reader measures and restores a reading position. One formula serves both ways: the percentage is the
// offset's share of the page's scrollable height (the document element's height less the window's), and a
// restore scrolls to that share again, so a position saved and restored lands where it was. Offsets below 150
// count as the top. Nothing is measured from a page that reports no height. Pure functions, any thread.
#include <QString>
#include <QStringList>

#include <optional>

namespace readerpos {

constexpr double kTopThreshold = 150;

struct WebMeasure {
    double documentHeight = 0; // H: the document element's scroll height
    double windowHeight = 0;   // h: the window's inner height
    double offset = 0;         // y: the page's vertical offset
};

// The script whose answer `parseWebMeasure` reads: "H|h|y".
QString webMeasureScript();
// Nothing unless the answer has exactly three numeric fields.
std::optional<WebMeasure> parseWebMeasure(const QString& answer);

// The percentage (0 to 100) of a measured position; nothing when either height is not above 0.
std::optional<double> percent(double documentHeight, double windowHeight, double offset);

// The script that scrolls the page to a percentage by the same formula; answers the new offset.
QString restoreScript(double percent);

// The article template's answer to "article.getPosition()": six fields "H|V|Y|node|x|page".
struct ArticleMeasure {
    double documentHeight = 0, windowHeight = 0, offset = 0;
    int node = 0, page = 1;
};
std::optional<ArticleMeasure> parseArticleMeasure(const QString& answer);

} // namespace readerpos
