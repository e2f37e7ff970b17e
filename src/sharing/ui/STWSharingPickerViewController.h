#pragma once
// The quick share pop-up: a grid of at most six large tiles for the item being shared (sending to a friend,
// then the people most recently sent to, then the sharers most recently used for the item's share type), a More
// button that opens the full share menu and, on phones, a Cancel button. On phones it slides up from the bottom
// over a shade; on tablets it stands in a popover pointing at the tapped rectangle. Any choice ends with the
// picker hiding; Cancel, or a tap outside the tablet popover, posts "RLYDidCancel" with the picker as object.
// The send-to-friend tile and the people come only while a sharer named "RLYSendToFriend" is registered.
// Main thread only.
#include "data/services/RLYItem.h"
#include "data/social/STWPerson.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/STWActionSheetViewController.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A tile: a 58 x 58 icon over a two-line title, 106 x 100 points.
class STWSharingPickerCell : public ui::Control {
public:
    explicit STWSharingPickerCell(const ui::Rect& frame = ui::Rect(0, 0, kWidth, kHeight));

    // A tile of the class `T` at (0, 0), built.
    template <typename T>
    static std::shared_ptr<T> cell()
    {
        auto c = std::make_shared<T>(ui::Rect(0, 0, kWidth, kHeight));
        static_cast<STWSharingPickerCell*>(c.get())->setup();
        return c;
    }

    std::shared_ptr<ui::ImageView> imageView() const { return m_imageView; }
    std::shared_ptr<ui::AttributedLabel> label() const { return m_label; }
    // The icon becomes the mask's shape filled with white.
    void setImageMask(const ui::ImagePtr& mask);
    // The title, broken after each "@" (an address splits after the at sign), centred, lines at 0.8; a null
    // text leaves the label as it is.
    void setLabelTitle(const QString& text);
    // Highlighted, a light shade lies over the icon and the title takes its highlighted colour.
    void setHighlighted(bool highlighted) override;
    QString className() const override { return QStringLiteral("STWSharingPickerCell"); }

    static constexpr double kWidth = 106;
    static constexpr double kHeight = 100;
    static constexpr double kIconSize = 58;

protected:
    virtual void setup();

private:
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::AttributedLabel> m_label;
};

// A sharer's tile: its "ShareRecents_" mask in white on the sharer's colour, with rounded corners (a circle for
// sending to a friend), titled with its short title.
class STWSharingPickerSharerClassCell : public STWSharingPickerCell {
public:
    using STWSharingPickerCell::STWSharingPickerCell;
    // Null when no sharer is registered under `className`.
    static std::shared_ptr<STWSharingPickerSharerClassCell> cellWithSharerClass(const QString& className);
    QString sharerClass() const { return m_sharerClass; }
    void setFrame(const ui::Rect& frame) override;
    QString className() const override { return QStringLiteral("STWSharingPickerSharerClassCell"); }

private:
    void applyCornerRounding();
    QString m_sharerClass;
};

// A person's tile: the avatar in a circle (a plain figure until it arrives, or when there is none), titled with
// the person's name.
class STWSharingPickerPersonCell : public STWSharingPickerCell {
public:
    using STWSharingPickerCell::STWSharingPickerCell;
    static std::shared_ptr<STWSharingPickerPersonCell> cellWithPerson(const STWPersonPtr& person);
    STWPersonPtr person() const { return m_person; }
    void setPerson(const STWPersonPtr& person);
    QString className() const override { return QStringLiteral("STWSharingPickerPersonCell"); }

private:
    STWPersonPtr m_person;
};

// The full share menu as a tile (the grid itself shows More as a button).
class STWSharingPickerMoreCell : public STWSharingPickerCell {
public:
    using STWSharingPickerCell::STWSharingPickerCell;
    static std::shared_ptr<STWSharingPickerMoreCell> make();
    QString className() const override { return QStringLiteral("STWSharingPickerMoreCell"); }

protected:
    void setup() override;
};

class STWSharingPickerViewController : public STWActionSheetViewController {
public:
    // What a tile stands for: a sharer class by name, or a person.
    struct CellObject {
        QString sharerClass;
        STWPersonPtr person;
    };

    ~STWSharingPickerViewController() override;

    // A new picker; the caller sets `item` and shows it.
    static std::shared_ptr<STWSharingPickerViewController> sharingPicker();
    // Shows a new picker for the item from `rect` of `presenting`'s view. `answer` (optional) runs once with the
    // outcome of this item's share: true when the share that a tile, or the menu behind More, started finished;
    // false when it failed, or when the picker (or the menu) closed without a choice. False, with no answer,
    // when there is nothing to show.
    static std::shared_ptr<STWSharingPickerViewController> showForItem(const std::shared_ptr<RLYItem>& item,
                                                                       const ui::Rect& rect,
                                                                       const std::shared_ptr<ui::ViewController>& presenting,
                                                                       std::function<void(bool sent)> answer);

    void load() override;
    std::shared_ptr<RLYItem> item() const { return m_item; }
    void setItem(const std::shared_ptr<RLYItem>& item) { m_item = item ? item : std::make_shared<RLYItem>(); }

    static int numberOfRows() { return 2; }
    static int maxNumberOfPeople() { return 2; }
    // Phones only.
    static bool hasCancelButton();
    // The sheet's height for the current interface orientation.
    double popupHeight() const;

    // The tile objects, worked out once: send to a friend and the recent people (only while that sharer is
    // registered), then the favourites of the item's share type, most recent first, that are registered, can
    // share, take the item's type and are not switched off; at most six in all.
    const std::vector<CellObject>& cellObjects();
    const std::vector<std::shared_ptr<STWSharingPickerCell>>& cells() const { return m_cells; }
    ui::Point frameOriginForCellAtIndex(int index) const;
    // Empty without a Cancel button.
    ui::Rect cancelButtonFrame() const;
    ui::Rect moreButtonFrame() const;
    MGNBarButtonItemPtr cancelButtonItem() const { return m_cancelItem; }
    MGNBarButtonItemPtr moreButtonItem() const { return m_moreItem; }

    void loadContentView() override;
    // Starts the tile's share (a person goes to the send-to-friend sharer as its one recipient), then hides.
    void cellTapped(STWSharingPickerCell& cell);
    // Has the sharing helper show the full menu with the item, then hides.
    void showFullShareMenu();
    // Posts "RLYDidCancel" with the picker as object, once, then hides.
    void cancel() override;
    void viewFinishedAppearing() override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    // The sharer that sends to friends; its tile is round.
    static constexpr char kSendToFriend[] = "RLYSendToFriend";
    // The custom value of the item that names the chosen people: a list of person archives.
    static constexpr char kPeopleKey[] = "STWPeople";

private:
    double popupHeightFor(bool portrait) const;
    ui::Rect cancelButtonFrameFor(bool portrait) const;
    ui::Rect moreButtonFrameFor(bool portrait) const;
    bool isPortrait() const;
    MGNBarButtonItemPtr makeButton(const QString& title, const QString& actionName,
                                   std::function<void(STWSharingPickerViewController&)> action);

    std::shared_ptr<RLYItem> m_item = std::make_shared<RLYItem>();
    std::vector<CellObject> m_cellObjects;
    bool m_cellObjectsBuilt = false;
    std::vector<std::shared_ptr<STWSharingPickerCell>> m_cells;
    MGNBarButtonItemPtr m_cancelItem, m_moreItem;
    // A choice was made or the picker was cancelled: later taps do nothing.
    bool m_done = false;
};
