/*
 * Builds a small grid of share targets for one item and turns a tap into a started share, the full
 * menu or a cancellation. The picker works out a list of sharer names and people once, makes a
 * tile for each and wires it to cellTapped. The item must be set before the content loads, because
 * the list depends on its share type. A single done flag is shared by the tiles, More and Cancel,
 * so the first choice wins and later ones are ignored. Handlers hold the picker weakly, while the
 * running choice holds it strongly until it has finished hiding.
 */
#include "sharing/ui/STWSharingPickerViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/services/RLY.h"
#include "data/social/STWContact.h"
#include "platform/foundation/Accessibility.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWComptability.h"
#include "screens/ViewAdditions.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/ui/RLYShareMenu.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSharePicker, "stw.sharing.picker")

namespace {

constexpr unsigned kPickerButtonTrait = 1;
// With the two rows of numberOfRows this gives the limit of 6 tiles used by both cellObjects and
// loadContentView.
constexpr int kColumns = 3;
constexpr double kCornerRadius = 5;
const QString kPlainAvatar = QStringLiteral("ShareRecents_PlainAvatar");
const QString kMoreMask = QStringLiteral("ShareRecents_More");

// A "ShareRecents_" mask; our generic glyph for a sharer without art of its own.
ui::ImagePtr recentsMask(const QString& name)
{
    return RLYShareMenu::sharerIconMask(name, QStringLiteral("ShareRecents_Generic"));
}

} // namespace

// ---- tiles ----

STWSharingPickerCell::STWSharingPickerCell(const ui::Rect& frame)
    : ui::Control(frame)
{
}

// Runs from cell<T>() once the object is fully constructed, because a virtual call made in the
// constructor would not reach a subclass's override. Until it has run there is no icon and no
// label.
void STWSharingPickerCell::setup()
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kPickerButtonTrait);

    // The left edge of 24 centres the icon: (106 - 58) / 2. The title starts at 64, 6 points below
    // it. Both have interaction switched off so that touches land on the tile itself and its
    // touch-up target fires.
    m_imageView = std::make_shared<ui::ImageView>(ui::Rect(24, 0, kIconSize, kIconSize));
    m_imageView->setContentMode(ui::ContentMode::Center);
    m_imageView->setUserInteractionEnabled(false);
    addSubview(m_imageView);

    m_label = std::make_shared<ui::AttributedLabel>(ui::Rect(15, 64, 74, 32));
    m_label->setBackgroundColor(ui::Color::clear());
    m_label->setOpaque(false);
    m_label->setTextAlignment(ui::TextAlignment::Center);
    m_label->setVerticalAlignment(ui::AttributedLabel::VerticalAlignment::Top);
    m_label->setNumberOfLines(2);
    m_label->setFont(ProximaNova::proximaNovaBoldFontWithSize(13));
    m_label->setUserInteractionEnabled(false);
    if (isDarkTextStyle()) {
        m_label->setTextColor(MGNColor::gray(187));
        m_label->setHighlightedTextColor(MGNColor::gray(150));
    } else {
        m_label->setTextColor(MGNColor::gray(100));
        m_label->setHighlightedTextColor(ui::Color::black());
        // A one-pixel light edge under the icon and the title.
        for (ui::View* view : {static_cast<ui::View*>(m_imageView.get()), static_cast<ui::View*>(m_label.get())}) {
            view->layer().setShadowColor(ui::Color::whiteColor());
            view->layer().setShadowOffset(ui::Size(0, roundToScreenPixel(0.5)));
            view->layer().setShadowOpacity(1);
            view->layer().setShadowRadius(0);
        }
    }
    addSubview(m_label);
}

void STWSharingPickerCell::setImageMask(const ui::ImagePtr& mask)
{
    // A null mask clears the icon rather than leaving the previous one.
    m_imageView->setImage(mask ? MGNImage::createIconWithMask(mask, ui::Color::whiteColor(), ui::Color::clear())
                               : nullptr);
}

void STWSharingPickerCell::setLabelTitle(const QString& text)
{
    if (text.isNull())
        return;
    QString title = text;
    if (systemVersionAtLeast(6))
        title.replace(QLatin1Char('@'), QStringLiteral("@\n"));
    // The attributed text carries its own colour, so the label's highlighted state has to be read
    // here and the title rebuilt whenever that state changes.
    const ui::Color color = m_label->isHighlighted() ? m_label->highlightedTextColor() : m_label->textColor();
    m_label->setAttributedText(STWComptability::attributedStringWithString(title, color, m_label->font(),
                                                                           ui::TextAlignment::Center, 0.8));
    // Keeps the text without the inserted line break. setHighlighted feeds it back into
    // setLabelTitle, so a title such as "a@b" gets one break however often the tile is pressed.
    setAccessibilityLabel(text);
}

void STWSharingPickerCell::setHighlighted(bool highlighted)
{
    // Repeated calls with the same state stop here, which saves rebuilding the title.
    if (highlighted == isHighlighted())
        return;
    ui::Control::setHighlighted(highlighted);
    // Must come before the setLabelTitle call at the end, which picks its colour from the label's
    // state.
    m_label->setHighlighted(highlighted);
    if (highlighted) {
        // An existing subview means the shade is already there; a second one would darken the icon
        // further.
        if (m_imageView->subviews().empty()) {
            auto shade = std::make_shared<ui::View>(m_imageView->bounds());
            shade->setBackgroundColor(ui::Color::black().withAlpha(0.1));
            shade->setOpaque(false);
            shade->setUserInteractionEnabled(false);
            // The radius is copied when the shade is made, so it follows a circle or a rounded
            // square, whichever the icon has at that moment.
            shade->layer().setCornerRadius(m_imageView->layer().cornerRadius());
            m_imageView->addSubview(shade);
        }
    } else {
        // Walks a copy, since each removal changes the icon's own list of subviews.
        for (const auto& sub : std::vector<ui::ViewPtr>(m_imageView->subviews()))
            sub->removeFromSuperview();
    }
    // The title takes the colour of the new state.
    setLabelTitle(accessibilityLabel());
}

std::shared_ptr<STWSharingPickerSharerClassCell>
STWSharingPickerSharerClassCell::cellWithSharerClass(const QString& className)
{
    // Gives null both for an unregistered name and for a registered one that yields no object.
    // loadContentView skips such a tile.
    auto sharer = RLYSharer::isRegistered(className) ? RLYSharer::make(className) : nullptr;
    if (!sharer)
        return nullptr;
    auto tile = cell<STWSharingPickerSharerClassCell>();
    // Has to be set before applyCornerRounding, which compares this name to choose the shape.
    tile->m_sharerClass = className;
    tile->setImageMask(recentsMask(sharer->sharerRecentsIconName()));
    tile->imageView()->setBackgroundColor(ui::Color::fromQt(sharer->sharingColor()));
    tile->setLabelTitle(sharer->sharerActionSheetTitle());
    tile->applyCornerRounding();
    return tile;
}

void STWSharingPickerSharerClassCell::setFrame(const ui::Rect& frame)
{
    STWSharingPickerCell::setFrame(frame);
    applyCornerRounding();
}

void STWSharingPickerSharerClassCell::applyCornerRounding()
{
    // There is no icon until setup has run, and a frame may be set before that.
    auto icon = imageView();
    if (!icon)
        return;
    // For the friend tile the radius is half the icon's height, 58 / 2 = 29, which makes a full
    // circle. Other sharers get 5 points, fitted to the screen's pixels.
    const bool round = m_sharerClass == QLatin1String(STWSharingPickerViewController::kSendToFriend);
    icon->layer().setCornerRadius(round ? icon->bounds().height() / 2 : roundToScreenPixel(kCornerRadius));
}

std::shared_ptr<STWSharingPickerPersonCell> STWSharingPickerPersonCell::cellWithPerson(const STWPersonPtr& person)
{
    auto tile = cell<STWSharingPickerPersonCell>();
    tile->setPerson(person);
    return tile;
}

// Shows the plain figure at once, then asks for the avatar and swaps it in when it arrives. A null
// person keeps the figure and leaves the title untouched.
void STWSharingPickerPersonCell::setPerson(const STWPersonPtr& person)
{
    m_person = person;
    auto icon = imageView();
    icon->layer().setCornerRadius(icon->bounds().height() / 2);
    // The picture now fills the icon instead of being centred at its own size, so without clipping
    // its corners would show outside the circle.
    icon->setClipsToBounds(true);
    icon->setImage(MGNImage::resource(kPlainAvatar));
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    if (!person)
        return;
    setLabelTitle(person->fullName());
    std::weak_ptr<STWSharingPickerPersonCell> weak = std::static_pointer_cast<STWSharingPickerPersonCell>(shared_from_this());
    loadPersonAvatar(person, QSizeF(icon->bounds().width(), icon->bounds().height()), [weak, person](const QVariant& image) {
        // The answer may come after the tile is gone or has been given someone else. Comparing
        // with the current person drops a late picture that belongs to the previous one.
        auto self = weak.lock();
        if (!self || self->m_person != person)
            return;
        ui::ImagePtr picture;
        // Anything that is not an image, or is an empty one, leaves the picture null, and the
        // plain figure is used below.
        if (image.canConvert<QImage>()) {
            const QImage pixels = image.value<QImage>();
            if (!pixels.isNull())
                picture = std::make_shared<ui::Image>(pixels, pixels.devicePixelRatio());
        }
        self->imageView()->setImage(picture ? picture : MGNImage::resource(kPlainAvatar));
    });
}

std::shared_ptr<STWSharingPickerMoreCell> STWSharingPickerMoreCell::make()
{
    return cell<STWSharingPickerMoreCell>();
}

void STWSharingPickerMoreCell::setup()
{
    // The base has to run first, as it creates the icon and label that the following lines change.
    STWSharingPickerCell::setup();
    setImageMask(recentsMask(kMoreMask));
    imageView()->setBackgroundColor(MGNColor::gray(119));
    imageView()->layer().setCornerRadius(roundToScreenPixel(kCornerRadius));
    setLabelTitle(localizedString(QStringLiteral("More")));
}

// ---- the picker ----

STWSharingPickerViewController::~STWSharingPickerViewController()
{
    // Uses the same pointer cast as the registration in load and the cancel notifications, so that
    // all of them name the picker by one address.
    RLYShareMenu::unregisterChoiceScreen(static_cast<const STWSharingPickerViewController*>(this));
    // The content view holds the buttons as well, so they can outlive the bar items that are
    // released with the picker. Cutting the link keeps a button from referring to an item that is
    // gone.
    for (const auto& item : {m_cancelItem, m_moreItem})
        if (item && item->button())
            item->button()->setParentBarItem(nullptr);
}

std::shared_ptr<STWSharingPickerViewController> STWSharingPickerViewController::sharingPicker()
{
    return MGNViewController::make<STWSharingPickerViewController>();
}

void STWSharingPickerViewController::load()
{
    STWActionSheetViewController::load();
    // The registered function holds the picker weakly. A strong reference would keep it alive, and
    // the destructor that removes the registration would not run. The item is read when asked for,
    // so a later setItem is seen.
    std::weak_ptr<STWSharingPickerViewController> weak = sharedAs<STWSharingPickerViewController>();
    RLYShareMenu::registerChoiceScreen(static_cast<const STWSharingPickerViewController*>(this),
                                       [weak]() -> std::shared_ptr<RLYItem> {
                                           auto picker = weak.lock();
                                           return picker ? picker->item() : nullptr;
                                       });
}

std::shared_ptr<STWSharingPickerViewController>
STWSharingPickerViewController::showForItem(const std::shared_ptr<RLYItem>& item, const ui::Rect& rect,
                                            const std::shared_ptr<ui::ViewController>& presenting,
                                            std::function<void(bool sent)> answer)
{
    // Nothing has been registered at this point, so the answer is dropped without being called.
    if (!item || !presenting)
        return nullptr;
    // Tied to the item, not to the picker, so it still applies when the share goes on in the full
    // menu. It is set up before the picker appears, ahead of any choice.
    if (answer)
        RLYShareMenu::answerWithOutcomeOf(item, std::move(answer));
    auto picker = sharingPicker();
    // Must precede showing: the tile list is worked out from the item and then kept.
    picker->setItem(item);
    picker->showFromRect(rect, presenting, true);
    return picker;
}

bool STWSharingPickerViewController::hasCancelButton()
{
    return !isPadDevice();
}

bool STWSharingPickerViewController::isPortrait() const
{
    return !ui::isLandscape(ui::Screen::main().statusBarOrientation());
}

double STWSharingPickerViewController::popupHeight() const
{
    return popupHeightFor(isPortrait());
}

// With two rows the grid takes 202 points. A phone gets 202 + 53 + 64 + 31 = 350 in portrait and
// 202 + 53 + 10 + 31 = 296 in landscape, where the two buttons share a line. A tablet has no
// Cancel button and gets 202 + 64 + 31 = 297 either way.
double STWSharingPickerViewController::popupHeightFor(bool portrait) const
{
    return 101.0 * numberOfRows() + (hasCancelButton() ? 53 : 0) + (isPadDevice() || portrait ? 64 : 10) + 31;
}

// Fills row by row. Index 4 is column 1 of row 1: x = round(302 / 3) + 7 = 108 and y = 111 + 22 =
// 133. Neighbouring frames overlap by a few points, since tiles are 106 wide and columns about 101
// apart, but icons and titles are inset enough to stay clear of each other.
ui::Point STWSharingPickerViewController::frameOriginForCellAtIndex(int index) const
{
    const double x = std::round((index % kColumns) * 302.0 / kColumns) + 7;
    const double y = (index / kColumns) * 111.0 + 22;
    return ui::Point(x, y);
}

ui::Rect STWSharingPickerViewController::cancelButtonFrame() const
{
    return cancelButtonFrameFor(isPortrait());
}

ui::Rect STWSharingPickerViewController::cancelButtonFrameFor(bool portrait) const
{
    if (!hasCancelButton())
        return ui::Rect();
    // Sits 67 points above the sheet's bottom edge: y = 283 on a portrait phone (350 high) and 229
    // in landscape (296 high), where it is narrowed to 121 to leave room for More on its right.
    return ui::Rect(28, popupHeightFor(portrait) - 47 - 20, portrait ? 262 : 121, 54);
}

ui::Rect STWSharingPickerViewController::moreButtonFrame() const
{
    return moreButtonFrameFor(isPortrait());
}

ui::Rect STWSharingPickerViewController::moreButtonFrameFor(bool portrait) const
{
    const double height = popupHeightFor(portrait);
    if (isPadDevice())
        return ui::Rect(28, height - 47 - 20, 262, 54);
    // Beside Cancel in landscape: Cancel spans 28 to 149 and More 177 to 298, on the same line.
    if (!portrait)
        return ui::Rect(177, height - 47 - 20, 121, 54);
    // Stacked over Cancel in portrait: at a height of 350 More covers 228 to 282 and Cancel starts
    // at 283.
    return ui::Rect(28, height - 47 - 55 - 20, 262, 54);
}

const std::vector<STWSharingPickerViewController::CellObject>& STWSharingPickerViewController::cellObjects()
{
    // A flag rather than a test for an empty list, so that a result with no tiles is kept too.
    // Setting another item after the first call does not change the list.
    if (m_cellObjectsBuilt)
        return m_cellObjects;
    m_cellObjectsBuilt = true;
    const int limit = numberOfRows() * kColumns;
    const QString sendToFriend = QString::fromLatin1(kSendToFriend);
    const int type = m_item->shareType();

    std::vector<CellObject> objects;
    // Sending to a friend and the people come with the sharer that sends to them.
    if (RLYSharer::isRegistered(sendToFriend) && RLYSharer::make(sendToFriend)) {
        objects.push_back(CellObject{sendToFriend, nullptr});
        const QList<STWPersonPtr> people = STWContact::recentPeople();
        // The index counts list positions, so a null entry among the first two uses up its place
        // and is not replaced by a later person.
        for (int i = 0; i < people.size() && i < maxNumberOfPeople(); ++i)
            if (people[i])
                objects.push_back(CellObject{QString(), people[i]});
    }

    // The favourites of the item's own type, most recent first: a sharer that cannot take this item would
    // start a share with no outcome.
    QStringList favourites = RLY::favoriteSharersForType(type);
    // Turns the list round in a local copy, so that the limit cuts off the least recently used
    // favourites.
    std::reverse(favourites.begin(), favourites.end());
    const QStringList excluded = RLY::excludedSharers();
    for (const QString& name : favourites) {
        if (int(objects.size()) >= limit)
            break;
        // Sending to a friend has its own place at the front, so here it would appear twice.
        if (name == sendToFriend || excluded.contains(name) || !RLYSharer::isRegistered(name))
            continue;
        auto sharer = RLYSharer::make(name);
        if (!sharer || !sharer->canShare() || !sharer->canShareType(type))
            continue;
        objects.push_back(CellObject{name, nullptr});
    }
    // The loop above stops at the limit, but the friend tile and people are added without checking
    // it. With the present numbers they make at most 3 of 6; this cut matters if maxNumberOfPeople
    // grows.
    if (int(objects.size()) > limit)
        objects.resize(size_t(limit));
    m_cellObjects = std::move(objects);
    return m_cellObjects;
}

MGNBarButtonItemPtr STWSharingPickerViewController::makeButton(const QString& title, const QString& actionName,
                                                               std::function<void(STWSharingPickerViewController&)> action)
{
    // The picker owns the bar items, so a strong capture here would make a cycle and neither would
    // be released.
    std::weak_ptr<STWSharingPickerViewController> weak = sharedAs<STWSharingPickerViewController>();
    const bool dark = isDarkTextStyle();
    auto item = MGNBarButtonItem::withTitle(title, 1, dark ? styleCodeLightOrDark(true) : 0, this, actionName,
                                            [weak, action](MGNBarButtonItem&) {
                                                if (auto self = weak.lock())
                                                    action(*self);
                                            });
    if (!dark)
        item->setCustomTitleColor(ui::Color::black());
    item->setFixedSize(true);
    return item;
}

void STWSharingPickerViewController::loadContentView()
{
    const double height = popupHeight();
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, kSheetWidth, height));
    content->setBackgroundColor(ui::Color::clear());
    content->setOpaque(false);

    // The number of tiles made so far decides the next tile's place, so a repeated load has to
    // start from zero.
    m_cells.clear();
    const auto& objects = cellObjects();
    std::weak_ptr<STWSharingPickerViewController> weak = sharedAs<STWSharingPickerViewController>();
    for (size_t i = 0; i < objects.size() && int(i) < numberOfRows() * kColumns; ++i) {
        std::shared_ptr<STWSharingPickerCell> tile;
        if (objects[i].person)
            tile = STWSharingPickerPersonCell::cellWithPerson(objects[i].person);
        else
            tile = STWSharingPickerSharerClassCell::cellWithSharerClass(objects[i].sharerClass);
        if (!tile)
            continue;
        // Placed by tiles made, not by list index, so an object that yields no tile leaves no gap
        // in the grid.
        const ui::Point origin = frameOriginForCellAtIndex(int(m_cells.size()));
        tile->setFrame(ui::Rect(origin.x, origin.y, tile->frame().width(), tile->frame().height()));
        // The tile is held in m_cells, so the handler takes the picker weakly to avoid a cycle.
        // The cast in it holds because this target is added to picker tiles alone.
        tile->addTarget(this, QStringLiteral("cellTapped:"), ui::ControlEventTouchUpInside,
                        [weak](ui::Control& sender, const ui::Event*) {
                            if (auto self = weak.lock())
                                self->cellTapped(static_cast<STWSharingPickerCell&>(sender));
                        });
        content->addSubview(tile);
        m_cells.push_back(tile);
    }

    m_moreItem = makeButton(localizedString(QStringLiteral("More")), QStringLiteral("showFullShareMenu"),
                            [](STWSharingPickerViewController& p) { p.showFullShareMenu(); });
    m_moreItem->button()->setFrame(moreButtonFrame());
    m_moreItem->updateIconStyles();
    content->addSubview(m_moreItem->button());
    if (hasCancelButton()) {
        m_cancelItem = makeButton(localizedString(QStringLiteral("Cancel")), QStringLiteral("cancel"),
                                  [](STWSharingPickerViewController& p) { p.cancel(); });
        m_cancelItem->button()->setFrame(cancelButtonFrame());
        m_cancelItem->updateIconStyles();
        content->addSubview(m_cancelItem->button());
    }
    setContentView(content);
}

void STWSharingPickerViewController::cellTapped(STWSharingPickerCell& cell)
{
    if (m_done)
        return;
    m_done = true;
    // Keeps the picker alive to the end of the method, even if starting the share or hiding drops
    // the last outside reference.
    auto keep = sharedAs<STWSharingPickerViewController>();
    std::shared_ptr<RLYSharer> started;
    if (dynamic_cast<STWSharingPickerMoreCell*>(&cell)) {
        // showFullShareMenu tests and sets the same flag itself, so it has to be released first or
        // the menu would not open.
        m_done = false;
        showFullShareMenu();
        return;
    }
    if (auto person = dynamic_cast<STWSharingPickerPersonCell*>(&cell)) {
        // Must be on the item before the share starts, as this is how the chosen recipient reaches
        // the sharer. It is a list even for one person.
        if (person->person())
            m_item->setCustomValue(QVariantList{person->person()->encodeWithCoder()}, QString::fromLatin1(kPeopleKey));
        started = RLYSharer::shareItem(QString::fromLatin1(kSendToFriend), m_item);
    } else if (auto sharer = dynamic_cast<STWSharingPickerSharerClassCell*>(&cell)) {
        started = RLYSharer::shareItem(sharer->sharerClass(), m_item);
    }
    if (!started) {
        // Nothing runs for this choice: the share ends here, as abandoned.
        qCWarning(lcSharePicker) << "share picker: no share could be started for the tile";
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification),
                                                 static_cast<const STWSharingPickerViewController*>(this));
    }
    // Hiding comes after the start or the cancel notification, so the outcome is under way before
    // the picker goes.
    hide();
}

void STWSharingPickerViewController::showFullShareMenu()
{
    if (m_done)
        return;
    m_done = true;
    auto keep = sharedAs<STWSharingPickerViewController>();
    auto menu = MGNViewController::make<RLYCustomShareMenu>(ui::TableViewStyle::Grouped);
    // The menu takes over the same item, so an answer registered for it carries over. No
    // cancellation is posted here, because the share has not ended.
    menu->setItem(m_item);
    RLYHelper::currentHelper().showViewController(menu);
    hide();
}

// The flag keeps this to one notification and makes it do nothing once a tile or More was chosen,
// so a started share is not also reported as cancelled.
void STWSharingPickerViewController::cancel()
{
    if (m_done)
        return;
    m_done = true;
    auto keep = sharedAs<STWSharingPickerViewController>();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification),
                                             static_cast<const STWSharingPickerViewController*>(this));
    hide();
}

void STWSharingPickerViewController::viewFinishedAppearing()
{
    // Moves the screen reader to the first tile, or names no element when the grid is empty.
    Accessibility::postNotification(Accessibility::Kind::ScreenChanged,
                                    m_cells.empty() ? nullptr : static_cast<const void*>(m_cells.front().get()));
}

void STWSharingPickerViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                               double duration)
{
    STWActionSheetViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // With no view there is nothing to move; loadContentView will measure for the orientation in
    // force when it runs.
    if (!isViewLoaded())
        return;
    // Taken from the argument, not from isPortrait, because the status bar may still report the
    // old orientation during the turn. Only the height and the buttons change: tile positions do
    // not depend on orientation.
    const bool portrait = !ui::isLandscape(orientation);
    const double height = popupHeightFor(portrait);
    // A strong reference, so the picker lasts as long as the animation block does.
    auto self = sharedAs<STWSharingPickerViewController>();
    ui::View::animate(duration, [self, portrait, height] {
        self->popupHeightDidChange(height);
        if (auto content = self->contentView()) {
            const ui::Rect c = content->frame();
            content->setFrame(ui::Rect(c.minX(), c.minY(), c.width(), height));
        }
        if (self->m_cancelItem)
            self->m_cancelItem->button()->setFrame(self->cancelButtonFrameFor(portrait));
        if (self->m_moreItem)
            self->m_moreItem->button()->setFrame(self->moreButtonFrameFor(portrait));
    });
}
