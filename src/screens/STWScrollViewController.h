#pragma once
// The base of every screen whose content is one scroll view between two of the system's toolbars: a top
// toolbar "primary" and a bottom toolbar "secondary". It lays them out, reads the device's toolbar
// configuration (JSON files with inheritance in the web-app folder, "config/toolbars/<name>.json"), slides
// either toolbar in or out moving the content out of the way, keeps a scroll view that is scrolled to its end at
// its end when the keyboard moves, calls "native" toolbar items' operations by name ("action_<selector>"), and
// makes a pull-to-refresh header on phones and answers its questions.
//
// The screen is a scroll-view delegate (a virtual base, so a table screen's table delegate is the same one):
// it passes the scroll view's scrolling and releases on to its pull-to-refresh header. A subclass whose scroll
// view has another delegate passes them on itself (scrollViewDidScroll, scrollViewDidEndDragging).
//
// Configuration files: {"inherits": "<name>" (optional), "toolbars": {"<description name>": {...}}}; the
// file's own descriptions win over the inherited ones. A name that inherits itself (directly or through others)
// ends inheritance at the repeat with a log line; a missing or unreadable file gives no descriptions and a log
// line, never a failure (the name may come from a file).
//
// Toolbar visibility is a logical state, set at once when asked: asking for the state a toolbar already has
// changes nothing, and the container's frame and the bottom inset are computed from the state, never from the
// frame as it reads, so repeated requests (pages send them freely) cannot shrink the content. Main thread only.
#include "screens/MGNToolbar.h"
#include "screens/MGNViewController.h"
#include "screens/PullToRefreshView.h"

#include "platform/ui/ScrollView.h"

#include <QByteArray>
#include <QSet>
#include <QVariantMap>

#include <functional>

class STWScrollViewController : public MGNViewController,
                                public MGNToolbarController,
                                public PullToRefreshViewDelegate,
                                public virtual ui::ScrollViewDelegate {
public:
    // Builds the view: loadScrollView, loadToolbars, the top toolbar shown and the bottom one hidden.
    void loadView() override;
    // Must create the container and the scroll view, put the container into the view and set both.
    virtual void loadScrollView() {}
    // Makes the two toolbars (once) and reads the device's configuration; overrides call the base.
    virtual void loadToolbars();
    virtual void listWasRefreshed() {}
    virtual double topToolbarAnimationDuration() const { return 0.3; }
    virtual double bottomToolbarAnimationDuration() const { return 0.3; }

    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void addActiveViewNotifications() override;
    void removeActiveViewNotifications() override;
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;

    // Toolbar items: a "native" item runs this screen's operation "action_<selector>" with the item's
    // description, when the screen has one.
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override;
    void toolbarButtonWasTapped() override {}
    // The top toolbar's colour band came or went: the content starts just below the bar (or the hidden bar
    // stays fully above the view).
    void toolbarDidChangeHeight(MGNToolbar& toolbar) override;

    // Showing and hiding. `completion` runs when the toolbar has reached the state (at once when it already
    // had it); an interrupted animation leaves the toolbar's hidden flag as it was and runs nothing.
    void setTopToolbarHidden(bool hidden, bool animated, std::function<void()> completion = {});
    void setBottomToolbarHidden(bool hidden, bool animated, std::function<void()> completion = {});
    void setToolbar(const MGNToolbarPtr& toolbar, bool onTop, bool hidden, bool animated,
                    std::function<void()> completion = {});
    bool isTopToolbarHidden() const { return m_topHidden; }
    bool isBottomToolbarHidden() const { return m_bottomHidden; }
    // The container's frame for the current state: below the top toolbar when it shows.
    ui::Rect containerFrameForState() const;

    // The bottom toolbar for "secondary", the top one for any other name.
    MGNToolbarPtr toolbarNamed(const QString& name) const;
    // A description of the loaded configuration; empty when there is none.
    QVariantMap toolbarSettingsNamed(const QString& name) const;
    // The resolved descriptions of a configuration (cached per screen); empty when it has none.
    QVariantMap toolbarsConfigNamed(const QString& name);
    // The bytes of a configuration file; empty when there is none.
    virtual QByteArray toolbarDataNamed(const QString& name);
    // The named item of the named toolbar takes the value.
    void changeValue(const QString& value, const QString& toolbarName, const QString& buttonName);
    // "toolbars-mobile-tablet-iPad" or "toolbars-mobile-handset-iPhone".
    static QString deviceConfigurationName();

    // Pull-to-refresh. On phones makes the header once, just above the scroll view's content, with this screen
    // as its delegate (and as the scroll view's delegate when it has none); on tablets there is none.
    std::shared_ptr<PullToRefreshView> addPullToRefreshView();
    QString pullToRefreshLabelForScrollState(int state) override;
    std::shared_ptr<ui::ScrollView> scrollViewForPullToRefresh(PullToRefreshView&) override { return m_scrollView; }
    // The user let go past the header: true starts refreshing (the base does not).
    bool pullToRefreshDidBeginRefreshing(PullToRefreshView&) override { return false; }
    void pullToRefreshDidCancelRefreshing(PullToRefreshView&) override {}
    std::shared_ptr<PullToRefreshView> pullToRefreshView() const { return m_pullToRefreshView; }
    void setPullToRefreshView(const std::shared_ptr<PullToRefreshView>& v) { m_pullToRefreshView = v; }
    static constexpr double kPullToRefreshHeight = 60;

    // The scroll view's movements, passed on to the pull-to-refresh header; overrides call the base.
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;

    // Fields.
    MGNToolbarPtr topToolbar() const { return m_topToolbar; }
    void setTopToolbar(const MGNToolbarPtr& t) { m_topToolbar = t; }
    MGNToolbarPtr bottomToolbar() const { return m_bottomToolbar; }
    void setBottomToolbar(const MGNToolbarPtr& t) { m_bottomToolbar = t; }
    ui::ViewPtr scrollViewContainer() const { return m_scrollViewContainer; }
    void setScrollViewContainer(const ui::ViewPtr& v) { m_scrollViewContainer = v; }
    std::shared_ptr<ui::ScrollView> scrollView() const { return m_scrollView; }
    void setScrollView(const std::shared_ptr<ui::ScrollView>& v) { m_scrollView = v; }
    const QVariantMap& toolbarSettingsByName() const { return m_toolbarSettingsByName; }
    const QVariantMap& toolbarsConfigByName() const { return m_toolbarsConfigByName; }
    // How many configuration files this screen has read.
    int configurationReads() const { return m_configurationReads; }

private:
    QVariantMap resolveConfiguration(const QString& name, QStringList& resolving);

    MGNToolbarPtr m_topToolbar, m_bottomToolbar;
    ui::ViewPtr m_scrollViewContainer;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    QVariantMap m_toolbarSettingsByName;
    QVariantMap m_toolbarsConfigByName;
    std::shared_ptr<PullToRefreshView> m_pullToRefreshView;
    bool m_topHidden = true, m_bottomHidden = true;
    int m_configurationReads = 0;
};
