/*
 * Shows a folder's pictures as a tappable grid and answers with one path. Loading the view starts
 * the scanner, whose entries arrive in `addEntry` and become cells; a tap goes through `pick`, and
 * a pick, Cancel or a touch outside the popover all end in `finish`, which answers once per
 * `presentFrom`. `m_entries` and `m_cells` grow in step, so one index serves both. The sheet does
 * not close itself: the completion is expected to call `dismiss`.
 */
#include "platform/sheets/PhotoLibraryViewController.h"

#include "platform/sheets/SheetForm.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

#include <QFileInfo>

#include <cmath>

namespace sheets {

using namespace ui;

// A popover closed by a touch outside counts as Cancel.
class PhotoLibraryViewController::PopoverWatcher : public PopoverDelegate {
public:
    explicit PopoverWatcher(PhotoLibraryViewController* owner) : m_owner(owner) {}
    void popoverControllerDidDismissPopover(Popover*) override
    {
        if (m_owner)
            m_owner->finish(QString());
    }
    // Not owning. The sheet's destructor and `dismiss` set it to null, so a late callback from the
    // popover does nothing.
    PhotoLibraryViewController* m_owner;
};

PhotoLibraryViewController::PhotoLibraryViewController()
    : m_folder(PhotoLibraryScanner::defaultFolder())
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

PhotoLibraryViewController::~PhotoLibraryViewController()
{
    m_scanner.cancel();
    if (m_popoverWatcher)
        m_popoverWatcher->m_owner = nullptr;
}

void PhotoLibraryViewController::loadView()
{
    const bool inPopover = Device::current().isTablet();
    auto root = std::make_shared<View>(inPopover ? Rect(0, 0, kPopoverWidth, kPopoverHeight)
                                                 : Rect(Point(), Screen::main().applicationFrame().size));
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(root);
    // Inside a popover the form starts at the very top; as a full-screen sheet it starts at
    // sheetTop().
    SheetForm form(root, inPopover ? 0 : sheetTop());
    m_cancelItem = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); });
    m_bar = form.setBar(QStringLiteral("Photos"), nullptr, m_cancelItem);
    const double top = form.nextY();
    m_grid = std::make_shared<ScrollView>(Rect(0, top, root->bounds().width(), root->bounds().height() - top));
    m_grid->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_grid->setBackgroundColor(Color::whiteColor());
    m_grid->setAlwaysBounceVertical(true);
    // One recognizer serves the whole grid. The point is taken in the grid's own coordinates, the
    // same space as the cells' frames, so the index of the hit cell is also the index of its
    // entry.
    auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureState::Ended || !m_grid)
            return;
        const Point p = recognizer.locationInView(m_grid.get());
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (m_cells[i]->frame().contains(p)) {
                pick(int(i));
                return;
            }
    });
    m_grid->addGestureRecognizer(tap);
    root->addSubview(m_grid);
    m_note = std::make_shared<Label>(Rect(0, top + 40, root->bounds().width(), 24));
    m_note->setAutoresizingMask(FlexibleWidth);
    m_note->setTextAlignment(TextAlignment::Center);
    m_note->setFont(Font::systemFont(15));
    m_note->setTextColor(Color::rgb255(142, 142, 147));
    m_note->setBackgroundColor(Color::clear());
    root->addSubview(m_note);
}

void PhotoLibraryViewController::viewDidLoad()
{
    // Set before updateNote, or the empty grid would read "No Photos" while the scan is only
    // starting.
    m_loading = true;
    updateNote();
    // The scan's callbacks hold the sheet weakly, so a long scan does not keep a closed sheet
    // alive.
    std::weak_ptr<PhotoLibraryViewController> weak = sharedAs<PhotoLibraryViewController>();
    // Cells can come out wider than kThumbnailSide, and aspect fill needs pixels on the shorter
    // side as well, so twice the side is asked for. At screen scale 2 that is 75 * 2 * 2 = 300
    // pixels.
    const int pixels = int(std::ceil(kThumbnailSide * 2 * Screen::main().scale()));
    m_scanner.start(
        m_folder, pixels,
        [weak](PhotoLibraryEntry entry) {
            if (auto self = weak.lock())
                self->addEntry(std::move(entry));
        },
        [weak](int skipped) {
            if (auto self = weak.lock()) {
                self->m_loading = false;
                self->m_skipped = skipped;
                self->updateNote();
            }
        });
}

void PhotoLibraryViewController::addEntry(PhotoLibraryEntry entry)
{
    ViewPtr cell;
    if (entry.thumbnail) {
        auto picture = std::make_shared<ImageView>(entry.thumbnail);
        picture->setContentMode(ContentMode::ScaleAspectFill);
        cell = picture;
    } else {
        // A file that is no usable picture: a grey tile that says so (choosing it tells why).
        auto tile = std::make_shared<Label>();
        tile->setText(QStringLiteral("Can't Use"));
        tile->setFont(Font::systemFont(11));
        tile->setTextColor(Color::white(0.35));
        tile->setTextAlignment(TextAlignment::Center);
        tile->setBackgroundColor(Color::white(0.88));
        cell = tile;
    }
    // Aspect fill draws past the square for a picture that is not square, so the cell has to clip.
    cell->setClipsToBounds(true);
    cell->setAccessibilityLabel(QFileInfo(entry.path).fileName());
    // The entry is moved from here, so its path and thumbnail must be read before this line.
    m_entries.push_back(std::move(entry));
    m_cells.push_back(cell);
    if (m_grid)
        m_grid->addSubview(cell);
    layoutGrid();
    updateNote();
}

// Works before the view exists, using the popover's width. At 320 points there are int(316 / 79) =
// 4 columns of side floor(300 / 4) = 75; index 5 is row 1, column 1, at x = y = 4 + 79 = 83.
Rect PhotoLibraryViewController::thumbnailFrame(int index) const
{
    const double width = m_grid ? m_grid->bounds().width() : kPopoverWidth;
    // One gap is taken off first because n columns need n + 1 gaps. The minimum of 1 keeps a very
    // narrow grid from dividing by zero.
    const int columns = std::max(1, int((width - kSpacing) / (kThumbnailSide + kSpacing)));
    // The columns share the width left over, so the grid fills it edge to edge.
    const double side = std::floor((width - kSpacing * (columns + 1)) / columns);
    const int row = index / columns, column = index % columns;
    return Rect(kSpacing + column * (side + kSpacing), kSpacing + row * (side + kSpacing), side, side);
}

void PhotoLibraryViewController::layoutGrid()
{
    if (!m_grid)
        return;
    double bottom = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const Rect frame = thumbnailFrame(int(i));
        m_cells[i]->setFrame(frame);
        // Cells run row by row, so the last one is also the lowest and its bottom edge sets the
        // content height.
        bottom = frame.maxY();
    }
    m_grid->setContentSize(Size(m_grid->bounds().width(), bottom + kSpacing));
}

void PhotoLibraryViewController::updateNote()
{
    if (!m_note)
        return;
    if (!m_entries.empty())
        m_note->setText(QString());
    else
        m_note->setText(m_loading ? QStringLiteral("Loading…") : QStringLiteral("No Photos"));
    m_note->setHidden(m_note->text().isEmpty());
}

// Leaves out unusable files, so a position in this list can differ from the index `pick` takes,
// which counts all of `entries()`.
QStringList PhotoLibraryViewController::picturePaths() const
{
    QStringList paths;
    for (const auto& entry : m_entries)
        if (entry.problem.isEmpty())
            paths << entry.path;
    return paths;
}

void PhotoLibraryViewController::pick(int index)
{
    // Indexes outside the list are ignored without an answer.
    if (index < 0 || index >= int(m_entries.size()))
        return;
    const PhotoLibraryEntry& entry = m_entries[size_t(index)];
    if (!entry.problem.isEmpty()) {
        // Not a picture the sheet can give: it stays open, and the alert says why.
        auto alert = std::make_shared<AlertView>(QStringLiteral("Can't Use This Picture"),
                                                 QStringLiteral("%1: %2.").arg(QFileInfo(entry.path).fileName(), entry.problem),
                                                 nullptr, QStringLiteral("OK"));
        alert->show();
        return;
    }
    finish(entry.path);
}

void PhotoLibraryViewController::cancel()
{
    finish(QString());
}

void PhotoLibraryViewController::finish(const QString& path)
{
    // One answer per showing: a tap during the dismissal (or the popover's own dismissal) adds nothing.
    if (m_finished)
        return;
    // Set before the completion runs, since the completion may dismiss the sheet and lead back
    // here.
    m_finished = true;
    m_scanner.cancel();
    // The cancelled scan no longer delivers its finished callback, which would otherwise clear
    // this.
    m_loading = false;
    // Runs a copy, so the completion may replace `m_completion` while it is running.
    if (auto completion = m_completion)
        completion(path);
}

bool PhotoLibraryViewController::presentFrom(const std::shared_ptr<ViewController>& presenter, View* anchor,
                                             bool animated)
{
    // Arms `finish` again, so a sheet shown a second time can answer again.
    m_finished = false;
    auto self = sharedAs<PhotoLibraryViewController>();
    // A tablet without an anchor falls through to the modal sheet.
    if (Device::current().isTablet() && anchor) {
        m_popover = std::make_shared<Popover>(self);
        m_popoverWatcher = std::make_shared<PopoverWatcher>(this);
        m_popover->setDelegate(m_popoverWatcher);
        m_popover->setPopoverContentSize(Size(kPopoverWidth, kPopoverHeight));
        m_popover->presentPopoverFromRect(anchor->bounds(), anchor, PopoverArrowDirectionAny, animated);
        return true;
    }
    if (presenter)
        presenter->presentViewController(self, animated);
    // A presenter still showing (or dismissing) another screen refuses the sheet.
    return presentingViewController() != nullptr;
}

void PhotoLibraryViewController::dismiss(bool animated, std::function<void()> completion)
{
    if (m_popover) {
        // The member is cleared before the call, so a nested `dismiss` does not close the popover
        // twice, and the local pointer keeps the popover alive until the call returns.
        auto popover = m_popover;
        m_popover.reset();
        // Detached first, so the sheet's own dismissal is not taken for a touch outside and
        // answered as Cancel.
        if (m_popoverWatcher)
            m_popoverWatcher->m_owner = nullptr;
        popover->dismissPopoverAnimated(animated, std::move(completion));
        return;
    }
    if (ViewController* presenter = presentingViewController()) {
        presenter->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    // With nothing on screen to close, the completion still runs, at once, so the caller's next
    // step is not lost.
    if (completion)
        completion();
}

} // namespace sheets
