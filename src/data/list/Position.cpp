/*
 * Converts a reading position between its numbers and its dictionary form, stamping the current
 * time when none is given.
 */
#include "data/list/Position.h"

#include "platform/foundation/Values.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

Position::Position(int view, int section, int page, int nodeIndex, int percent, int timeUpdated)
    : view_(view), section_(section), page_(page), nodeIndex_(nodeIndex), percent_(percent),
      timeUpdated_(timeUpdated != 0 ? timeUpdated : int(QDateTime::currentSecsSinceEpoch()))
{
}

Position Position::positionWithDictionary(const QVariantMap& d)
{
    // A missing time arrives as 0 and becomes now: view "2" with percent 40 and nothing else gives
    // 2, 0, 0, 0, 40 and the current seconds.
    return Position(intValue(d.value("view")), intValue(d.value("section")), intValue(d.value("page")),
                    intValue(d.value("node_index")), intValue(d.value("percent")),
                    intValue(d.value("time_updated")));
}

QVariantMap Position::dictionaryRepresentation() const
{
    return {
        {"view", QString::number(view_)},
        {"section", QString::number(section_)},
        {"page", QString::number(page_)},
        {"node_index", QString::number(nodeIndex_)},
        {"percent", QString::number(percent_)},
        {"time_updated", QString::number(timeUpdated_)},
    };
}

QString Position::description() const
{
    // JSON object keys come out sorted, so equal positions give equal text.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(dictionaryRepresentation())).toJson(QJsonDocument::Compact));
}
