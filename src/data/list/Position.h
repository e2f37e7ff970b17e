#pragma once
// The reading position of one item in one view: where the reader was in the article view (1) or the web view
// (2), and when. Positions travel as dictionaries (the `scrolled` action, server item JSON, list rows, the
// `scroll` table); this value type holds their numbers.
#include <QString>
#include <QVariantMap>

class Position {
public:
    enum View { ArticleView = 1, WebView = 2 };

    Position() = default;
    // A `timeUpdated` of 0 is replaced by the current time in whole seconds.
    Position(int view, int section, int page, int nodeIndex, int percent, int timeUpdated);

    // The int values of `view`, `section`, `page`, `node_index`, `percent`, `time_updated` (0 when absent;
    // texts and numbers alike).
    static Position positionWithDictionary(const QVariantMap& dictionary);

    // The six keys, each value as decimal text.
    QVariantMap dictionaryRepresentation() const;
    QString description() const;

    int view() const { return view_; }
    void setView(int v) { view_ = v; }
    int section() const { return section_; }
    void setSection(int v) { section_ = v; }
    int page() const { return page_; }
    void setPage(int v) { page_ = v; }
    int nodeIndex() const { return nodeIndex_; }
    void setNodeIndex(int v) { nodeIndex_ = v; }
    int percent() const { return percent_; }
    void setPercent(int v) { percent_ = v; }
    int timeUpdated() const { return timeUpdated_; }
    void setTimeUpdated(int v) { timeUpdated_ = v; }

    bool operator==(const Position&) const = default;

private:
    int view_ = 0;
    int section_ = 0;
    int page_ = 0;
    int nodeIndex_ = 0;
    int percent_ = 0;
    int timeUpdated_ = 0;
};
