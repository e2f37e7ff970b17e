/*
 * Builds the reader's toolbars, buttons and loading bar once, then keeps them in step with the
 * shown item and view type. A change calls setNeedsUpdate, and the next updateControls() builds
 * the controls if they are missing, picks the buttons for the toolbar and refreshes their selected
 * marks. Taps and long presses go through weak references to the reader and on to its actions or
 * styles. The code also holds the action sheet or share picker that is open, so that
 * closeOpenSheet can take it down.
 */
#include "reader/ReaderControls.h"

#include "reader/Reader.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/GestureRecognizer.h"
#include "screens/MGNLoadingIndicator.h"
#include "screens/MGNToolbar.h"
#include "screens/STWActionSheetViewController.h"

using readersupport::isTablet;

// The button items are made once and kept here, so changing the toolbar's contents only rearranges
// the same objects and their gesture recognizers stay attached.
struct ReaderControls::Private {
    std::shared_ptr<MGNToolbar> toolbar, pageBar;
    std::shared_ptr<MGNLoadingIndicator> loadingBar;
    MGNBarButtonItemPtr back, add, archive, favorite, textStyles, brightness, share, articleView, webView, refresh;
    // needsUpdate starts true so that the first updateControls() does its work; made stops a
    // second build.
    bool needsUpdate = true, made = false;
    std::shared_ptr<ui::ActionSheet> openSheet;
    std::shared_ptr<STWActionSheetViewController> openPicker;
};

ReaderControls::ReaderControls(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderControls::~ReaderControls() = default;

// These getters return null until initControlElements has run, and pageBar stays null on a tablet.
std::shared_ptr<MGNToolbar> ReaderControls::toolbar() const { return d->toolbar; }
std::shared_ptr<MGNToolbar> ReaderControls::pageBar() const { return d->pageBar; }
std::shared_ptr<MGNLoadingIndicator> ReaderControls::loadingBar() const { return d->loadingBar; }
MGNBarButtonItemPtr ReaderControls::buttonBack() const { return d->back; }
MGNBarButtonItemPtr ReaderControls::buttonAdd() const { return d->add; }
MGNBarButtonItemPtr ReaderControls::buttonArchive() const { return d->archive; }
MGNBarButtonItemPtr ReaderControls::buttonFavorite() const { return d->favorite; }
MGNBarButtonItemPtr ReaderControls::buttonTextStyles() const { return d->textStyles; }
MGNBarButtonItemPtr ReaderControls::buttonBrightness() const { return d->brightness; }
MGNBarButtonItemPtr ReaderControls::buttonShare() const { return d->share; }
MGNBarButtonItemPtr ReaderControls::buttonArticleView() const { return d->articleView; }
MGNBarButtonItemPtr ReaderControls::buttonWebView() const { return d->webView; }
MGNBarButtonItemPtr ReaderControls::buttonRefresh() const { return d->refresh; }

// Only marks the controls as stale; nothing changes on screen until updateControls runs, so
// several changes in a row cost one refresh.
void ReaderControls::setNeedsUpdate()
{
    d->needsUpdate = true;
}

void ReaderControls::initControlElements()
{
    if (d->made)
        return;
    d->needsUpdate = true;
    Reader& r = m_reader;
    const ui::Rect bounds = r.view()->bounds();
    auto scroll = r.webView()->scrollView();
    d->loadingBar = std::make_shared<MGNLoadingIndicator>(ui::Rect(0, 0, bounds.width(), 4));
    d->loadingBar->setAutoresizingMask(ui::FlexibleWidth);
    scroll->addSubview(d->loadingBar);

    const double statusBar = r.layout().statusBarSpace();
    // On a phone the bar sits at the bottom: in a view 568 high it starts at 524, and the flexible
    // top margin keeps it there when the height changes. On a tablet it starts just below the
    // status bar space.
    d->toolbar = MGNToolbar::create(isTablet() ? ui::Rect(0, statusBar, bounds.width(), 44)
                                               : ui::Rect(0, bounds.height() - 44, bounds.width(), 44));
    d->toolbar->setAutoresizingMask(isTablet() ? ui::FlexibleWidth : (ui::FlexibleWidth | ui::FlexibleTopMargin));
    d->toolbar->setStyle(0);
    d->toolbar->setIsOnTop(isTablet());
    r.view()->addSubview(d->toolbar);
    // Has to come after the toolbar exists, because the buttons take its style, and before the
    // page bar and the long presses below, which use the buttons.
    makeButtons();

    if (!isTablet()) {
        // The page bar lies above the page's content, from -44 to 0 in scroll coordinates, so it
        // is out of sight at offset 0 and fully in view at offset -44. Its items are set only
        // here, as updateControls fills just the main toolbar.
        d->pageBar = MGNToolbar::create(ui::Rect(0, -44, bounds.width(), 44));
        d->pageBar->setStyle(4);
        d->pageBar->setIsOnTop(true);
        d->pageBar->setShadowStyle(0);
        d->pageBar->setAutoresizingMask(ui::FlexibleWidth);
        d->pageBar->setItems({d->articleView, d->webView, MGNBarButtonItem::spacerItem(), d->refresh});
        scroll->addSubview(d->pageBar);
    }
    r.fastScroll().makeScrollbar();
    r.paging().makeSwipeRecognizer();
    auto weak = r.weakSelf();
    // An item without a button is skipped, as there is nothing to attach a recognizer to.
    auto longPress = [weak](const MGNBarButtonItemPtr& item, void (ReaderActions::*handler)(ui::GestureRecognizer&)) {
        if (!item || !item->button())
            return;
        item->button()->addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>(
            [weak, handler](ui::GestureRecognizer& recognizer) {
                if (auto reader = readersupport::locked<Reader>(weak))
                    (reader->actions().*handler)(recognizer);
            }));
    };
    longPress(d->archive, &ReaderActions::handleArchiveLongPress);
    longPress(d->back, &ReaderActions::handleGoBackLongPress);
    // The text selection's "Share" item shares the selected text with the page.
    r.webView()->setSelectionMenuItems({{QStringLiteral("Share"), [weak](const QString& selected) {
                                             if (auto reader = readersupport::locked<Reader>(weak))
                                                 reader->actions().shareSelection(selected);
                                         }}});
    d->made = true;
    ReaderLayout& layout = r.layout();
    layout.updateScrollInsets();
    // With an error view up, the page is moved so that the top padding shows. With a padding of
    // 44, an offset of 0 is greater than -44 and becomes -44; an offset already at or beyond -44
    // is left alone.
    if (r.errorView() && scroll->contentOffset().y > -layout.topPadding())
        scroll->setContentOffset(ui::Point(0, -layout.topPadding()), false);
}

void ReaderControls::makeButtons()
{
    auto weak = m_reader.weakSelf();
    const int toolbarStyle = d->toolbar->style();
    auto make = [&](const QString& image, int style, const QString& label, std::function<void(Reader&)> action) {
        // The handler outlives this method, so it copies the weak reference and the action; a tap
        // after the reader is gone does nothing.
        auto item = MGNBarButtonItem::buttonFrom(image, style, &m_reader, QString(), [weak, action](MGNBarButtonItem&) {
            if (auto reader = readersupport::locked<Reader>(weak))
                action(*reader);
        });
        item->setName(image);
        if (item->button())
            item->button()->setAccessibilityLabel(label);
        return item;
    };
    d->back = make(QStringLiteral("toolbar_back"), toolbarStyle, QStringLiteral("Return to List"), [](Reader& r) { r.goBack(); });
    d->add = make(QStringLiteral("toolbar_add"), toolbarStyle, QStringLiteral("Add to List"),
                  [](Reader& r) { r.actions().addTapped(); });
    d->archive = make(QStringLiteral("toolbar_archive"), toolbarStyle, QStringLiteral("Archive"),
                      [](Reader& r) { r.actions().archiveTapped(); });
    d->archive->setSelectedStyle(1);
    d->favorite = make(QStringLiteral("toolbar_favorite"), toolbarStyle, QStringLiteral("Mark as Favorite"),
                       [](Reader& r) { r.actions().toggleFavorite(); });
    d->favorite->setSelectedStyle(1);
    d->textStyles = make(QStringLiteral("toolbar_styles"), toolbarStyle, QStringLiteral("Change visual style"),
                         [](Reader& r) { r.styles().openTextStyles(); });
    // Opens the same panel as the text styles button; updateControls shows one or the other,
    // brightness when the selected view type is 3.
    d->brightness = make(QStringLiteral("toolbar_brightness"), toolbarStyle, QStringLiteral("Change brightness"),
                         [](Reader& r) { r.styles().openTextStyles(); });
    d->share = make(QStringLiteral("toolbar_share"), toolbarStyle, QStringLiteral("Share"), [](Reader& r) { r.actions().share(); });
    d->articleView = make(QStringLiteral("toolbar_article_view"), 4, QStringLiteral("Show Article"),
                          [](Reader& r) { r.actions().switchToArticleView(); });
    d->webView = make(QStringLiteral("toolbar_web_view"), 4, QStringLiteral("Show Web Page"),
                      [](Reader& r) { r.actions().switchToWebView(); });
    d->refresh = make(QStringLiteral("toolbar_sync"), 4, QStringLiteral("Refresh"), [](Reader& r) { r.actions().refreshTapped(); });
    if (isTablet()) {
        d->articleView->setType(7);
        d->webView->setType(8);
    }
}

void ReaderControls::updateControls()
{
    updateControls(d->needsUpdate);
}

// Passing true forces a refresh whatever the flag says. If the view is not loaded yet, the flag is
// left as it was, so a pending update waits for a later call.
void ReaderControls::updateControls(bool needed)
{
    Reader& r = m_reader;
    if (!needed || !r.isViewLoaded())
        return;
    initControlElements();
    // Cleared after initControlElements, which sets the flag on its first run; cleared earlier, it
    // would stay set and cause a needless second refresh.
    d->needsUpdate = false;
    const int loading = r.viewTypeLoading();
    // An unfinished load alone shows the bar only for type 1. With type 2, an empty loading
    // address and no remote load it stays off; type 3 or an error view turns it off in every case.
    const bool loadingShown = loading != 3 &&
                              ((!r.loaded() && loading == 1) || !r.URLloading().isEmpty() || r.isLoadingRemotely()) &&
                              !r.errorView();
    d->loadingBar->setOn(loadingShown);
    const Reader::ItemPtr item = r.getItem();
    // Without an item, or with status 2 or 3, the slot offers adding; with any other status it
    // offers archiving.
    const auto listButton = (!item || item->status() == 2 || item->status() == 3) ? d->add : d->archive;
    auto F = [] { return MGNBarButtonItem::spacerItem(); };
    auto X = [](double w) { return MGNBarButtonItem::space(true, w); };
    const int selected = r.selectedViewType();
    std::vector<ui::BarButtonItemPtr> items;
    if (!isTablet()) {
        items = {d->back, F(), listButton, F(), d->favorite, F(), selected == 3 ? d->brightness : d->textStyles, F(),
                 d->share};
    } else if (selected == 3) {
        items = {d->back, X(1), listButton, X(1), d->favorite, F(), d->brightness, d->share};
    } else {
        items = {d->back, X(1), listButton, X(1), d->favorite, F(), d->articleView, X(-10),
                 d->webView, F(), d->refresh, X(1), d->textStyles, X(1), d->share};
    }
    d->toolbar->setItems(items);
    updateIconStates();
}

void ReaderControls::updateIconStates()
{
    const Reader::ItemPtr item = m_reader.getItem();
    // Uses the same status test as the add or archive choice above, so an item with status 2 or 3
    // shows no selected mark even if it is a favorite. Status 1 marks the archive button.
    const bool inList = item && item->status() != 2 && item->status() != 3;
    if (d->archive && d->archive->button())
        d->archive->button()->setSelected(inList && item->status() == 1);
    if (d->favorite && d->favorite->button())
        d->favorite->button()->setSelected(inList && item->favorite());
    updateViewControl();
}

void ReaderControls::updateViewControl()
{
    // Any type other than 1 marks the web button, so exactly one of the two is selected.
    const bool article = m_reader.selectedViewType() == 1;
    if (d->articleView && d->articleView->button())
        d->articleView->button()->setSelected(article);
    if (d->webView && d->webView->button())
        d->webView->button()->setSelected(!article);
}

// Returns true once per press, at its start; callers should act only then, since later states of
// the gesture give false.
bool ReaderControls::longPressBegins(const MGNBarButtonItemPtr& button, ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Began)
        return false;
    if (button && button->button()) {
        // Removes the pressed look from the button; updateIconStates sets the selected mark again
        // from the item.
        button->button()->setHighlighted(false);
        button->button()->setSelected(false);
    }
    recognizer.setState(ui::GestureState::Ended);
    return true;
}

// ---- the open sheet ------------------------------------------------------------------------------------------

void ReaderControls::keepSheet(const std::shared_ptr<ui::ActionSheet>& sheet)
{
    // One slot at a time is filled: keeping a sheet drops the picker, and the reverse, without
    // dismissing it on screen.
    d->openSheet = sheet;
    d->openPicker.reset();
}

void ReaderControls::keepSharePicker(const std::shared_ptr<STWActionSheetViewController>& picker)
{
    d->openPicker = picker;
    d->openSheet.reset();
}

std::shared_ptr<ui::ActionSheet> ReaderControls::openActionSheet() const
{
    return d->openSheet;
}

std::shared_ptr<STWActionSheetViewController> ReaderControls::openSharePicker() const
{
    // Unlike openActionSheet, which returns the kept sheet even when it is no longer visible, this
    // gives null for a hidden picker.
    return d->openPicker && d->openPicker->isVisible() ? d->openPicker : nullptr;
}

void ReaderControls::closeOpenSheet(bool animated)
{
    // The slot is emptied before the dismissal, so code that runs during it finds no open sheet
    // and a sheet it keeps is not wiped afterwards. The cancel index makes this count as a cancel.
    if (const auto sheet = std::exchange(d->openSheet, nullptr); sheet && sheet->isVisible())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), animated);
    if (const auto picker = std::exchange(d->openPicker, nullptr); picker && picker->isVisible())
        picker->hide();
}
