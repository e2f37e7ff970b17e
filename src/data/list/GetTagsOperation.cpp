/*
 * Reads the tag names in one pass and answers them only when the whole read succeeded.
 */
#include "data/list/GetTagsOperation.h"

#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QStringList>

bool GetTagsOperation::operation()
{
    const auto connection = openDb();
    if (!connection)
        return false;
    const auto set = connection->executeQuery(QStringLiteral("SELECT tag FROM tags ORDER BY tag COLLATE NOCASE"));
    if (!set || connection->hadError())
        return false;
    QStringList tags;
    while (set->next())
        tags.append(set->stringForColumnIndex(0));
    // Checked again after the loop, so a read that broke off midway answers no partial list.
    if (connection->hadError())
        return false;
    response().insert("tags", tags);
    return true;
}
