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
        : m_font(font), m_lineHeight(font.sizeOfText(QStringLiteral("x"), 0, 1).height)
    {
    }

    // The title's size as laid out on one line, or none when it is not one measured this way.
    std::optional<ui::Size> sizeOf(const QString& title)
    {
        const qsizetype n = title.size();
        if (n == 0 || title.front() == ' ' || title.back() == ' ')
            return std::nullopt;
        qint64 total = 0; // in 1/64 of a point, as the font engine counts
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = title[i].unicode();
            const Character* measured = c >= kFirst && c <= kLast ? &character(c) : nullptr;
            if (!measured || !measured->inFont)
                return std::nullopt;
            total += measured->advance;
            if (i > 0) {
                const std::optional<int> adjustment = pairAdjustment(title[i - 1].unicode(), c);
                if (!adjustment)
                    return std::nullopt;
                total += *adjustment;
            }
        }
        total += character(title.back().unicode()).overhang;
        return ui::Size(std::ceil(double(total) / 64), m_lineHeight);
    }

    const ui::Font& font() const { return m_font; }

private:
    static constexpr char16_t kFirst = 0x20, kLast = 0x7E;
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
    // What the pair adds to its characters' advances, or none when the font joins it into one glyph.
    std::optional<int> pairAdjustment(char16_t a, char16_t b)
    {
        const int key = (a - kFirst) * (kLast - kFirst + 1) + (b - kFirst);
        auto found = m_pairs.constFind(key);
        if (found == m_pairs.constEnd()) {
            const QChar pair[2] = {QChar(a), QChar(b)};
            const Run run = laidOut(QString(pair, 2));
            const int adjustment = run.width - character(a).advance - character(b).advance - character(b).overhang;
            found = m_pairs.insert(key, run.glyphs == 2 ? std::optional<int>(adjustment) : std::nullopt);
        }
        return *found;
    }

    ui::Font m_font;
    double m_lineHeight;
    std::array<Character, kLast - kFirst + 1> m_characters;
    QHash<int, std::optional<int>> m_pairs;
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

} // namespace

QString STWToken::withoutInvisibleControls(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool lineBreak = c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
        const QChar::Category category = QChar::category(c);
        if (lineBreak || (category != QChar::Other_Control && category != QChar::Other_Format))
            clean.append(QStringView(text).mid(i, pair ? 2 : 1));
        i += pair ? 1 : 0;
    }
    return clean;
}

STWToken::STWToken(const QString& title, std::optional<ui::Font> font)
    : m_title(withoutInvisibleControls(title)), m_font(font.value_or(defaultFont())), m_tintColor(defaultTintColor())
{
    setBackgroundColor(ui::Color::clear());
}

std::shared_ptr<STWToken> STWToken::make(const QString& title, const STWPersonPtr& representedObject,
                                         std::optional<ui::Font> font)
{
    auto token = std::make_shared<STWToken>(title, font);
    token->setRepresentedObject(representedObject);
    return token;
}

ui::Color STWToken::blueTintColor() { return ui::Color::rgba(0.216, 0.373, 0.965, 1); }
ui::Color STWToken::redTintColor() { return ui::Color::rgba(1, 0.15, 0.15, 1); }
ui::Color STWToken::greenTintColor() { return ui::Color::rgba(0.333, 0.741, 0.235, 1); }
ui::Font STWToken::defaultFont() { return ProximaNova::proximaNovaSemiboldFontWithSize(11); }
ui::Color STWToken::defaultTintColor()
{
    return isDarkTextStyle() ? MGNColor::rgb(25) : ui::Color::white(0.9609375);
}

void STWToken::setTitle(const QString& newTitle)
{
    if (newTitle.isNull())
        return;
    const QString title = withoutInvisibleControls(newTitle);
    if (title == m_title)
        return;
    m_title = title;
    m_titleSize.reset();
    sizeToFit();
}

void STWToken::setRepresentedObject(const STWPersonPtr& person)
{
    m_representedObject = person;
    m_avatar.reset();
    const quint64 request = ++m_avatarRequest;
    if (person) {
        std::weak_ptr<STWToken> weak = sharedAs<STWToken>();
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

void STWToken::setFont(std::optional<ui::Font> font)
{
    const ui::Font f = font.value_or(defaultFont());
    if (f == m_font)
        return;
    m_font = f;
    m_titleSize.reset();
    sizeToFit();
}

void STWToken::setTintColor(std::optional<ui::Color> color)
{
    const ui::Color c = color.value_or(blueTintColor());
    if (c == m_tintColor)
        return;
    m_tintColor = c;
    setNeedsDisplay();
}

void STWToken::setAccessoryType(int type)
{
    if (type == m_accessoryType)
        return;
    m_accessoryType = type;
    sizeToFit();
}

void STWToken::setMaxWidth(double width)
{
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    sizeToFit();
}

void STWToken::setHighlighted(bool h)
{
    if (h == isHighlighted())
        return;
    Control::setHighlighted(h);
    setNeedsDisplay();
}

void STWToken::setSelected(bool s)
{
    if (s == isSelected())
        return;
    Control::setSelected(s);
    setNeedsDisplay();
}

double STWToken::accessoryWidth() const
{
    return m_accessoryType == 1 ? kChevronWidth + 7 : 0;
}

quint64 STWToken::titlesLaidOutWhole()
{
    return g_titlesLaidOutWhole;
}

ui::Size STWToken::titleSize() const
{
    // The title on one line, unbounded: measured once per title and font (a new width only cuts it).
    if (!m_titleSize) {
        m_titleSize = titleWidthsFor(m_font).sizeOf(m_title);
        if (!m_titleSize) {
            m_titleSize = m_font.sizeOfText(m_title, 0, 1);
            ++g_titlesLaidOutWhole;
        }
    }
    return *m_titleSize;
}

void STWToken::sizeToFit()
{
    const double a = accessoryWidth();
    ui::Size text;
    if (!m_title.isEmpty()) {
        const double available = std::max(0.0, m_maxWidth - 14 - a - kTokenAvatarSide);
        text = titleSize();
        text.width = std::min(text.width, available);
        text.height = std::max(text.height, m_font.lineHeight());
    }
    // Tall enough for the picture with a small margin.
    const double height = std::max(std::floor((m_title.isEmpty() ? 0 : text.height) + 10), kTokenAvatarSide + 4);
    const double width = std::max(std::floor(text.width + 14 + a + kTokenAvatarSide), height - 3);
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.origin.x, f.origin.y, width, height));
    setNeedsDisplay();
}

void STWToken::drawRect(ui::GraphicsContext& context, const ui::Rect&)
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
