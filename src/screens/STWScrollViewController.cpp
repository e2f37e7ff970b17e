/*
 * Builds a screen around one scroll view and keeps the content's frame and insets in step with two
 * sliding toolbars. loadView() runs the subclass's loadScrollView() first and loadToolbars() after
 * it, then sets the first toolbar states through setToolbar(), the path that later show and hide
 * requests take too. m_topHidden and m_bottomHidden are the shared state: setToolbar() changes
 * them before anything moves, and containerFrameForState() computes the content's place from the
 * first. Toolbar descriptions come from resolveConfiguration(), which reads JSON files recursively
 * along their "inherits" names and caches what it resolves.
 */
#include "screens/STWScrollViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "offline/AppAsset.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

#include <QFile>

namespace {
const QString kListNeedsRefresh = QStringLiteral("listNeedsRefresh");
const QString kItemNeedsRefreshFromAction = QStringLiteral("itemNeedsRefreshFromAction");
}

QString STWScrollViewController::deviceConfigurationName()
{
    return QStringLiteral("toolbars-mobile-%1")
        .arg(ui::Device::current().isTablet() ? QStringLiteral("tablet-iPad") : QStringLiteral("handset-iPhone"));
}

void STWScrollViewController::loadView()
{
    MGNViewController::loadView();
    if (!isViewLoaded()) {
        auto plain = std::make_shared<ui::View>(ui::Rect(ui::Point(), ui::Screen::main().applicationFrame().size));
        plain->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        setView(plain);
    }
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, false);
        nav->setToolbarHidden(true, false);
    }
    // The order matters: the container must exist before the frames below are set, and the
    // toolbars are added to the view after it, so that they come later among its subviews and are
    // not covered by the content.
    loadScrollView();
    loadToolbars();
    if (m_scrollView)
        m_scrollView->setFrame(view()->bounds());
    // With newly made toolbars the top one still counts as hidden here, so the container gets the
    // view's full height; showing the toolbar below then moves it down. In a 480-point view with a
    // 44-point toolbar it goes from 0, 480 high, to 44, 436 high.
    if (m_scrollViewContainer)
        m_scrollViewContainer->setFrame(containerFrameForState());
    setTopToolbarHidden(false, false);
    setBottomToolbarHidden(true, false);
}

void STWScrollViewController::loadToolbars()
{
    // Both present means they were made earlier, and the configuration is not read again; if
    // either is missing, both are made anew.
    if (m_topToolbar && m_bottomToolbar)
        return;
    m_toolbarSettingsByName = toolbarsConfigNamed(deviceConfigurationName());
    ui::ViewPtr v = view();
    const ui::Rect b = v->bounds();

    m_topToolbar = MGNToolbar::create(ui::Rect(0, -44, b.width(), 44));
    m_topToolbar->setName(QStringLiteral("primary"));
    m_topToolbar->setIsOnTop(true);
    m_topToolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_topToolbar->addControllerAsButtonTarget(this);
    m_topToolbar->setHidden(true);
    v->addSubview(m_topToolbar);

    m_bottomToolbar = MGNToolbar::create(ui::Rect(0, b.height(), b.width(), 44));
    m_bottomToolbar->setName(QStringLiteral("secondary"));
    m_bottomToolbar->setIsOnTop(false);
    m_bottomToolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_bottomToolbar->addControllerAsButtonTarget(this);
    m_bottomToolbar->setHidden(true);
    v->addSubview(m_bottomToolbar);

    // Both start hidden: the state matches the frames just set.
    m_topHidden = true;
    m_bottomHidden = true;
}

void STWScrollViewController::viewWillAppear(bool animated)
{
    MGNViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, false);
        nav->setToolbarHidden(true, false);
    }
    if (m_pullToRefreshView)
        m_pullToRefreshView->updateIconAnimation();
}

void STWScrollViewController::viewDidUnload()
{
    MGNViewController::viewDidUnload();
    if (m_pullToRefreshView)
        m_pullToRefreshView->removeFromSuperview();
    m_pullToRefreshView = nullptr;
    // loadToolbars() returns early while both toolbars exist, so these must be cleared or a
    // reloaded view would get none. The hidden flags go back to the state in which new toolbars
    // start.
    m_topToolbar = nullptr;
    m_bottomToolbar = nullptr;
    m_topHidden = m_bottomHidden = true;
}

void STWScrollViewController::addActiveViewNotifications()
{
    MGNViewController::addActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    // Removing first keeps repeated calls from registering twice, which would run
    // listWasRefreshed() twice per notification. Removal goes by name, so whatever else is
    // observed under this key stays.
    center.removeObserver(this, kListNeedsRefresh);
    center.removeObserver(this, kItemNeedsRefreshFromAction);
    auto refresh = [this](const Notification&) { listWasRefreshed(); };
    center.addObserver(this, kListNeedsRefresh, nullptr, refresh);
    center.addObserver(this, kItemNeedsRefreshFromAction, nullptr, refresh);
}

void STWScrollViewController::removeActiveViewNotifications()
{
    MGNViewController::removeActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kListNeedsRefresh);
    center.removeObserver(this, kItemNeedsRefreshFromAction);
}

// --- toolbars shown and hidden ------------------------------------------------------------------------

ui::Rect STWScrollViewController::containerFrameForState() const
{
    const ui::Rect b = isViewLoaded() ? const_cast<STWScrollViewController*>(this)->view()->bounds() : ui::Rect();
    const double top = (!m_topHidden && m_topToolbar) ? m_topToolbar->frame().height() : 0;
    // The container keeps its own x and width, so a subclass may place it sideways; only the
    // vertical extent follows the toolbar.
    const double x = m_scrollViewContainer ? m_scrollViewContainer->frame().origin.x : 0;
    const double width = m_scrollViewContainer ? m_scrollViewContainer->frame().width() : b.width();
    // The clamp matters when the view is shorter than the toolbar: 30 points less 44 would give
    // -14, and 0 is used. The bottom toolbar is not subtracted, because setToolbar() makes room
    // for it with a content inset.
    return ui::Rect(x, top, width, std::max(0.0, b.height() - top));
}

void STWScrollViewController::setTopToolbarHidden(bool hidden, bool animated, std::function<void()> completion)
{
    setToolbar(m_topToolbar, true, hidden, animated, std::move(completion));
}

void STWScrollViewController::setBottomToolbarHidden(bool hidden, bool animated, std::function<void()> completion)
{
    setToolbar(m_bottomToolbar, false, hidden, animated, std::move(completion));
}

void STWScrollViewController::setToolbar(const MGNToolbarPtr& toolbar, bool onTop, bool hidden, bool animated,
                                         std::function<void()> completion)
{
    // Without a toolbar, as before loading or after unloading, nothing changes and `completion` is
    // not run.
    if (!toolbar)
        return;
    bool& state = onTop ? m_topHidden : m_bottomHidden;
    // Both must agree. During an animated slide out the state already says hidden while the
    // toolbar's own flag does not, so a second request to hide goes through instead of reporting
    // completion too soon.
    if (state == hidden && toolbar->isHidden() == hidden) {
        if (completion)
            completion();
        return;
    }
    // Set before `changes` runs, because containerFrameForState() reads it there. A toolbar about
    // to slide in is unhidden now, or its movement could not be seen.
    state = hidden;
    if (!hidden)
        toolbar->setHidden(false);

    const double h = toolbar->frame().height();
    const double viewHeight = view()->bounds().height();
    std::weak_ptr<ui::Responder> weak = shared_from_this();
    auto changes = [this, toolbar, onTop, hidden, h, viewHeight] {
        ui::Rect f = toolbar->frame();
        if (onTop) {
            if (m_scrollViewContainer) {
                m_scrollViewContainer->setTransform(ui::AffineTransform::identity());
                m_scrollViewContainer->setFrame(containerFrameForState());
            }
            f.origin.y = hidden ? -h : 0;
        } else {
            // The bottom toolbar lies over the content and the container's frame stays as it is;
            // an inset of the toolbar's height lets the last rows scroll clear of it. The top
            // inset is read and written back unchanged.
            if (m_scrollView) {
                ui::EdgeInsets inset = m_scrollView->contentInset();
                inset.bottom = hidden ? 0 : h;
                inset.left = inset.right = 0;
                m_scrollView->setContentInset(inset);
                m_scrollView->setScrollIndicatorInsets(inset);
            }
            f.origin.y = hidden ? viewHeight : viewHeight - h;
        }
        toolbar->setFrame(f);
    };
    // A toolbar being hidden gets its flag here, after the movement, so that it stays visible
    // while it slides out.
    auto finish = [weak, toolbar, onTop, hidden, completion = std::move(completion)](bool finished) {
        auto self = std::dynamic_pointer_cast<STWScrollViewController>(weak.lock());
        if (!finished || !self)
            return;
        // A later request may have changed the state while this one ran: the flag follows the state.
        const bool state = onTop ? self->m_topHidden : self->m_bottomHidden;
        if (state != hidden)
            return;
        toolbar->setHidden(hidden);
        if (completion)
            completion();
    };
    if (animated) {
        ui::View::animate(onTop ? topToolbarAnimationDuration() : bottomToolbarAnimationDuration(), changes, finish);
    } else {
        ui::View::performWithoutAnimation(changes);
        finish(true);
    }
}

void STWScrollViewController::toolbarDidChangeHeight(MGNToolbar& toolbar)
{
    if (&toolbar != m_topToolbar.get())
        return;
    ui::View::performWithoutAnimation([this] {
        // A hidden bar that grows from 44 to 60 points must move from -44 to -60, or its lower 16
        // points would reach into the view.
        if (m_topHidden) {
            const ui::Rect f = m_topToolbar->frame();
            m_topToolbar->setFrame(ui::Rect(f.minX(), -f.height(), f.width(), f.height()));
        }
        if (m_scrollViewContainer) {
            m_scrollViewContainer->setTransform(ui::AffineTransform::identity());
            m_scrollViewContainer->setFrame(containerFrameForState());
        }
    });
}

// --- keyboard -----------------------------------------------------------------------------------------

void STWScrollViewController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification)
{
    (void)notification;
    if (m_scrollView) {
        const double frameHeight = m_scrollView->frame().height();
        const double offset = m_scrollView->contentOffset().y;
        const double content = m_scrollView->contentSize().height;
        // Frame 400, offset 600 and content 1000 count as scrolled to the end; half a point of
        // slack absorbs rounding. If 184 points stay uncovered, the offset becomes 816. This has
        // to come before the view is resized, since the test needs the old frame height.
        if (std::abs(frameHeight + offset - content) < 0.5)
            m_scrollView->setContentOffset(ui::Point(m_scrollView->contentOffset().x, content - nonOverlapped.height()),
                                           true);
    }
    ui::ViewPtr v = view();
    ui::Rect f = v->frame();
    f.size = ui::Size(f.width(), nonOverlapped.height());
    v->setFrame(f);
}

// --- toolbar items ------------------------------------------------------------------------------------

void STWScrollViewController::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    (void)value;
    const QVariantMap& settings = item.creationSettings();
    if (settings.value(QStringLiteral("delegate")).toString() != QLatin1String("native"))
        return;
    // A selector of "share" becomes "action_share", called with the item's whole description; a
    // name the screen does not answer to is passed over.
    const QString name = QStringLiteral("action_") + settings.value(QStringLiteral("selector")).toString();
    if (respondsToAction(name))
        performAction(name, settings);
}

MGNToolbarPtr STWScrollViewController::toolbarNamed(const QString& name) const
{
    return name == QLatin1String("secondary") ? m_bottomToolbar : m_topToolbar;
}

QVariantMap STWScrollViewController::toolbarSettingsNamed(const QString& name) const
{
    return m_toolbarSettingsByName.value(name).toMap();
}

void STWScrollViewController::changeValue(const QString& value, const QString& toolbarName, const QString& buttonName)
{
    if (auto toolbar = toolbarNamed(toolbarName))
        if (auto item = toolbar->itemByName(buttonName))
            item->changeValue(value);
}

// --- pull to refresh ----------------------------------------------------------------------------------

std::shared_ptr<PullToRefreshView> STWScrollViewController::addPullToRefreshView()
{
    if (ui::Device::current().isTablet())
        return nullptr;
    if (m_pullToRefreshView)
        return m_pullToRefreshView;
    if (!m_scrollView)
        return nullptr;
    // The header runs from -60 to 0 in content coordinates: out of sight at rest and pulled into
    // view by dragging down.
    m_pullToRefreshView = std::make_shared<PullToRefreshView>(
        ui::Rect(0, -kPullToRefreshHeight, view()->bounds().width(), kPullToRefreshHeight));
    m_pullToRefreshView->setDelegate(sharedAs<PullToRefreshViewDelegate>());
    // The header follows the scroll view through its delegate; a table's delegate is already this screen.
    if (!m_scrollView->delegate())
        m_scrollView->setDelegate(sharedAs<ui::ScrollViewDelegate>());
    m_scrollView->addSubview(m_pullToRefreshView);
    return m_pullToRefreshView;
}

void STWScrollViewController::scrollViewDidScroll(ui::ScrollView* scrollView)
{
    if (m_pullToRefreshView && scrollView)
        m_pullToRefreshView->scrollViewDidScroll(*scrollView);
}

void STWScrollViewController::scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate)
{
    (void)willDecelerate;
    if (m_pullToRefreshView && scrollView)
        m_pullToRefreshView->scrollViewDidEndDragging(*scrollView);
}

QString STWScrollViewController::pullToRefreshLabelForScrollState(int state)
{
    switch (state) {
    case 2: return QStringLiteral("Refreshing...");
    case 1: return QStringLiteral("Release to Refresh");
    default: return QStringLiteral("Pull down to Refresh");
    }
}

// --- configuration ------------------------------------------------------------------------------------

QByteArray STWScrollViewController::toolbarDataNamed(const QString& name)
{
    const QString path = AppAsset::localPathForLiteral(QStringLiteral("config/toolbars/%1.json").arg(name));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ++m_configurationReads;
    return file.readAll();
}

QVariantMap STWScrollViewController::toolbarsConfigNamed(const QString& name)
{
    QStringList resolving;
    return resolveConfiguration(name, resolving);
}

QVariantMap STWScrollViewController::resolveConfiguration(const QString& name, QStringList& resolving)
{
    if (m_toolbarsConfigByName.contains(name))
        return m_toolbarsConfigByName.value(name).toMap();
    // With A inheriting B and B inheriting A, the inner call for A ends here with nothing: B keeps
    // its own descriptions, and A lays its own over those.
    if (resolving.contains(name)) {
        qCWarning(lcUi).noquote() << "Toolbar configuration" << name << "inherits itself (" +
                                         (resolving + QStringList{name}).join(QStringLiteral(" -> ")) +
                                         "); inheritance ends there";
        return {};
    }
    const QByteArray data = toolbarDataNamed(name);
    if (data.isEmpty()) {
        qCWarning(lcUi).noquote() << "No toolbar configuration named" << name << "; its toolbars stay empty";
        return {};
    }
    const JsonParseResult parsed = parseJson(data);
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcUi).noquote() << "Toolbar configuration" << name << "is not a JSON object ("
                                  << (parsed.ok() ? QStringLiteral("another value") : parsed.error)
                                  << "); its toolbars stay empty";
        return {};
    }
    const QVariantMap file = parsed.value.toMap();
    QVariantMap result;
    // The type test tells an empty "toolbars" object, which is a valid result, from an absent or
    // mistyped one; toMap() gives an empty map for all three.
    const bool hasOwn = file.value(QStringLiteral("toolbars")).typeId() == QMetaType::QVariantMap;
    const QVariantMap own = file.value(QStringLiteral("toolbars")).toMap();
    bool resolved = hasOwn;
    const QString inherits = file.value(QStringLiteral("inherits")).toString();
    if (!inherits.isEmpty()) {
        resolving.append(name);
        const QVariantMap inherited = resolveConfiguration(inherits, resolving);
        resolving.removeLast();
        if (!inherited.isEmpty()) {
            result = inherited;
            resolved = true;
        }
    }
    // Own descriptions replace inherited ones whole, by name, with no merging inside: if the
    // parent has "primary" and "secondary" and this file only "primary", the result has this
    // file's "primary" and the parent's "secondary".
    for (auto it = own.begin(); it != own.end(); ++it)
        result.insert(it.key(), it.value());
    // When neither this file nor its parent gave a result, nothing is cached, so the next request
    // reads the file again.
    if (!resolved)
        return {};
    m_toolbarsConfigByName.insert(name, result);
    return result;
}
