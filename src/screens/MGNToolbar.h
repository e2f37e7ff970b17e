#pragma once
// The toolbar of every screen: a view that draws its own background for one of nine styles, holds a
// see-through platform toolbar that lays out the items, and shows an optional centred title, a shadow of one
// of two kinds and an optional four-colour band along its top edge. Configured from toolbar descriptions.
// Main thread only.
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNRainbowBar.h"
#include "screens/MGNToolbarView.h"

#include <QVariantMap>

class MGNToolbar : public ui::View {
public:
    // Make with `create` (the toolbar needs its shared pointer for its subviews' parent links).
    static std::shared_ptr<MGNToolbar> create(const ui::Rect& frame);
    // A 320 x 44 toolbar configured by a toolbar description.
    static std::shared_ptr<MGNToolbar> toolbarFromDictionary(const QVariantMap& description);
    ~MGNToolbar() override;

    // Applies "style", "shadowStyle", "items", "title" and "rainbowBar", in that order, when present.
    void updateWithDictionary(const QVariantMap& description);

    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    std::vector<ui::BarButtonItemPtr> items() const { return m_toolbar->items(); }
    void setItems(const std::vector<ui::BarButtonItemPtr>& items, bool animated = false);
    void setJSONItems(const QVariantList& descriptions, bool animated = false);
    MGNBarButtonItemPtr itemByName(const QString& name) const;
    std::shared_ptr<MGNButton> buttonByName(const QString& name) const;

    MGNToolbarController* controller() const { return m_controller; }
    void addControllerAsButtonTarget(MGNToolbarController* controller);
    void addControllerAsButtonTarget(MGNToolbarController* controller, const ui::BarButtonItemPtr& item);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    std::shared_ptr<ui::Label> titleLabel() const { return m_titleLabel; }
    void updateTitleColors();

    int style() const { return m_style; }
    void setStyle(int style, bool animated = false);
    int shadowStyle() const { return m_shadowStyle; }
    void setShadowStyle(int style, bool forced = false);
    bool shadowStyleIsLocked() const { return m_shadowStyleIsLocked; }
    void updateShadowFrame();
    bool hasRainbowBar() const { return m_hasRainbowBar; }
    void setHasRainbowBar(bool on);
    bool isOnTop() const { return m_isOnTop; }
    void setIsOnTop(bool top);
    void removeRender();

    std::shared_ptr<MGNToolbarView> toolbar() const { return m_toolbar; }
    std::shared_ptr<MGNRainbowBar> rainbowBar() const { return m_rainbowBar; }
    std::shared_ptr<ui::ImageView> flatShadow() const { return m_flatShadow; }
    std::shared_ptr<ui::ImageView> oldBarToAnimateAway() const { return m_oldBar; }

    // The background for the inner toolbar (the style table).
    void drawToolbarRect(ui::GraphicsContext& context, const ui::Rect& rect);

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("MGNToolbar"); }

    // The shadow style a toolbar style brings: the flat image for 1, 2, 3 and 7, the soft shadow otherwise.
    static int derivedShadowStyle(int style);
    // The dark styles (2, 5 and 7): grey titles without a light shadow.
    static bool isDarkStyle(int style) { return style == 2 || style == 5 || style == 7; }
    // The dark styles whose bordered and back buttons take the dark button images (2 and 7).
    static bool hasDarkButtons(int style) { return style == 2 || style == 7; }

protected:
    explicit MGNToolbar(const ui::Rect& frame);
    void setUp();

private:
    QString m_name;
    std::map<QString, MGNBarButtonItemPtr> m_itemsByName;
    QString m_title;
    std::shared_ptr<ui::Label> m_titleLabel;
    bool m_isOnTop = true, m_shadowStyleIsLocked = false, m_hasRainbowBar = false;
    int m_style = 0, m_shadowStyle = 0;
    std::shared_ptr<MGNToolbarView> m_toolbar;
    std::shared_ptr<MGNRainbowBar> m_rainbowBar;
    std::shared_ptr<ui::ImageView> m_oldBar, m_flatShadow;
    MGNToolbarController* m_controller = nullptr;
};

using MGNToolbarPtr = std::shared_ptr<MGNToolbar>;
