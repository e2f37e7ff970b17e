#include "friends/STWToken.h"

#include "offline/ImageCache.h"

#include "data/extras/ThemeHelpers.h"
#include "data/social/STWContact.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"

#include <QImage>

#include <cmath>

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

ui::Size STWToken::titleSize() const
{
    // The title on one line, unbounded: measured once per title and font (a new width only cuts it), and the
    // last one measured is remembered across tokens (a token put in the place of another has its title).
    struct Measured {
        QString title;
        ui::Font font;
        ui::Size size;
    };
    static thread_local Measured last;
    if (!m_titleSize) {
        if (last.title == m_title && last.font == m_font && !last.title.isEmpty()) {
            m_titleSize = last.size;
        } else {
            m_titleSize = m_font.sizeOfText(m_title, 0, 1);
            last = Measured{m_title, m_font, *m_titleSize};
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
