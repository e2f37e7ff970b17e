#pragma once
// The reader's controls: the toolbar (bottom on phones, top on tablets), the page bar that sits above the page's
// content on phones (the article/web switch and refresh), the loading bar, their buttons, and the sheet the
// controls opened last (an action sheet, or on tablets the share picker). It builds them once, places the
// buttons for the device and the view, and shows the item's state on them (in the list or not, archived,
// favourite, the selected view). What the buttons do is `ReaderActions`'.
//
// The open sheet goes as the reader goes, as the styles panel opens and, for the share picker, on the next tap
// on share; a sheet that closed by itself is simply forgotten.
//
// Main thread; one to a reader, which it never outlives.
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNLoadingIndicator.h"
#include "screens/MGNToolbar.h"

#include <memory>

class Reader;
class STWActionSheetViewController;
namespace ui {
class ActionSheet;
class GestureRecognizer;
}

class ReaderControls {
public:
    explicit ReaderControls(Reader& reader);
    ~ReaderControls();

    // Builds the bars and buttons (once).
    void initControlElements();
    // Places the buttons and shows the load and the item on them, when something changed since the last time.
    void updateControls();
    // The same, at once when `needed`.
    void updateControls(bool needed);
    // Something the controls show changed: the next `updateControls` places them again.
    void setNeedsUpdate();
    void updateIconStates();
    void updateViewControl();

    std::shared_ptr<MGNToolbar> toolbar() const;
    std::shared_ptr<MGNToolbar> pageBar() const;
    std::shared_ptr<MGNLoadingIndicator> loadingBar() const;
    MGNBarButtonItemPtr buttonBack() const;
    MGNBarButtonItemPtr buttonAdd() const;
    MGNBarButtonItemPtr buttonArchive() const;
    MGNBarButtonItemPtr buttonFavorite() const;
    MGNBarButtonItemPtr buttonTextStyles() const;
    MGNBarButtonItemPtr buttonBrightness() const;
    MGNBarButtonItemPtr buttonShare() const;
    MGNBarButtonItemPtr buttonArticleView() const;
    MGNBarButtonItemPtr buttonWebView() const;
    MGNBarButtonItemPtr buttonRefresh() const;
    // A long press on a toolbar button begins: the button leaves its pressed look and the press is over.
    static bool longPressBegins(const MGNBarButtonItemPtr& button, ui::GestureRecognizer& recognizer);

    // ---- the open sheet ---------------------------------------------------------------------------------------
    // An action sheet the reader or its page showed.
    void keepSheet(const std::shared_ptr<ui::ActionSheet>& sheet);
    // The share picker, kept on tablets (where a second tap on share closes it).
    void keepSharePicker(const std::shared_ptr<STWActionSheetViewController>& picker);
    std::shared_ptr<ui::ActionSheet> openActionSheet() const;
    // The share picker while it shows; null otherwise.
    std::shared_ptr<STWActionSheetViewController> openSharePicker() const;
    // Closes the open sheet when it shows (an action sheet without choosing a button, a share picker hidden) and
    // forgets it.
    void closeOpenSheet(bool animated);

private:
    void makeButtons();

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
