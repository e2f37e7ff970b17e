#include "friends/STWToken.h"

#include "offline/ImageCache.h"

#include "data/extras/ThemeHelpers.h"
#include "data/social/STWContact.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kTokenAvatarSide = 19;
constexpr double kChevronWidth = 6;

ui::ImagePtr roundImage(const QImage& source)
{
    if (source.isNull())
        return nullptr;
    const int side = std::min(source.width(), source.height());
    const QImage square = source.copy((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    const QImage round = ImageFetcher::inCircle(square);
    return std::make_shared<ui::Image>(round, source.devicePixelRatio());
}

// Titles measured from their characters: a printable ASCII title's width on one line is the sum of its
// characters' advances, the adjustment of each adjacent pair (kerning) and the overhang of the last glyph's ink,
// each measured once per font and kept. A paste of thousands of addresses then measures a few dozen characters
// and pairs instead of laying out every title. Titles with a pair the font joins into one glyph (a ligature),
// or with other characters, blanks at an edge or glyphs of a fallback font, are laid out whole.
class TitleWidths {
public:
    explicit TitleWidths(const ui::Font& font)
        : m_font(font), m_lineHeight(font.sizeOfText(QStringLiteral("x"), 0, 1).height),
          m_fontLineHeight(font.lineHeight())
    {
    }

    // The title's size as laid out on one line, or none when it is not one measured this way.
    std::optional<ui::Size> sizeOf(const QString& title)
    {
        const qsizetype n = title.size();
        if (n == 0 || title.front() == ' ' || title.back() == ' ')
            return std::nullopt;
        const QChar* characters = title.constData();
        char16_t previous = characters[0].unicode();
        if (previous < kFirst || previous > kLast || !character(previous).inFont)
            return std::nullopt;
        qint64 total = character(previous).advance; // in 1/64 of a point, as the font engine counts
        for (qsizetype i = 1; i < n; ++i) {
            const char16_t c = characters[i].unicode();
            if (c < kFirst || c > kLast)
                return std::nullopt;
            const int step = this->step(previous, c);
            if (step == kUnmeasurable)
                return std::nullopt;
            total += step;
            previous = c;
        }
        total += character(previous).overhang;
        return ui::Size(std::ceil(double(total) / 64), m_lineHeight);
    }

    const ui::Font& font() const { return m_font; }
    // The font's line height (kept: asking the font for it is dear).
    double lineHeight() const { return m_fontLineHeight; }

private:
    static constexpr char16_t kFirst = 0x20, kLast = 0x7E;
    static constexpr int kCharacters = kLast - kFirst + 1;
    struct Character {
        bool measured = false;
        bool inFont = false; // else a fallback font would draw it
        int advance = 0;
        int overhang = 0; // how far the glyph's ink passes its advance when it ends the line
    };
    struct Run {
        int width = 0; // units
        qsizetype glyphs = 0;
    };

    static int units(double points) { return int(std::lround(points * 64)); }
    // The text laid out on one line as the labels lay it out: its natural width and its number of glyphs.
    Run laidOut(const QString& text) const
    {
        QTextLayout layout(text, m_font.toQt());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e7);
        layout.endLayout();
        Run run{units(line.naturalTextWidth()), 0};
        for (const QGlyphRun& glyphs : line.glyphRuns())
            run.glyphs += glyphs.glyphIndexes().size();
        return run;
    }
    const Character& character(char16_t c)
    {
        Character& ch = m_characters[c - kFirst];
        if (!ch.measured) {
            const QFontMetricsF metrics(m_font.toQt());
            ch.measured = true;
            ch.inFont = metrics.inFont(QChar(c));
            ch.advance = units(metrics.horizontalAdvance(QChar(c)));
            ch.overhang = std::max(0, laidOut(QString(QChar(c))).width - ch.advance);
        }
        return ch;
    }
    // What `b` adds after `a`: its advance and the pair's adjustment (kerning), or kUnmeasurable when the font
    // joins the pair into one glyph (a ligature) or has no glyph for `b`.
    int step(char16_t a, char16_t b)
    {
        int& found = m_steps[size_t(a - kFirst) * kCharacters + (b - kFirst)];
        if (found == kNotMeasured) {
            const Character& second = character(b);
            const QChar pair[2] = {QChar(a), QChar(b)};
            const Run run = laidOut(QString(pair, 2));
            const int adjustment = run.width - character(a).advance - second.advance - second.overhang;
            found = run.glyphs == 2 && second.inFont ? second.advance + adjustment : kUnmeasurable;
        }
        return found;
    }

    ui::Font m_font;
    double m_lineHeight;
    double m_fontLineHeight;
    std::array<Character, kCharacters> m_characters;
    // Every pair's step, by first and second character: a flat table, one look-up per character of a title.
    static constexpr int kNotMeasured = std::numeric_limits<int>::min(), kUnmeasurable = kNotMeasured + 1;
    std::vector<int> m_steps = std::vector<int>(size_t(kCharacters) * kCharacters, kNotMeasured);
};

quint64 g_titlesLaidOutWhole = 0;

// The widths of the fonts in use (a handful; main thread only).
TitleWidths& titleWidthsFor(const ui::Font& font)
{
    static std::vector<std::unique_ptr<TitleWidths>> all;
    for (const auto& widths : all)
        if (widths->font() == font)
            return *widths;
    all.push_back(std::make_unique<TitleWidths>(font));
    return *all.back();
}

// The title on one line, unbounded.
ui::Size oneLineSize(const QString& title, TitleWidths& widths)
{
    if (const std::optional<ui::Size> size = widths.sizeOf(title))
        return *size;
    ++g_titlesLaidOutWhole;
    return widths.font().sizeOfText(title, 0, 1);
}

double accessoryWidthOf(int accessoryType)
{
    return accessoryType == 1 ? kChevronWidth + 7 : 0;
}

// A token's size around its title measured on one line (none: no title), cut to `maxWidth`.
ui::Size fittedSize(std::optional<ui::Size> title, const TitleWidths& widths, double maxWidth, int accessoryType)
{
    const double a = accessoryWidthOf(accessoryType);
    ui::Size text;
    if (title) {
        const double available = std::max(0.0, maxWidth - 14 - a - kTokenAvatarSide);
        text = *title;
        text.width = std::min(text.width, available);
        text.height = std::max(text.height, widths.lineHeight());
    }
    // Tall enough for the picture with a small margin.
    const double height = std::max(std::floor((title ? text.height : 0) + 10), kTokenAvatarSide + 4);
    const double width = std::max(std::floor(text.width + 14 + a + kTokenAvatarSide), height - 3);
    return ui::Size(width, height);
}

} // namespace

QString STWToken::withoutInvisibleControls(const QString& text)
{
    // Most text holds none of them: it is given back as it is, without a copy.
    const auto invisible = [](char32_t c) {
        if (c >= 0x20 && c < 0x7F)
            return false; // printable ASCII, the common case, without a look-up
        const bool lineBreak = c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
        const QChar::Category category = QChar::category(c);
        return !lineBreak && (category == QChar::Other_Control || category == QChar::Other_Format);
    };
    qsizetype first = 0;
    while (first < text.size() && !text[first].isSurrogate() && !invisible(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text;
    // The runs between them are copied whole.
    QString clean;
    clean.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (invisible(c)) {
            clean.append(QStringView(text).mid(run, i - run));
            run = i + (pair ? 2 : 1);
        }
        i += pair ? 1 : 0;
    }
    clean.append(QStringView(text).mid(run));
    return clean;
}

// ---- The token as the field keeps it ----------------------------------------------------------------------

STWToken::STWToken(const QString& title, const STWPersonPtr& representedObject)
    : m_title(withoutInvisibleControls(title)), m_representedObject(representedObject)
{
}

STWTokenPtr STWToken::make(const QString& title, const STWPersonPtr& representedObject)
{
    return std::make_shared<STWToken>(title, representedObject);
}

void STWToken::setTitle(const QString& newTitle)
{
    if (newTitle.isNull() || newTitle == m_title)
        return;
    const QString title = withoutInvisibleControls(newTitle);
    if (title == m_title)
        return;
    m_title = title;
    m_titleSize.reset();
}

quint64 STWToken::titlesLaidOutWhole()
{
    return g_titlesLaidOutWhole;
}

ui::Size STWToken::sizeFor(const QString& title, const ui::Font& font, double maxWidth, int accessoryType)
{
    TitleWidths& widths = titleWidthsFor(font);
    std::optional<ui::Size> measured;
    if (!title.isEmpty())
        measured = oneLineSize(title, widths);
    return fittedSize(measured, widths, maxWidth, accessoryType);
}

ui::Size STWToken::sizeWithin(double maxWidth) const
{
    static TitleWidths& widths = titleWidthsFor(STWTokenView::defaultFont());
    if (!m_titleSize && !m_title.isEmpty())
        m_titleSize = oneLineSize(m_title, widths);
    return fittedSize(m_titleSize, widths, maxWidth, 0);
}

// ---- The token's view ---------------------------------------------------------------------------------------

STWTokenView::STWTokenView(const QString& title, std::optional<ui::Font> font)
    : m_title(STWToken::withoutInvisibleControls(title)), m_font(font.value_or(defaultFont())),
      m_tintColor(defaultTintColor())
{
    setBackgroundColor(ui::Color::clear());
}

STWTokenViewPtr STWTokenView::make(const QString& title, const STWPersonPtr& representedObject,
                                   std::optional<ui::Font> font)
{
    auto view = std::make_shared<STWTokenView>(title, font);
    view->setRepresentedObject(representedObject);
    return view;
}

ui::Color STWTokenView::blueTintColor() { return ui::Color::rgba(0.216, 0.373, 0.965, 1); }
ui::Color STWTokenView::redTintColor() { return ui::Color::rgba(1, 0.15, 0.15, 1); }
ui::Color STWTokenView::greenTintColor() { return ui::Color::rgba(0.333, 0.741, 0.235, 1); }
ui::Font STWTokenView::defaultFont() { return ProximaNova::proximaNovaSemiboldFontWithSize(11); }
ui::Color STWTokenView::defaultTintColor()
{
    return isDarkTextStyle() ? MGNColor::rgb(25) : ui::Color::white(0.9609375);
}

void STWTokenView::setTitle(const QString& newTitle)
{
    if (newTitle.isNull())
        return;
    const QString title = STWToken::withoutInvisibleControls(newTitle);
    if (title == m_title)
        return;
    m_title = title;
    sizeToFit();
}

void STWTokenView::setRepresentedObject(const STWPersonPtr& person)
{
    if (person && person == m_representedObject)
        return;
    m_representedObject = person;
    m_avatar.reset();
    const quint64 request = ++m_avatarRequest;
    if (person) {
        std::weak_ptr<STWTokenView> weak = sharedAs<STWTokenView>();
        loadPersonAvatar(person, QSizeF(kTokenAvatarSide, kTokenAvatarSide), [weak, request](const QVariant& image) {
            const auto self = weak.lock();
            if (!self || self->m_avatarRequest != request || !image.canConvert<QImage>())
                return;
            self->m_avatar = roundImage(image.value<QImage>());
            self->setNeedsDisplay();
        });
    }
    sizeToFit();
}

void STWTokenView::setFont(std::optional<ui::Font> font)
{
    const ui::Font f = font.value_or(defaultFont());
    if (f == m_font)
        return;
    m_font = f;
    sizeToFit();
}

void STWTokenView::setTintColor(std::optional<ui::Color> color)
{
    const ui::Color c = color.value_or(blueTintColor());
    if (c == m_tintColor)
        return;
    m_tintColor = c;
    setNeedsDisplay();
}

void STWTokenView::setAccessoryType(int type)
{
    if (type == m_accessoryType)
        return;
    m_accessoryType = type;
    sizeToFit();
}

void STWTokenView::setMaxWidth(double width)
{
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    sizeToFit();
}

void STWTokenView::setHighlighted(bool h)
{
    if (h == isHighlighted())
        return;
    Control::setHighlighted(h);
    setNeedsDisplay();
}

void STWTokenView::setSelected(bool s)
{
    if (s == isSelected())
        return;
    Control::setSelected(s);
    setNeedsDisplay();
}

double STWTokenView::accessoryWidth() const
{
    return accessoryWidthOf(m_accessoryType);
}

void STWTokenView::sizeToFit()
{
    const ui::Rect f = frame();
    const ui::Size size = STWToken::sizeFor(m_title, m_font, m_maxWidth, m_accessoryType);
    setFrame(ui::Rect(f.origin.x, f.origin.y, size.width, size.height));
    setNeedsDisplay();
}

void STWTokenView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const bool dark = isDarkTextStyle();
    const ui::Rect b(std::round(bounds().origin.x), std::round(bounds().origin.y), std::round(bounds().size.width),
                     std::round(bounds().size.height));
    context.setFillColor(MGNColor::rgb(dark ? 69 : 187));
    context.fillPath(ui::Path::roundedRect(b, 4));
    const double pixel = 1.0 / std::max(1.0, ui::Screen::main().scale());
    const ui::Rect inner(b.origin.x + pixel, b.origin.y + pixel, b.size.width - 2 * pixel, b.size.height - 2 * pixel);
    const ui::Color fill = !isSelected() ? m_tintColor
                           : dark        ? ui::Color::rgb255(191, 147, 76)
                                         : ui::Color::rgb255(255, 250, 202);
    context.setFillColor(fill);
    context.fillPath(ui::Path::roundedRect(inner, 4));

    const ui::Rect avatarRect(3, std::floor((b.size.height - kTokenAvatarSide) / 2), kTokenAvatarSide, kTokenAvatarSide);
    if (m_avatar) {
        context.drawImage(m_avatar, avatarRect);
    } else if (const auto placeholder = ui::Image::named(QStringLiteral("defaultAvatar"))) {
        context.save();
        context.clipToEllipse(avatarRect);
        context.drawImage(placeholder, avatarRect);
        context.restore();
    } else {
        context.setFillColor(MGNColor::rgb(dark ? 110 : 205));
        context.fillEllipse(avatarRect);
    }

    if (m_title.isEmpty())
        return;
    const double textHeight = m_font.lineHeight();
    const double y = std::floor((b.size.height - textHeight) / 2);
    const ui::Rect textRect(26, y, std::ceil(b.size.width - 26 - 7 - accessoryWidth()), std::floor(b.size.height - 2 * y));
    const ui::Color color = (isSelected() && dark) ? ui::Color::black() : ui::Color::white(0.46875);
    context.drawText(m_title, textRect, m_font, color, ui::TextAlignment::Left, ui::LineBreakMode::TruncateTail, 1);
}
