#pragma once
// Named colours and fonts of the native screens for the current theme. The theme is the user default
// `textStyle` (dark when it is 1; sepia shows the light look). Whoever changes `textStyle` posts
// MGNAppStyleChangedNotification; every style object then empties its caches and re-reads the theme, and views
// that style themselves re-style one main-loop turn later (`observeStyleChanges`), so that they always see the
// emptied caches whatever order the observers were registered in. Main thread only (the caches are not locked).
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class STWGradient;

extern const QString MGNAppStyleChangedNotification;

class STWStyles {
public:
    STWStyles();
    virtual ~STWStyles();
    STWStyles(const STWStyles&) = delete;
    STWStyles& operator=(const STWStyles&) = delete;

    // The shared instance of a style class (made on first use, one per class).
    template <typename T = STWStyles>
    static std::shared_ptr<T> sharedStyles()
    {
        auto& slot = sharedInstances()[T::styleClassName()];
        if (!slot)
            slot = std::shared_ptr<STWStyles>(new T());
        return std::static_pointer_cast<T>(slot);
    }
    static QString styleClassName() { return QStringLiteral("STWStyles"); }
    // Drops the shared instances (as the cache does under memory pressure); holders keep working objects.
    static void evictSharedStyles() { sharedInstances().clear(); }

    // The user default `appStyle`, a setting of its own.
    static int appStyleDefault();
    static void setGlobalAppStyle(int style);

    int appStyle() const { return m_appStyle; }
    void clearCaches();

    // By style name ("title", "background"...); nothing for a name without a colour or font.
    std::optional<ui::Color> color(const QString& name);
    std::optional<ui::Font> font(const QString& name);

    virtual double textOpacity() const { return 1.0; }
    virtual std::shared_ptr<STWGradient> backgroundGradient() const { return nullptr; }

    ui::Color backgroundColor() { return color(QStringLiteral("background")).value_or(ui::Color()); }
    ui::Color headerColor() { return color(QStringLiteral("header")).value_or(ui::Color()); }
    ui::Color headerRegularColor() { return color(QStringLiteral("headerRegular")).value_or(ui::Color()); }
    ui::Color subheadColor() { return color(QStringLiteral("subhead")).value_or(ui::Color()); }
    ui::Color titleColor() { return color(QStringLiteral("title")).value_or(ui::Color()); }
    ui::Color textColor() { return titleColor(); }
    ui::Color metaColor() { return color(QStringLiteral("meta")).value_or(ui::Color()); }
    ui::Color commentColor() { return headerRegularColor(); }
    ui::Font headerFont() { return font(QStringLiteral("header")).value_or(ui::Font()); }
    ui::Font headerRegularFont() { return font(QStringLiteral("headerRegular")).value_or(ui::Font()); }
    ui::Font subheadFont() { return font(QStringLiteral("subhead")).value_or(ui::Font()); }
    ui::Font titleFont() { return font(QStringLiteral("title")).value_or(ui::Font()); }
    ui::Font textFont() { return font(QStringLiteral("text")).value_or(ui::Font()); }
    ui::Font metaFont() { return font(QStringLiteral("meta")).value_or(ui::Font()); }
    ui::Font commentFont() { return font(QStringLiteral("comment")).value_or(ui::Font()); }

    void* delegate() const { return m_delegate; }
    void setDelegate(void* d) { m_delegate = d; }

    // How many times the caches were emptied (for views that check they see fresh values).
    int cacheGeneration() const { return m_generation; }

protected:
    bool dark() const { return m_appStyle == 1; }
    // The style operations: a subclass answers the names it changes and passes every other name to its base.
    virtual std::optional<ui::Color> colorOperation(const QString& name) const;
    virtual std::optional<ui::Font> fontOperation(const QString& name) const;
    // Grey n at text opacity.
    ui::Color greyAtOpacity(int n) const;

private:
    static std::map<QString, std::shared_ptr<STWStyles>>& sharedInstances();

    int m_appStyle = 0;
    std::map<QString, ui::Color> m_colorCache;
    std::map<QString, ui::Font> m_fontCache;
    std::map<QString, double> m_insetCache;
    void* m_delegate = nullptr;
    int m_generation = 0;
};

// Runs `restyle` one main-loop turn after every MGNAppStyleChangedNotification, until removed with
// `stopObservingStyleChanges(key)`.
void observeStyleChanges(const void* key, std::function<void()> restyle);
void stopObservingStyleChanges(const void* key);
// Sets the user default `textStyle` and posts MGNAppStyleChangedNotification.
void setTextStyleAndNotify(int textStyle);
