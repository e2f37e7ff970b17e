/*
 * Turns a PostScript name and a size into a QFont and reads metrics from it. The object stores
 * only the name and size; each query goes through mappingFor() and toQt() again, while
 * sizeOfText() leaves wrapping to TextLayout. The two family names are looked up once, on first
 * use, and that use must come after the QGuiApplication exists, because Qt's font database depends
 * on it.
 */
#include "platform/ui/Font.h"

#include "platform/ui/TextLayout.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <mutex>

namespace ui {

namespace {

const char kSystemName[] = ".System";
const char kBoldSystemName[] = ".System-Bold";
const char kItalicSystemName[] = ".System-Italic";

// Makes sure the shipped Lato faces are known to Qt even where fontconfig does not list them.
QString latoFamily()
{
    static QString family;
    static std::once_flag once;
    // Runs once even when several threads ask at the same time; afterwards the string is only
    // read.
    std::call_once(once, [] {
        if (QFontDatabase::families().contains(QStringLiteral("Lato"))) {
            family = QStringLiteral("Lato");
            return;
        }
        for (const QString& dir : {QStringLiteral("/usr/share/fonts/truetype/lato")}) {
            for (const QString& file : QDir(dir).entryList({QStringLiteral("Lato-*.ttf")}, QDir::Files)) {
                // The result is -1 when a file cannot be loaded. Every file is registered, so that
                // all weights become available, but the family name comes from the first one that
                // yields a name.
                int id = QFontDatabase::addApplicationFont(dir + '/' + file);
                if (id >= 0 && family.isEmpty() && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                    family = QFontDatabase::applicationFontFamilies(id).first();
            }
        }
        // With no face found the name is still returned, and Qt's font matching picks a
        // substitute.
        if (family.isEmpty())
            family = QStringLiteral("Lato");
    });
    return family;
}

QString sansFamily()
{
    static QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

int weightFromSuffix(const QString& style)
{
    // Matches prefixes, so "BoldItalic" is bold and "SemiboldIt" is demi-bold. An empty style,
    // "Regular" or a bare "Italic" matches none and ends as normal weight.
    QString s = style.toLower();
    if (s.startsWith(QLatin1String("ultralight")) || s.startsWith(QLatin1String("hairline")))
        return QFont::ExtraLight;
    if (s.startsWith(QLatin1String("thin")))
        return QFont::Thin;
    if (s.startsWith(QLatin1String("light")))
        return QFont::Light;
    if (s.startsWith(QLatin1String("medium")))
        return QFont::Medium;
    if (s.startsWith(QLatin1String("semibold")))
        return QFont::DemiBold;
    if (s.startsWith(QLatin1String("extrabold")))
        return QFont::ExtraBold;
    if (s.startsWith(QLatin1String("bold")))
        return QFont::Bold;
    if (s.startsWith(QLatin1String("black")) || s.startsWith(QLatin1String("heavy")))
        return QFont::Black;
    return QFont::Normal;
}

bool italicFromSuffix(const QString& style)
{
    QString s = style.toLower();
    // The short form counts only at the end, as in "LightIt"; the long words may stand anywhere,
    // so "BoldItalicMT" is found too.
    return s.endsWith(QLatin1String("it")) || s.contains(QLatin1String("italic")) ||
           s.contains(QLatin1String("oblique"));
}

} // namespace

Font::Mapping Font::mappingFor(const QString& name)
{
    // The system names are compared whole before the split at the dash, which would turn
    // ".System-Bold" into an unknown family and lose the weight.
    if (name == QLatin1String(kSystemName))
        return {sansFamily(), QFont::Normal, false};
    if (name == QLatin1String(kBoldSystemName))
        return {sansFamily(), QFont::Bold, false};
    if (name == QLatin1String(kItalicSystemName))
        return {sansFamily(), QFont::Normal, true};
    // Splits at the first dash: "ProximaNova-SemiboldIt" gives the style "SemiboldIt", hence Lato,
    // demi-bold, italic. A name without a dash has an empty style and is drawn upright at normal
    // weight.
    int dash = name.indexOf('-');
    QString family = dash < 0 ? name : name.left(dash);
    QString style = dash < 0 ? QString() : name.mid(dash + 1);
    // Family table: which shipped family draws each of the platform's families.
    if (family == QLatin1String("ProximaNova"))
        return {latoFamily(), weightFromSuffix(style), italicFromSuffix(style)};
    if (family == QLatin1String("Helvetica") || family == QLatin1String("HelveticaNeue") ||
        family == QLatin1String("Arial") || family.startsWith(QLatin1String("ArialMT")))
        return {sansFamily(), weightFromSuffix(style), italicFromSuffix(style)};
    // An unknown family loses its style as well: "Foo-Bold" is drawn at normal weight.
    return {sansFamily(), QFont::Normal, false};
}

Font::Font() : Font(QString::fromLatin1(kSystemName), 17) {}

// A size of zero or less, or NaN, becomes 17; withSize() passes through here too.
Font::Font(const QString& postScriptName, double pointSize)
    : m_name(postScriptName), m_size(pointSize > 0 ? pointSize : 17)
{
}

Font Font::systemFont(double size)
{
    return Font(QString::fromLatin1(kSystemName), size);
}
Font Font::boldSystemFont(double size)
{
    return Font(QString::fromLatin1(kBoldSystemName), size);
}
Font Font::italicSystemFont(double size)
{
    return Font(QString::fromLatin1(kItalicSystemName), size);
}

QString Font::familyName() const
{
    return mappingFor(m_name).family;
}

// Qt takes whole pixels, so 12.4 becomes 12 and 12.5 becomes 13: two fonts that compare unequal
// may measure the same. The lower bound of 1 matters for sizes such as 0.3, as Qt rejects a pixel
// size of 0.
QFont Font::toQt() const
{
    Mapping m = mappingFor(m_name);
    QFont f(m.family);
    // Pixel sizes keep metrics independent of the paint device's resolution; the painter's scale handles @2x.
    f.setPixelSize(std::max(1, int(std::lround(m_size))));
    f.setWeight(QFont::Weight(m.weight));
    f.setItalic(m.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

double Font::lineHeight() const
{
    // Line spacing is ascent plus descent plus leading, so leading() must not be added again.
    return QFontMetricsF(toQt()).lineSpacing();
}
double Font::ascender() const
{
    return QFontMetricsF(toQt()).ascent();
}
double Font::descender() const
{
    // Qt reports the descent as a positive number; with the sign turned, ascender() - descender()
    // is the glyph height.
    return -QFontMetricsF(toQt()).descent();
}
double Font::leading() const
{
    return QFontMetricsF(toQt()).leading();
}
double Font::capHeight() const
{
    return QFontMetricsF(toQt()).capHeight();
}
double Font::xHeight() const
{
    return QFontMetricsF(toQt()).xHeight();
}

double Font::widthOfText(const QString& text) const
{
    // This is the advance, where the next character would start, and not the extent of the ink.
    return QFontMetricsF(toQt()).horizontalAdvance(text);
}

Size Font::sizeOfText(const QString& text, double maxWidth, int maxLines) const
{
    TextLayout layout(text, *this);
    return layout.sizeThatFits(maxWidth, maxLines);
}

} // namespace ui
