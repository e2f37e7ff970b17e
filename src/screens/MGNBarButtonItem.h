#pragma once
// The items of every toolbar of the program: a bar button item whose custom view is an MGNButton. Items are
// made in code or from item descriptions (dictionaries from the toolbar configuration, the list web app and
// native screens). An item draws its own look: its icon is re-coloured from a mask for the toolbar style it
// sits on, and its backgrounds and title colours follow the toolbar style and its bar style. Rendered icons are
// kept per look, so a redraw or a return to an earlier toolbar style does not render them again. Main thread
// only.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "screens/MGNButton.h"
#include "screens/MGNOptionSelectorView.h"
#include "screens/MGNToolbarController.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

class MGNBarButtonItem;
class MGNToolbar;

// Item type codes ("type" of an item description).
enum MGNItemType {
    MGNItemTitle = 0,
    MGNItemImage = 1,
    MGNItemTitleSelector = 2,
    MGNItemImageSelector = 3,
    MGNItemImageToggle = 4,
    MGNItemBack = 5,
    MGNItemSpacer = 6,
};

class MGNBarButtonItem : public ui::BarButtonItem, public MGNOptionSelectorDelegate {
public:
    using Handler = std::function<void(MGNBarButtonItem& item)>;
    // `action` runs on touch-up-inside; `target` identifies who set it (the toolbar routes only items
    // without a target of their own).
    using Action = std::function<void(MGNBarButtonItem& item)>;

    // Icon items; the main initialiser of icon items takes a toolbar style, the other a bar style.
    static std::shared_ptr<MGNBarButtonItem> withImage(ui::ImagePtr image, int toolbarStyle, const void* target = nullptr,
                                                       const QString& actionName = QString(), Action action = {});
    static std::shared_ptr<MGNBarButtonItem> withImageStyle(ui::ImagePtr image, int barStyle,
                                                            const void* target = nullptr,
                                                            const QString& actionName = QString(), Action action = {});
    // Title items.
    static std::shared_ptr<MGNBarButtonItem> withTitle(const QString& title, int barStyle, int toolbarStyle,
                                                       const void* target = nullptr,
                                                       const QString& actionName = QString(), Action action = {});
    static std::shared_ptr<MGNBarButtonItem> withTitleHandler(const QString& title, int barStyle, Handler handler);
    // A space: fixed of `width` points when width >= 0... (see spacerItem / buttonFromDictionary).
    static std::shared_ptr<MGNBarButtonItem> space(bool fixed, double width);

    static std::shared_ptr<MGNBarButtonItem> spacerItem();
    // An item from an item description; bad values give a plain item, never a failure.
    static std::shared_ptr<MGNBarButtonItem> buttonFromDictionary(const QVariantMap& description);
    // An icon item of a shipped image for a toolbar style, rendered at once.
    static std::shared_ptr<MGNBarButtonItem> buttonFrom(const QString& imageName, int toolbarStyle,
                                                        const void* target, const QString& actionName, Action action);

    ~MGNBarButtonItem() override;

    std::shared_ptr<MGNButton> button() const { return m_button; }

    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    int type() const { return m_type; }
    void setType(int t);
    int actualButtonStyle() const { return m_actualButtonStyle; }
    void setStyle(int barStyle);
    int toolbarStyle() const { return m_toolbarStyle; }
    void setToolbarStyle(int style);
    int selectedStyle() const { return m_selectedStyle; }
    void setSelectedStyle(int s);
    const QVariantMap& creationSettings() const { return m_creationSettings; }
    bool fixedSize() const { return m_fixedSize; }
    void setFixedSize(bool f) { m_fixedSize = f; }
    ui::ImagePtr sourceImage() const { return m_sourceImage; }
    void setSourceImage(ui::ImagePtr image);
    QString customTitle() const { return m_customTitle; }
    void setCustomTitle(const QString& title);
    std::optional<ui::Color> customTitleColor() const { return m_customTitleColor; }
    void setCustomTitleColor(std::optional<ui::Color> c);
    MGNToolbar* toolbar() const { return m_toolbar; }
    void setToolbar(MGNToolbar* t) { m_toolbar = t; }
    int selectedOptionIndex() const { return m_selectedOptionIndex; }
    void setSelectedOptionIndex(int i) { m_selectedOptionIndex = i; }
    void setHandler(Handler h) { m_handler = std::move(h); }

    // Adds the action to the button for touch-up-inside.
    void setTarget(const void* target, const QString& actionName, Action action);
    void tellControllerOfTap(const QString& value = QString());
    void fireHandler();
    void changeValue(const QString& value);
    void toggleSelector();
    void toggleValue();
    // As the option drop-down's delegate: a chosen option changes the value (unless it is "no_selection"),
    // reaches the controller and closes the drop-down; its going deselects the button.
    void selectorDidSelectOption(MGNOptionSelectorView* selector, const QVariantMap& option) override;
    void selectorDidHide(MGNOptionSelectorView* selector) override;
    std::optional<int> selectedItemIndexForSelector(MGNOptionSelectorView*) override { return m_selectedOptionIndex; }

    void setNeedsDisplay();
    // Renders the item for its current look; icons already rendered for that look are reused.
    void updateIconStyles();
    // Forgets the rendered icons (the next render makes them again).
    void invalidateRenderedIcons();
    // The icon mask: the source image, with the drop-down arrow right of it for selector types.
    ui::ImagePtr newImageMask() const;
    void resizeButton();
    double desiredButtonWidth() const;
    double desiredContentWidth() const;

    // How many times icons were rendered (not taken from the cache).
    int iconRenderCount() const { return m_iconRenders; }

protected:
    MGNBarButtonItem();
    explicit MGNBarButtonItem(ui::BarButtonSystemItem space);

private:
    struct IconSet {
        ui::ImagePtr normal, highlighted, disabled, selected;
    };
    void makeButton();
    void initImage(ui::ImagePtr image, int toolbarStyle);
    void initTitle(const QString& title, int barStyle, int toolbarStyle);
    const IconSet* iconsForCurrentLook();
    // The style whose colours the item takes: its toolbar's, except that a see-through bar (8) over the dark
    // theme takes the dark bar's colours, as its icons and titles sit on the dark page.
    int colorStyle() const;
    QVariantList firstSectionOptions() const;

    std::shared_ptr<MGNButton> m_button;
    QString m_name;
    int m_type = MGNItemTitle;
    int m_actualButtonStyle = 0;
    int m_toolbarStyle = 0;
    int m_selectedStyle = 0;
    QVariantMap m_creationSettings;
    // The drop-down this selector item opened, while it shows.
    std::weak_ptr<MGNOptionSelectorView> m_selector;
    bool m_fixedSize = false;
    ui::ImagePtr m_sourceImage;
    QString m_customTitle;
    std::optional<ui::Color> m_customTitleColor;
    Handler m_handler;
    MGNToolbar* m_toolbar = nullptr;
    int m_selectedOptionIndex = 0;
    // Rendered icons by (toolbar style, bar style, selected style, type).
    std::map<std::tuple<int, int, int, int>, IconSet> m_icons;
    std::tuple<int, int, int, int, int, const void*, bool> m_renderedLook{-1, -1, -1, -1, -1, nullptr, false};
    int m_iconRenders = 0;
};

using MGNBarButtonItemPtr = std::shared_ptr<MGNBarButtonItem>;
