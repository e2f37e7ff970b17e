/*
 * Answers colour and font lookups by name from per-object caches, filling them from
 * colorOperation() and fontOperation() on a miss. setTextStyleAndNotify() writes the setting and
 * posts MGNAppStyleChangedNotification; each live style object then empties its caches in its own
 * observer, and views registered through observeStyleChanges() restyle one turn later, when fresh
 * lookups give the new theme's values. Views must therefore look values up again when restyling
 * and not keep the old ones.
 */
#include "screens/STWStyles.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/ProximaNova.h"

#include <QFontDatabase>

const QString MGNAppStyleChangedNotification = QStringLiteral("MGNAppStyleChangedNotification");

std::map<QString, std::shared_ptr<STWStyles>>& STWStyles::sharedInstances()
{
    static std::map<QString, std::shared_ptr<STWStyles>> instances;
    return instances;
}

STWStyles::STWStyles()
{
    // The observer is registered under this object's address with a bare `this`, so the destructor
    // has to remove it. The clearCaches() call after it gives m_appStyle its first value.
    NotificationCenter::defaultCenter().addObserver(this, MGNAppStyleChangedNotification, nullptr,
                                                    [this](const Notification&) { clearCaches(); });
    clearCaches();
}

STWStyles::~STWStyles()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

int STWStyles::appStyleDefault()
{
    return int(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("appStyle")));
}

void STWStyles::setGlobalAppStyle(int style)
{
    // Only stores the number: no notification is posted, so colours and fonts already cached stay
    // as they are.
    UserDefaults::standardUserDefaults().setObject(style, QStringLiteral("appStyle"));
    UserDefaults::standardUserDefaults().synchronize();
}

void STWStyles::clearCaches()
{
    m_appStyle = isDarkTextStyle() ? 1 : 0;
    m_colorCache.clear();
    m_fontCache.clear();
    m_insetCache.clear();
    // The counter rises on every clear, so a value kept together with an older number can be
    // recognised as stale.
    ++m_generation;
}

std::optional<ui::Color> STWStyles::color(const QString& name)
{
    auto it = m_colorCache.find(name);
    if (it != m_colorCache.end())
        return it->second;
    // A name without a colour is not cached: the caller gets nullopt, and each later request runs
    // the lookup again.
    std::optional<ui::Color> c = colorOperation(name);
    if (c)
        m_colorCache[name] = *c;
    return c;
}

std::optional<ui::Font> STWStyles::font(const QString& name)
{
    auto it = m_fontCache.find(name);
    if (it != m_fontCache.end())
        return it->second;
    std::optional<ui::Font> f = fontOperation(name);
    if (f)
        m_fontCache.insert_or_assign(name, *f);
    return f;
}

ui::Color STWStyles::greyAtOpacity(int n) const
{
    return MGNColor::r(n, n, n, textOpacity());
}

// A name may have a colour and no font, as "background" has, or a font and no colour, as "comment"
// has, so callers must handle nullopt from either lookup. "title" gives grey 187 in the dark theme
// and 46 otherwise.
std::optional<ui::Color> STWStyles::colorOperation(const QString& name) const
{
    const bool d = dark();
    if (name == QLatin1String("background"))
        return d ? MGNColor::r(41, 40, 39, textOpacity()) : MGNColor::r(255, 255, 255, textOpacity());
    if (name == QLatin1String("header"))
        return greyAtOpacity(0);
    if (name == QLatin1String("headerRegular"))
        return greyAtOpacity(d ? 187 : 119);
    if (name == QLatin1String("subhead"))
        return greyAtOpacity(d ? 187 : 153);
    if (name == QLatin1String("title") || name == QLatin1String("text"))
        return greyAtOpacity(d ? 187 : 46);
    if (name == QLatin1String("meta") || name == QLatin1String("formLabel"))
        return greyAtOpacity(d ? 187 : 128);
    if (name == QLatin1String("formField"))
        return greyAtOpacity(d ? 255 : 0);
    if (name == QLatin1String("formCommentField"))
        return MGNColor::gray(180);
    if (name == QLatin1String("shareQuote"))
        return ui::Color::white(0.47);
    if (name == QLatin1String("notificationsBackground"))
        return d ? (isPadDevice() ? MGNColor::gray(67) : ui::Color::black()) : ui::Color::white(0.92578125);
    if (name == QLatin1String("notificationsSharer"))
        return d ? MGNColor::gray(187) : ui::Color::white(0.46484375);
    if (name == QLatin1String("notificationsAccent"))
        return d ? MGNColor::gray(68) : ui::Color::white(0.65625);
    return std::nullopt;
}

std::optional<ui::Font> STWStyles::fontOperation(const QString& name) const
{
    struct Entry {
        const char* name;
        const char* font;
        double size;
    };
    static const Entry table[] = {
        {"header", "ProximaNova-Semibold", 12},   {"headerRegular", "ProximaNova-Regular", 12},
        {"subhead", "ProximaNova-Regular", 13},   {"title", "ProximaNova-Semibold", 14},
        {"text", "ProximaNova-RegularIt", 11},    {"meta", "ProximaNova-Semibold", 9},
        {"shareBlockName", "ProximaNova-SemiboldIt", 11}, {"comment", "ProximaNova-Regular", 14},
        {"shareQuote", "ProximaNova-RegularIt", 14}, {"formCommentField", "ProximaNova-Regular", 15},
    };
    for (const Entry& e : table) {
        if (name == QLatin1String(e.name))
            return ProximaNova::fontWithName(QString::fromLatin1(e.font), e.size);
    }
    // These names stay out of the table because the size depends on the device or the font is the
    // system's and not a Proxima Nova face.
    if (name == QLatin1String("shareDate"))
        return ProximaNova::proximaNovaSemiboldFontWithSize(isPadDevice() ? 11 : 9);
    if (name == QLatin1String("formLabel"))
        return ui::Font::systemFont(16.5);
    if (name == QLatin1String("formField"))
        return ui::Font::systemFont(15);
    return std::nullopt;
}

void observeStyleChanges(const void* key, std::function<void()> restyle)
{
    // Shared so that a queued restyle keeps the function alive even if the observer is removed
    // before its turn. Such a restyle still runs after stopObservingStyleChanges(), so it must not
    // assume that its view still exists.
    auto shared = std::make_shared<std::function<void()>>(std::move(restyle));
    NotificationCenter::defaultCenter().addObserver(key, MGNAppStyleChangedNotification, nullptr,
                                                    [shared](const Notification&) {
                                                        // A turn later: every style object has emptied its
                                                        // caches by then, whatever the observer order.
                                                        nextTurn([shared] { (*shared)(); });
                                                    });
}

void stopObservingStyleChanges(const void* key)
{
    NotificationCenter::defaultCenter().removeObserver(key, MGNAppStyleChangedNotification);
}

void setTextStyleAndNotify(int textStyle)
{
    // Written before the post, so that observers which read the setting during it find the new
    // value.
    UserDefaults::standardUserDefaults().setObject(textStyle, QStringLiteral("textStyle"));
    NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
}
