#pragma once
// The people offered under the recipients row while it is edited: the recent people until something is
// searched, then the search's matches; a second section offers address-book access ("Search my contacts as I
// type") while that access is undecided, once a search has run. Choosing a person posts
// "STWContactAutocompletedNotification" (object: the list, userInfo "contact": the person as an STWPersonPtr).
// The list hides its view whenever it has nothing to show. A 6-point gradient at its top is the shadow of the
// row above. Main thread only.
#include "friends/STWContactSearch.h"

#include "platform/ui/ImageView.h"
#include "screens/STWTableViewCell.h"
#include "screens/STWVariableHeightTableViewController.h"

#include <memory>

namespace ui { class GradientView; }

extern const QString STWContactAutocompletedNotification;

// A person row: the name (or the address) with the address below, a round picture and an accessory.
class STWContactCell : public STWTableViewCell {
public:
    explicit STWContactCell(const QString& reuseIdentifier);
    void setup() override;
    STWPersonPtr contact() const { return m_contact; }
    virtual void setContact(const STWPersonPtr& contact);
    void updateImage();
    void imageUpdated(const QImage& image);
    ui::Rect frameForAvatarInBounds(const ui::Rect& bounds) const;
    virtual QString accessoryImage() const { return QStringLiteral("autocomplete-email-user"); }
    ui::Color textLabelColor() const override;
    void layoutSubviews() override;
    void setFrame(const ui::Rect& frame) override;
    void prepareForReuse() override;
    QString className() const override { return QStringLiteral("STWContactCell"); }

    // The round picture (the cell's own view, placed by frameForAvatarInBounds).
    std::shared_ptr<ui::ImageView> avatarView() const { return m_avatarView; }

private:
    STWPersonPtr m_contact;
    std::shared_ptr<ui::ImageView> m_avatarView;
};

// A person who uses the service (a friend with a server id).
class STWFriendCell : public STWContactCell {
public:
    using STWContactCell::STWContactCell;
    QString accessoryImage() const override { return QStringLiteral("autocomplete-stowly-user"); }
    void setContact(const STWPersonPtr& contact) override;
    QString className() const override { return QStringLiteral("STWFriendCell"); }
};

// A row that adds a source of people: 0 the address book, 1 an outside mail service.
class STWContactSourceCell : public STWTableViewCell {
public:
    explicit STWContactSourceCell(const QString& reuseIdentifier);
    void setup() override;
    unsigned source() const { return m_source; }
    void setSource(unsigned source);
    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("STWContactSourceCell"); }

private:
    unsigned m_source = 0;
};

class STWContactAutocompleteViewController : public STWVariableHeightTableViewController {
public:
    // Starts with the recent people.
    void load() override;
    void viewDidLoad() override;
    void updateStyle() override;

    QList<STWPersonPtr> contacts() const { return m_contacts; }
    void setContacts(const QList<STWPersonPtr>& contacts);
    std::shared_ptr<STWContactSearch> contactSearch() const { return m_contactSearch.lock(); }
    void setContactSearch(const std::shared_ptr<STWContactSearch>& search) { m_contactSearch = search; }
    bool hasSearched() const { return m_hasSearched; }
    void didSearch();
    void updateViewVisibility();
    // Deletes the person's row (compared by the person's own equality); nothing when not listed.
    void removeContact(const STWPersonPtr& person);
    STWPersonPtr contactAtIndexPath(const ui::IndexPath& indexPath) const;

    static bool hasAuthorizedAddressBook();
    static bool canAuthorizeAddressBook();
    static bool shouldShowAddAddressBookRow();
    static bool shouldShowAddGmailRow() { return false; }
    std::shared_ptr<ui::GradientView> shadowView() const { return m_shadow; }

    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return 0.01; }
    std::optional<double> heightForFooterInSection(ui::TableView*, int) override { return 0.01; }
    ui::ViewPtr viewForHeaderInSection(ui::TableView*, int) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

private:
    int sourceRowCount() const;

    QList<STWPersonPtr> m_contacts;
    std::weak_ptr<STWContactSearch> m_contactSearch;
    bool m_hasSearched = false;
    std::shared_ptr<ui::GradientView> m_shadow;
    ui::ViewPtr m_hairline;
};
