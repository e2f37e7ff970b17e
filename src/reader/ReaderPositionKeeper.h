#pragma once
// Keeps the reader's reading positions: measures the shown page before it is replaced (the article through its
// template, a web page by the formula of `ReaderPositions.h`) and saves the position on the item it was measured
// on, restores a saved position once the page has loaded (a web page keeps being scrolled to it while it grows,
// until the user scrolls), and remembers where the page bar (the tray over the top of the page) stood.
// Main thread; one to a reader, which it never outlives.
#include "data/list/Item.h"

#include <QVariantMap>

#include <memory>

class Reader;

class ReaderPositionKeeper {
public:
    using ItemPtr = std::shared_ptr<Item>;

    explicit ReaderPositionKeeper(Reader& reader);
    ~ReaderPositionKeeper();

    // Saves the shown position when the load under way replaces the loaded page or view.
    void shouldSavePosition();
    // The same as the load that replaces the page starts: the page is asked without waiting, and its answer is
    // saved on the item it was read on when it comes (the page answers before the next document replaces it).
    void savePositionOfReplacedPage();
    // Saves the shown position of the loaded item (nothing for the error page or a page still loading); unless
    // `waitForPage`, once the page answers.
    void savePosition(bool waitForPage = true);
    void scrollToSavedPosition();
    void scrollToPercentOfWebView(double percent);

    // A web page being loaded is scrolled to its saved position again as it grows, until the user scrolls.
    bool keepTryingToScroll() const;
    void setKeepTryingToScroll(bool keepTrying);
    // The page bar was open (the page scrolled below its top) when the load or full screen began.
    bool pageBarWasOpen() const;
    void setPageBarWasOpen(bool open);
    // The first scroll of the user hides the page bar.
    bool shouldHideTrayOnScroll() const;
    void setShouldHideTrayOnScroll(bool hide);

private:
    // A load under way replaces the loaded page or view of the loaded item.
    bool replacesLoaded() const;

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
