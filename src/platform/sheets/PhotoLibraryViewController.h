#pragma once
// The photo library sheet: a grid of square thumbnails of the pictures in the library folder
// (PhotoLibraryScanner: $STW_PHOTO_LIBRARY or the user's pictures folder), made on a worker thread and shown
// as they arrive, under a bar titled "Photos" with "Cancel". A tap on a thumbnail picks that picture. Shown in
// a popover on tablets and as a full-screen modal sheet on phones; the completion gets the picked file's path,
// or an empty path for Cancel (or a popover closed by a touch outside). Dismissing is the completion's work
// (`dismiss`), as on the platform. The sheet keeps its completion, so the completion holds the sheet weakly.
//
//   auto library = std::make_shared<sheets::PhotoLibraryViewController>();
//   std::weak_ptr<sheets::PhotoLibraryViewController> weak = library;
//   library->setCompletion([weak](const QString& path) { if (auto l = weak.lock()) l->dismiss(true, {}); ... });
//   library->presentFrom(screen, anchorView, true);
#include "platform/sheets/PhotoLibraryScanner.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ui {
class BarButtonItem;
class Label;
class Toolbar;
class ScrollView;
class View;
} // namespace ui

namespace sheets {

class PhotoLibraryViewController : public ui::ViewController {
public:
    PhotoLibraryViewController();
    ~PhotoLibraryViewController() override;

    static constexpr double kThumbnailSide = 75;
    static constexpr double kSpacing = 4;
    // The popover's content size on tablets.
    static constexpr double kPopoverWidth = 320, kPopoverHeight = 480;

    // The library folder (PhotoLibraryScanner::defaultFolder() unless set before the view loads).
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

    void setCompletion(std::function<void(const QString& path)> completion) { m_completion = std::move(completion); }

    // A popover pointed at `anchor`'s bounds (any arrow direction) on a tablet; a modal sheet presented by
    // `presenter` on a phone.
    // False when the sheet could not be shown (the presenter still shows, or is taking down, another screen):
    // then it never shows and never completes.
    bool presentFrom(const std::shared_ptr<ui::ViewController>& presenter, ui::View* anchor, bool animated);
    // Closes the popover or the modal sheet; `completion` runs once it is gone.
    void dismiss(bool animated, std::function<void()> completion);
    std::shared_ptr<ui::Popover> popover() const { return m_popover; }

    // The pictures shown, in order, and whether the scan is still running.
    QStringList picturePaths() const;
    const std::vector<PhotoLibraryEntry>& entries() const { return m_entries; }
    bool isLoading() const { return m_loading; }
    int skippedCount() const { return m_skipped; }
    // Where the thumbnail of picture `index` sits in the grid view.
    ui::Rect thumbnailFrame(int index) const;
    std::shared_ptr<ui::ScrollView> gridView() const { return m_grid; }
    std::shared_ptr<ui::Toolbar> bar() const { return m_bar; }
    std::shared_ptr<ui::BarButtonItem> cancelItem() const { return m_cancelItem; }

    // Picks picture `index` (a tap on its thumbnail) / cancels (the "Cancel" button).
    void pick(int index);
    void cancel();

    void loadView() override;
    void viewDidLoad() override;

private:
    class PopoverWatcher;
    void addEntry(PhotoLibraryEntry entry);
    void layoutGrid();
    void updateNote();
    void finish(const QString& path);

    QString m_folder;
    std::function<void(const QString&)> m_completion;
    PhotoLibraryScanner m_scanner;
    std::vector<PhotoLibraryEntry> m_entries;
    bool m_loading = false;
    bool m_finished = false;
    int m_skipped = 0;
    std::shared_ptr<ui::ScrollView> m_grid;
    std::shared_ptr<ui::Label> m_note;
    std::shared_ptr<ui::Toolbar> m_bar;
    std::shared_ptr<ui::BarButtonItem> m_cancelItem;
    std::vector<ui::ViewPtr> m_cells;
    std::shared_ptr<ui::Popover> m_popover;
    std::shared_ptr<PopoverWatcher> m_popoverWatcher;
};

} // namespace sheets
