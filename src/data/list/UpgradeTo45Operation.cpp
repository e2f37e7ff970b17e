/*
 * Queues the schema statements in the order they depend on each other: columns before the updates
 * that fill them, and `shared_items` before its index.
 */
#include "data/list/UpgradeTo45Operation.h"

bool UpgradeTo45Operation::operation()
{
    // SQLite has no IF NOT EXISTS for ADD COLUMN, so this fails where the column exists. A newly
    // added column reads NULL in old rows, which is what the updates below look for.
    addQuery("ALTER TABLE items ADD COLUMN 'status' INTEGER");
    addQuery("ALTER TABLE items ADD COLUMN 'has_pending_share' INTEGER");
    // Only rows that have no value yet: a list that already had the columns keeps its archived items.
    addQuery("UPDATE items SET status = 0 WHERE status IS NULL");
    addQuery("UPDATE items SET has_pending_share = 0 WHERE has_pending_share IS NULL");
    addQuery("CREATE TABLE IF NOT EXISTS ac_emails (local_friend_id INTEGER PRIMARY KEY NOT NULL, email VARCHAR)");
    addQuery("CREATE TABLE IF NOT EXISTS friends (local_friend_id INTEGER PRIMARY KEY NOT NULL, friend_id INTEGER, "
             "username VARCHAR, name VARCHAR, avatar_url VARCHAR)");
    addQuery("CREATE TABLE IF NOT EXISTS shared_items (local_share_id INTEGER PRIMARY KEY NOT NULL, share_id INTEGER, "
             "unique_id INTEGER, from_local_friend_id INTEGER, time_shared INTEGER, comment TEXT, quote TEXT, "
             "status INTEGER)");
    addQuery("CREATE INDEX IF NOT EXISTS 'idx_unique_id' ON 'shared_items' ('unique_id' ASC)");
    return true;
}
