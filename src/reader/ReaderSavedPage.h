#pragma once
// The saved copy of a page, served to the reader's web view through `ConfinedFileScheme`: its scripts read the
// item's folder of the offline store and the asset folders of the domains recorded for the item, nothing else
// (no other item's folder, no other site's saved assets, no file outside by link). One page at a time: serving
// another or dropping it takes the earlier one's address away. Main thread.
#include "data/list/Item.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class ReaderSavedPage {
public:
    ReaderSavedPage();
    ~ReaderSavedPage(); // drops the page

    // Reads the asset domains recorded for the item (on the database queue, behind the records of its latest
    // download), then answers `open` with the page's address; nothing when the page was dropped or another
    // served meanwhile.
    void serve(const std::shared_ptr<Item>& item, std::function<void(const QUrl& page)> open);
    void drop();
    // The base address the page is served under; empty when none.
    QUrl base() const;

private:
    // The address of the item's page, served from its folder and those of `domains`.
    QUrl serveNow(const Item& item, const QStringList& domains);

    struct Private;
    std::shared_ptr<Private> d;
};
