#pragma once
// The recent people of a Send: every recipient stored in one update of the store.
#include "data/social/STWPerson.h"

#include <QList>

namespace RecentPeople {

// The people stored in turn by the rule of STWContact::addRecentPerson (each replacing every entry equal to it;
// the last one ends up the most recent), in one read and one write of the store.
void addAll(const QList<STWPersonPtr>& people);

} // namespace RecentPeople
