#include "sharing/ui/STWShareServicesViewController.h"

#include "data/extras/ThemeHelpers.h"
#include "data/services/RLY.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"
#include "screens/STWStyles.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"

namespace {

const char* const kServicesSectionTitles[] = {"Popular", "Actions", "Services", "Apps"};
const QString kSendToFriendClass = QStringLiteral("RLYSendToFriend");

QString servicesRowClass(const QVariantMap& row)
{
    return row.value(QStringLiteral("className")).toString();
}

} // namespace

// ---- the menu ----

bool STWShareServicesMenuController::showSendToFriendAtTop() const
{
    auto page = m_viewController.lock();
    return page && page->showSendToFriendAtTop();
}

QVariantList STWShareServicesMenuController::rowsOfClasses(const QStringList& names) const
{
    QVariantList rows;
    const int type = item() ? item()->shareType() : 0;
    for (const QString& name : names) {
        if (!RLYSharer::isRegistered(name))
            continue;
        auto sharer = RLYSharer::make(name);
        if (!sharer || !sharer->canShare() || !sharer->canShareType(type))
            continue;
        rows.append(QVariantMap{{QStringLiteral("className"), name}, {QStringLiteral("name"), sharer->sharerTitle()}});
    }
    return rows;
}

QVariantList STWShareServicesMenuController::recentSharersSection() const
{
    return rowsOfClasses(RLY::favoriteSharersForType(RLYItem::ShareTypeURL));
}

QVariantList STWShareServicesMenuController::sendToFriendSection() const
{
    return rowsOfClasses({kSendToFriendClass});
}

void STWShareServicesMenuController::rebuildTableDataAnimated(bool)
{
    // The rows' places shift by the sections in front: the table is loaded again rather than animated.
    RLYCustomShareMenu::rebuildTableDataAnimated(false);
    QList<QVariantList>& data = tableDataForChange();
    data.prepend(recentSharersSection());
    if (showSendToFriendAtTop())
        data.prepend(sendToFriendSection());
    if (auto table = tableView(); table && isViewLoaded())
        table->reloadData();
}

std::optional<QString> STWShareServicesMenuController::titleForHeaderInSection(ui::TableView* tableView, int section)
{
    const int lead = leadingSections();
    if (section < lead)
        return section == lead - 1 ? std::optional<QString>(localizedString(QStringLiteral("Recents"))) : std::nullopt;
    const int base = section - lead;
    if (base < 0 || base >= 4 || numberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    return localizedString(QString::fromLatin1(kServicesSectionTitles[base]));
}

std::optional<double> STWShareServicesMenuController::heightForHeaderInSection(ui::TableView* tableView, int section)
{
    // The send-to-friend row stands a little below the toolbar, without a title.
    if (showSendToFriendAtTop() && section == 0)
        return 10.0;
    return RLYCustomShareMenu::heightForHeaderInSection(tableView, section);
}

void STWShareServicesMenuController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    if (isEditingSharers()) {
        RLYCustomShareMenu::didSelectRowAtIndexPath(tableView, indexPath);
        return;
    }
    if (tableView)
        tableView->deselectRowAtIndexPath(indexPath, true);
    auto page = m_viewController.lock();
    const QString className = servicesRowClass(rowDataAtIndexPath(indexPath));
    if (!page || className.isEmpty())
        return;
    if (showSendToFriendAtTop() && indexPath.section == 0)
        page->openSendToFriend();
    else
        page->startShare(className);
}

// ---- the page ----

STWShareServicesViewController::STWShareServicesViewController() : m_item(std::make_shared<RLYItem>()) {}

STWShareServicesViewController::~STWShareServicesViewController()
{
    stopObservingStyleChanges(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void STWShareServicesViewController::load()
{
    STWScrollViewController::load();
    setTitle(QStringLiteral("Services"));
    std::weak_ptr<STWShareServicesViewController> weak = sharedAs<STWShareServicesViewController>();
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kRLYSendDidFinishNotification), nullptr, [weak](const Notification& note) {
            auto self = weak.lock();
            if (!self || !self->m_startedShares.contains(note.object))
                return;
            self->m_startedShares.remove(note.object);
            dispatchMain([weak] {
                if (auto page = weak.lock())
                    page->close();
            });
        });
    for (const char* name : {kRLYSendDidFailWithErrorNotification, kRLYSendDidCancelNotification}) {
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(name), nullptr,
                                                        [weak](const Notification& note) {
                                                            if (auto self = weak.lock())
                                                                self->m_startedShares.remove(note.object);
                                                        });
    }
}

void STWShareServicesViewController::loadScrollView()
{
    auto view = this->view();
    m_shareMenu = MGNViewController::make<STWShareServicesMenuController>(ui::TableViewStyle::Grouped);
    m_shareMenu->setViewController(sharedAs<STWShareServicesViewController>());
    addChildViewController(m_shareMenu);
    // The page's own container holds the menu's whole view: the page places it below its toolbar, while the
    // menu keeps its table at the top of its own view (its toolbar hidden).
    auto container = std::make_shared<ui::View>(view->bounds());
    container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(container);
    auto menuView = m_shareMenu->view();
    menuView->setFrame(container->bounds());
    menuView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    container->addSubview(menuView);
    // The menu's table keeps the menu's own themed background and separators (white 0.91 and 0.73 in the
    // light theme).
    auto table = m_shareMenu->tableView();
    setScrollView(table);
    setScrollViewContainer(container);
    m_shareMenu->setItem(m_item);
}

void STWShareServicesViewController::loadToolbars()
{
    STWScrollViewController::loadToolbars();
    if (auto toolbar = topToolbar()) {
        toolbar->setHasRainbowBar(true);
        toolbar->setJSONItems({QVariantMap{{QStringLiteral("name"), QStringLiteral("close")},
                                           {QStringLiteral("type"), QStringLiteral("title")},
                                           {QStringLiteral("title"), QStringLiteral("Close")},
                                           {QStringLiteral("accessibilityLabel"), QStringLiteral("Close")}},
                               QVariantMap{{QStringLiteral("type"), QStringLiteral("spacer")}}},
                              false);
        toolbar->setTitle(QStringLiteral("Services"));
    }
    if (auto table = scrollView()) {
        ui::EdgeInsets insets = table->contentInset();
        insets.bottom += kTabBarBand;
        table->setContentInset(insets);
        table->setScrollIndicatorInsets(insets);
    }
}

void STWShareServicesViewController::viewDidLoad()
{
    STWScrollViewController::viewDidLoad();
    updateStyle();
    std::weak_ptr<STWShareServicesViewController> weak = sharedAs<STWShareServicesViewController>();
    observeStyleChanges(this, [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
}

void STWShareServicesViewController::updateStyle()
{
    if (auto toolbar = topToolbar()) {
        toolbar->setStyle(isDarkTextStyle() ? 7 : 0);
        toolbar->setShadowStyle(1);
    }
}

void STWShareServicesViewController::viewWillAppear(bool animated)
{
    STWScrollViewController::viewWillAppear(animated);
    setTopToolbarHidden(false, false);
}

void STWShareServicesViewController::viewDidDisappear(bool animated)
{
    STWScrollViewController::viewDidDisappear(animated);
    // Gone while none of its shares is under way: the helper's root is the former one again.
    if (m_startedShares.isEmpty())
        giveRootBack();
}

void STWShareServicesViewController::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    if (item.name() == QLatin1String("close"))
        close();
    else
        STWScrollViewController::toolbarButtonTapped(item, value);
}

void STWShareServicesViewController::setItem(const std::shared_ptr<RLYItem>& item)
{
    m_item = item ? item : std::make_shared<RLYItem>();
    if (m_shareMenu)
        m_shareMenu->setItem(m_item);
}

void STWShareServicesViewController::giveRootBack()
{
    if (!m_isRoot)
        return;
    m_isRoot = false;
    if (RLYHelper::currentHelper().rootViewController().get() == this)
        RLYHelper::setRootViewController(m_formerRoot.lock());
}

void STWShareServicesViewController::startShare(const QString& className)
{
    if (!m_isRoot) {
        m_formerRoot = RLYHelper::currentHelper().rootViewController();
        m_isRoot = true;
    }
    RLYHelper::setRootViewController(sharedAs<STWShareServicesViewController>());
    if (auto sharer = RLYSharer::shareItem(className, m_item))
        m_startedShares.insert(static_cast<const RLYSharer*>(sharer.get()));
    else
        qCWarning(lcSharing) << "services page: no sharer could be made for" << className;
}

void STWShareServicesViewController::openSendToFriend()
{
    if (m_sendToFriendOpener)
        m_sendToFriendOpener();
}

void STWShareServicesViewController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    giveRootBack();
    // The page of a sheet closes the sheet: the controller that presented the whole presentation dismisses it.
    ui::ViewController* presented = this;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    if (ui::ViewController* presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}
