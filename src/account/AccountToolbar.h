#pragma once
// The toolbar of the screens the edit-account screen pushes: a back item titled "Back" (the screen below is
// "Edit Account", too long beside a centred title on a phone), the title and the colour band on phones only.
// Main thread only.
#include "screens/MGNBarButtonItem.h"
#include "screens/STWTableViewController.h"

#include <vector>

namespace account {

std::shared_ptr<MGNBarButtonItem> shortBackItem(MGNViewController& screen);
// The items after the back item (a spacer first when there are any).
void setUpToolbar(STWTableViewController& screen, const std::vector<ui::BarButtonItemPtr>& trailing = {});

} // namespace account
