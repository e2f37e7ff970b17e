/*
 * Shows a two-section table of people and contact sources, and announces the chosen person through
 * a notification. The controller picks a cell class for each row, and the cell fills its labels,
 * puts in a placeholder picture and asks for the real one, which may arrive after the row has been
 * reused. The list of people, the flag that a search has run and the address-book state together
 * decide whether the view is visible, so the methods here that change them call
 * updateViewVisibility. Choosing the source row asks for address-book access and then refreshes
 * both the search and the table.
 */
#include "friends/STWContactAutocompleteViewController.h"

#include "offline/ImageCache.h"

#include "data/extras/ThemeHelpers.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriend.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/ViewAdditions.h"

#include <QImage>

const QString STWContactAutocompletedNotification = QStringLiteral("STWContactAutocompletedNotification");

namespace {

const QString kFriendCell = QStringLiteral("FriendCell");
const QString kContactCell = QStringLiteral("ContactCell");
const QString kSourceCell = QStringLiteral("ContactSourceCell");

// Tries a second image when the first is not found and returns null when neither exists. The scale
// of the source image is passed on, so the rounded copy keeps the same size in points.
ui::ImagePtr roundEmptyAvatar()
{
    ui::ImagePtr image = ui::Image::named(QStringLiteral("empty-avatar"));
    if (!image)
        image = ui::Image::named(QStringLiteral("ShareRecents_PlainAvatar"));
    if (!image)
        return nullptr;
    const QImage round = ImageFetcher::inCircle(image->qimage());
    return std::make_shared<ui::Image>(round, image->scale());
}

// A missing id counts as 0, so a friend record without a server id gives false, as does a null
// person or one of another type. Only ids from 1 up select the friend row.
bool isServerFriend(const STWPersonPtr& person)
{
    const auto asFriend = std::dynamic_pointer_cast<STWFriend>(person);
    return asFriend && asFriend->friendId().value_or(0) >= 1;
}

} // namespace

// ---- person rows -------------------------------------------------------------------------------------------------

STWContactCell::STWContactCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Subtitle)
{
}

void STWContactCell::setup()
{
    STWTableViewCell::setup();
    textLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    detailTextLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(11));
    textLabel()->setTextColor(textLabelColor());
    detailTextLabel()->setTextColor(detailTextLabelColor());
    textLabel()->setHighlightedTextColor(textLabelHighlightedColor());
    detailTextLabel()->setHighlightedTextColor(detailTextLabelHighlightedColor());
    // accessoryImage is virtual, so STWFriendCell gets its own picture here without overriding
    // setup.
    setAccessoryView(std::make_shared<ui::ImageView>(ui::Image::named(accessoryImage())));
    // The picture view exists only from here on. updateImage checks for it, since setFrame can run
    // earlier, but setContact, layoutSubviews and prepareForReuse use it unchecked and need setup
    // to have run.
    m_avatarView = std::make_shared<ui::ImageView>(frameForAvatarInBounds(bounds()));
    m_avatarView->setOpaque(false);
    m_avatarView->setBackgroundColor(ui::Color::clear());
    m_avatarView->setContentMode(ui::ContentMode::ScaleAspectFit);
    contentView()->addSubview(m_avatarView);
}

ui::Color STWContactCell::textLabelColor() const
{
    return MGNColor::rgb(isDarkTextStyle() ? 187 : 120);
}

// The name takes the main line and the address the one below. Without a name the address moves up
// and the second line is emptied, which layoutSubviews reads as a one-line row. A null contact
// only clears the stored person; the labels and picture stay as they were.
void STWContactCell::setContact(const STWPersonPtr& contact)
{
    m_contact = contact;
    if (!contact)
        return;
    const QString name = contact->fullName(), email = contact->email();
    if (!name.isEmpty()) {
        textLabel()->setText(name);
        // For a person whose name is just the address, the second line would repeat the first, so
        // it stays empty.
        detailTextLabel()->setText(email == name ? QString() : email);
    } else {
        textLabel()->setText(email);
        detailTextLabel()->setText(QString());
    }
    // The placeholder has to be set before updateImage, otherwise it could cover a picture that is
    // delivered at once. It also remains when no picture arrives.
    m_avatarView->setImage(roundEmptyAvatar());
    setNeedsLayout();
    updateImage();
}

// The place is fixed and does not depend on the bounds passed in. The picture ends at x = 18 + 19
// = 37, which leaves 12 points before the text column at 49.
ui::Rect STWContactCell::frameForAvatarInBounds(const ui::Rect&) const
{
    return ui::Rect(18, 10, 19, 19);
}

// Places the labels by hand after the base layout. With a second line the name sits at y = 4 and
// the detail at y = 20; a name alone sits at y = 10.
void STWContactCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    const bool detail = !detailTextLabel()->text().isEmpty();
    textLabel()->sizeToFit();
    ui::Rect t = textLabel()->frame();
    // The right limit for both labels. With an accessory starting at x = 290 the limit is 282, so
    // a label is at most 282 - 49 = 233 wide; without an accessory a 320-wide row gives 310, hence
    // 261. Shorter text keeps its own width.
    const double right = accessoryView() ? accessoryView()->frame().minX() - 8 : bounds().width() - 10;
    textLabel()->setFrame(ui::Rect(49, detail ? 4 : 10, std::min(t.width(), right - 49), t.height()));
    if (detail) {
        detailTextLabel()->sizeToFit();
        const ui::Rect d = detailTextLabel()->frame();
        detailTextLabel()->setFrame(ui::Rect(49, 20, std::min(d.width(), right - 49), d.height()));
    }
    detailTextLabel()->setHidden(!detail);
    m_avatarView->setFrame(frameForAvatarInBounds(bounds()));
    if (const auto accessory = accessoryView()) {
        ui::Rect a = accessory->frame();
        // Only the vertical position is overridden; x and the size come from the layout done by
        // the base class, which therefore has to run first.
        accessory->setFrame(ui::Rect(a.origin.x, 12, a.width(), a.height()));
    }
}

void STWContactCell::setFrame(const ui::Rect& frame)
{
    STWTableViewCell::setFrame(frame);
    updateImage();
}

// Asks for a picture of the current person in the size of the avatar frame. It returns early
// without a person or before setup, so setFrame can call it at any time. A null or unconvertible
// result leaves the picture already shown.
void STWContactCell::updateImage()
{
    const STWPersonPtr person = m_contact;
    if (!person || !m_avatarView)
        return;
    const ui::Rect avatar = frameForAvatarInBounds(bounds());
    if (avatar.width() <= 0 || avatar.height() <= 0)
        return;
    // The callback holds the cell weakly, so a pending load does not keep a discarded row alive.
    // It holds the person strongly, to compare with the row's person when the picture arrives.
    std::weak_ptr<STWContactCell> weak = sharedAs<STWContactCell>();
    loadPersonAvatar(person, QSizeF(avatar.width(), avatar.height()), [weak, person](const QVariant& image) {
        const auto self = weak.lock();
        // A row reused for someone else keeps that person's picture.
        if (!self || self->m_contact != person || !image.canConvert<QImage>() || image.value<QImage>().isNull())
            return;
        self->imageUpdated(image.value<QImage>());
    });
}

void STWContactCell::imageUpdated(const QImage& image)
{
    // The pixel ratio becomes the image scale: 38 pixels at a ratio of 2 give a picture of 19
    // points.
    m_avatarView->setImage(std::make_shared<ui::Image>(image, image.devicePixelRatio()));
    setNeedsLayout();
}

// Clearing the person matters as much as clearing the views: a picture still loading for the old
// person then fails the comparison in updateImage's callback and is dropped.
void STWContactCell::prepareForReuse()
{
    STWTableViewCell::prepareForReuse();
    textLabel()->setText(QString());
    detailTextLabel()->setText(QString());
    m_avatarView->setImage(nullptr);
    m_contact.reset();
}

// Reads the text colour again for each person, so a reused friend row follows the current text
// style instead of the one setup found.
void STWFriendCell::setContact(const STWPersonPtr& contact)
{
    STWContactCell::setContact(contact);
    textLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    textLabel()->setTextColor(textLabelColor());
}

// ---- source row --------------------------------------------------------------------------------------------------

STWContactSourceCell::STWContactSourceCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Subtitle)
{
}

void STWContactSourceCell::setup()
{
    STWTableViewCell::setup();
    textLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    detailTextLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(11));
    auto selected = std::make_shared<ui::View>(bounds());
    selected->setBackgroundColor(ui::Color::rgb255(255, 249, 201));
    setSelectedBackgroundView(selected);
    // Normal and highlighted colours are the same, so the text keeps its grey on the pale yellow
    // selection.
    for (const auto& label : {textLabel(), detailTextLabel()}) {
        label->setTextColor(ui::Color::white(0.46875));
        label->setHighlightedTextColor(ui::Color::white(0.46875));
    }
    setAccessoryView(std::make_shared<ui::ImageView>(ui::Image::named(QStringLiteral("contact-source-caret"))));
}

// Values other than 0 and 1 are stored but leave the previous text in place.
void STWContactSourceCell::setSource(unsigned source)
{
    m_source = source;
    if (source == 0)
        textLabel()->setText(QStringLiteral("Search my contacts as I type"));
    else if (source == 1)
        textLabel()->setText(QStringLiteral("Add Contacts from Gmail"));
    setNeedsLayout();
}

void STWContactSourceCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    textLabel()->sizeToFit();
    const ui::Rect t = textLabel()->frame();
    // Centres the text vertically on a whole point: in a 40-point row a label 19 high gets (40 -
    // 19) / 2 = 10.5, rounded to 11. The left edge at 18 lines up with the avatars of the person
    // rows.
    textLabel()->setFrame(ui::Rect(18, std::round((bounds().height() - t.height()) / 2), t.width(), t.height()));
    if (const auto accessory = accessoryView()) {
        const ui::Rect a = accessory->frame();
        accessory->setFrame(ui::Rect(a.origin.x, 12, a.width(), a.height()));
    }
}

// ---- the list ----------------------------------------------------------------------------------------------------

void STWContactAutocompleteViewController::load()
{
    STWVariableHeightTableViewController::load();
    m_contacts = STWContact::recentPeople();
    m_hasSearched = false;
    // Each identifier that cellIdentifierForRowAtIndexPath can return is registered here; a new
    // row kind has to be added in both places.
    registerClass<STWFriendCell>(kFriendCell);
    registerClass<STWContactCell>(kContactCell);
    registerClass<STWContactSourceCell>(kSourceCell);
}

void STWContactAutocompleteViewController::viewDidLoad()
{
    STWVariableHeightTableViewController::viewDidLoad();
    setTopToolbarHidden(true, false);
    setBottomToolbarHidden(true, false);
    tableView()->setContentInset(ui::EdgeInsets());
    // Added after the table is in place. The mask lets the strip follow the view's width while its
    // height and its place at the top stay fixed.
    m_shadow = std::make_shared<ui::GradientView>(ui::Rect(0, 0, view()->bounds().width(), 6));
    m_shadow->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_shadow->setColors({ui::Color::rgba(0, 0, 0, 0.145), ui::Color::rgba(0, 0, 0, 0)});
    view()->addSubview(m_shadow);
    const ui::Color separator = isDarkTextStyle() ? ui::Color::black() : ui::Color::whiteColor();
    m_hairline = mgn::strokeViewWithColor(separator, 0, *view());
    // Runs once the hairline exists, so that it is coloured too. The visibility is settled last
    // and from then on follows the data.
    updateStyle();
    updateViewVisibility();
}

// The table and the hairline are checked before use, so a style change that comes before
// viewDidLoad has created the hairline does no harm.
void STWContactAutocompleteViewController::updateStyle()
{
    STWVariableHeightTableViewController::updateStyle();
    const bool dark = isDarkTextStyle();
    const ui::Color background = dark ? ui::Color::black() : ui::Color::whiteColor();
    if (const auto table = tableView()) {
        table->setBackgroundColor(background);
        if (const auto back = table->backgroundView())
            back->setBackgroundColor(background);
        table->setSeparatorColor(dark ? ui::Color::black() : ui::Color::whiteColor());
    }
    if (m_hairline)
        m_hairline->setBackgroundColor(dark ? ui::Color::black() : ui::Color::whiteColor());
}

// Can be called before the view is loaded: the list is then only stored, and the table reads it
// through numberOfRowsInSection later.
void STWContactAutocompleteViewController::setContacts(const QList<STWPersonPtr>& contacts)
{
    m_contacts = contacts;
    if (isViewLoaded())
        reloadData();
    updateViewVisibility();
}

// From now on the source row alone is enough to keep the view visible. The flag stays set until
// load runs again.
void STWContactAutocompleteViewController::didSearch()
{
    m_hasSearched = true;
    updateViewVisibility();
}

void STWContactAutocompleteViewController::updateViewVisibility()
{
    if (!isViewLoaded())
        return;
    // With people listed the view is shown. With none it needs both a finished search and a source
    // row: an empty list before the first search stays hidden, while the same list after a search
    // shows if address-book access can still be asked for.
    view()->setHidden(m_contacts.isEmpty() && !(m_hasSearched && sourceRowCount() > 0));
}

void STWContactAutocompleteViewController::removeContact(const STWPersonPtr& person)
{
    if (!person)
        return;
    qsizetype index = -1;
    // Stops at the first match, so one call removes at most one row even if an equal person is
    // listed twice.
    for (qsizetype i = 0; i < m_contacts.size() && index < 0; ++i)
        if (m_contacts[i] == person || m_contacts[i]->isEqual(*person))
            index = i;
    if (index < 0)
        return;
    const auto table = isViewLoaded() ? tableView() : nullptr;
    // The person leaves m_contacts between beginUpdates and endUpdates, together with the matching
    // row deletion. The table's row count and the list must agree when the update closes.
    if (table)
        table->beginUpdates();
    m_contacts.removeAt(index);
    if (table) {
        table->deleteRowsAtIndexPaths({ui::IndexPath(0, int(index))}, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    }
    updateViewVisibility();
}

// Returns null for the source section and for rows outside the list, so callers have to allow for
// null.
STWPersonPtr STWContactAutocompleteViewController::contactAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= m_contacts.size())
        return nullptr;
    return m_contacts[indexPath.row];
}

// The system permission alone is not enough; the stored import flag has to be set as well.
bool STWContactAutocompleteViewController::hasAuthorizedAddressBook()
{
    return STWContact::isAddressBookUseAuthorized()
        && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("addressBookImported"));
}

bool STWContactAutocompleteViewController::canAuthorizeAddressBook()
{
    return STWContact::canPromptForAddressBookUse();
}

bool STWContactAutocompleteViewController::shouldShowAddAddressBookRow()
{
    return !hasAuthorizedAddressBook() && canAuthorizeAddressBook();
}

int STWContactAutocompleteViewController::sourceRowCount() const
{
    return (shouldShowAddAddressBookRow() ? 1 : 0) + (shouldShowAddGmailRow() ? 1 : 0);
}

int STWContactAutocompleteViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    return section == 0 ? int(m_contacts.size()) : sourceRowCount();
}

QString STWContactAutocompleteViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    if (indexPath.section == 1)
        return kSourceCell;
    return isServerFriend(contactAtIndexPath(indexPath)) ? kFriendCell : kContactCell;
}

void STWContactAutocompleteViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    // A source row's number depends on which sources are offered. Row 0 is the address book only
    // while that row is due; otherwise row 0 would already be source 1.
    if (indexPath.section == 1) {
        if (auto* source = dynamic_cast<STWContactSourceCell*>(&cell))
            source->setSource(indexPath.row == 0 && shouldShowAddAddressBookRow() ? 0 : 1);
        return;
    }
    // The cast also accepts STWFriendCell, and the virtual setContact then runs its version.
    if (auto* person = dynamic_cast<STWContactCell*>(&cell))
        person->setContact(contactAtIndexPath(indexPath));
}

// An empty view together with the 0.01 height leaves no visible gap between the two sections.
ui::ViewPtr STWContactAutocompleteViewController::viewForHeaderInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>();
}

ui::ViewPtr STWContactAutocompleteViewController::viewForFooterInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>();
}

void STWContactAutocompleteViewController::willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell,
                                                           const ui::IndexPath& indexPath)
{
    STWVariableHeightTableViewController::willDisplayCell(tableView, cell, indexPath);
    // Row 0 here begins its section but continues the list of people above, so its background is
    // marked as not first. This follows the base call so that it has the last word.
    if (indexPath.section == 1 && indexPath.row == 0)
        if (auto* row = dynamic_cast<STWTableViewCell*>(cell))
            if (const auto background = row->cellBackgroundView())
                background->setFirst(false);
}

void STWContactAutocompleteViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        const STWPersonPtr person = contactAtIndexPath(indexPath);
        if (person)
            NotificationCenter::defaultCenter().post(STWContactAutocompletedNotification, this,
                                                     {{QStringLiteral("contact"), QVariant::fromValue(person)}});
        return;
    }
    if (indexPath.section == 1 && indexPath.row == 0 && shouldShowAddAddressBookRow()) {
        // The answer may come after the list is gone, so the handler holds it weakly.
        std::weak_ptr<STWContactAutocompleteViewController> weak = sharedAs<STWContactAutocompleteViewController>();
        STWContact::requestAddressBookAuthorizationWithHandler([weak](bool granted) {
            const auto self = weak.lock();
            if (!self)
                return;
            // Only a grant makes the search load its people again. The table is refreshed after a
            // refusal too, because whether the source row is due is worked out anew and the view
            // may have to hide.
            if (granted)
                if (const auto search = self->contactSearch())
                    search->reloadContacts();
            self->reloadData();
            self->updateViewVisibility();
        });
    }
}
