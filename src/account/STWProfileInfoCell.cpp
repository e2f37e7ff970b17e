/*
 * The row shows the user's avatar and two name fields, and turns taps anywhere on it into taps on
 * the nearest part. `setup` creates the subviews and then calls `awakeFromNib`, which adds the
 * background, tap recognizer and hairlines, so that order must hold. `setUser` fills the row, and
 * the avatar button fetches its own picture and draws it, or a placeholder until it arrives. Theme
 * changes come in through `updateStyle`, and positions are worked out afresh in `layoutSubviews`.
 */
#include "account/STWProfileInfoCell.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/sync/STWUser.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/ProximaNova.h"
#include "screens/STWGroupedTableCellBackgroundView.h"

#include <QUuid>

namespace {

// Snaps a length to the screen's pixel grid so that thin lines stay sharp.
double px(double v) { return roundToScreenPixel(v); }

// The avatar button's frame in the content view: at the left, the row's full height.
const ui::Rect kAvatarFrame(10, 0, 70, STWProfileInfoCell::kHeight);

} // namespace

// ---- the avatar button -------------------------------------------------------------------------------------------

STWProfileInfoAvatarButton::STWProfileInfoAvatarButton(const ui::Rect& frame) : ui::Button(frame) {}

// The old request must be cleared before the load: `loadImageIfNeeded` returns early while one is
// set, and the new address would never be fetched. The old picture goes too, so the placeholder
// shows meanwhile and not somebody else's face.
void STWProfileInfoAvatarButton::setAvatarURL(const QUrl& url)
{
    m_avatarURL = url;
    m_avatarImage.reset();
    m_avatarRequest.reset();
    setNeedsDisplay();
    loadImageIfNeeded();
}

void STWProfileInfoAvatarButton::loadImageIfNeeded()
{
    // Does nothing while a request is pending or when there is no usable address; the placeholder
    // then stays.
    if (m_avatarRequest || m_avatarURL.isEmpty() || !m_avatarURL.isValid())
        return;
    // The size matches the 50-point square in `drawRect`, and the circle comes from the request's
    // mask, as the drawing itself does not clip the picture. The fresh UUID gives each request a
    // notification key of its own.
    auto request = ImageRequest::requestWithDictionary({{QStringLiteral("width"), 50},
                                                        {QStringLiteral("height"), 50},
                                                        {QStringLiteral("src"), m_avatarURL.toString()},
                                                        {QStringLiteral("notificationKey"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                        {QStringLiteral("allowUpScale"), 1},
                                                        {QStringLiteral("tryToFetchFromSource"), 1},
                                                        {QStringLiteral("circleMask"), 1},
                                                        {QStringLiteral("wantsPNG"), true}});
    if (!request)
        return;
    request->setGetUIImage(true);
    // Both captures are weak. The button owns the request and the request owns the block, so a
    // strong capture of either would form a cycle.
    std::weak_ptr<STWProfileInfoAvatarButton> weak = sharedAs<STWProfileInfoAvatarButton>();
    std::weak_ptr<ImageRequest> weakRequest = request;
    request->setImageLoadedBlock([weak, weakRequest](const QImage& image) {
        auto self = weak.lock();
        // A null image is ignored and leaves the button as it is drawn.
        if (self && !image.isNull())
            self->loadedAvatarImage(std::make_shared<ui::Image>(image, image.devicePixelRatio()), weakRequest.lock());
    });
    // Stored before the request is made. Should the cache answer during the call,
    // `loadedAvatarImage` clears this member, and a later assignment would put the finished
    // request back.
    m_avatarRequest = request;
    ImageCache::mainCache()->makeImageRequest(request);
}

void STWProfileInfoAvatarButton::loadedAvatarImage(const ui::ImagePtr& image, const std::shared_ptr<ImageRequest>& request)
{
    // A picture of a URL set before the current one comes too late only when a newer one already arrived.
    if (request && m_avatarRequest && request != m_avatarRequest && m_avatarImage)
        return;
    m_avatarRequest.reset();
    m_avatarImage = image;
    setNeedsDisplay();
}

void STWProfileInfoAvatarButton::didMoveToSuperview()
{
    ui::Button::didMoveToSuperview();
    if (titleLabel())
        titleLabel()->setAlpha(0); // drawn by the button itself
}

void STWProfileInfoAvatarButton::setHighlighted(bool highlighted)
{
    ui::Button::setHighlighted(highlighted);
    // The highlight is painted in `drawRect`, so a change of state needs a redraw.
    setNeedsDisplay();
}

// Paints from back to front: the highlight when held, then the title in the strip at the bottom,
// then the picture.
void STWProfileInfoAvatarButton::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const ui::Rect b = bounds();
    const bool dark = isDarkTextStyle();
    if (isHighlighted()) {
        // The left end of the rounded row: its two left corners rounded.
        const double r = px(4.5);
        const ui::Rect clip(b.minX() + px(0.5), b.minY() + px(0.5), b.width() - px(0.5), b.height() - 2 * px(0.5));
        ui::Path path;
        path.moveTo(ui::Point(clip.minX() + r, clip.minY()));
        path.lineTo(ui::Point(clip.maxX(), clip.minY()));
        path.lineTo(ui::Point(clip.maxX(), clip.maxY()));
        path.lineTo(ui::Point(clip.minX() + r, clip.maxY()));
        // The end point is given first and the control point second. The control point is the
        // square corner itself, which bends the line into a rounded one. The right side stays
        // square because it meets the rest of the row.
        path.quadCurveTo(ui::Point(clip.minX(), clip.maxY() - r), ui::Point(clip.minX(), clip.maxY()));
        path.lineTo(ui::Point(clip.minX(), clip.minY() + r));
        path.quadCurveTo(ui::Point(clip.minX() + r, clip.minY()), ui::Point(clip.minX(), clip.minY()));
        path.close();
        // The clip belongs to the highlight alone and is undone by `restore` before the title and
        // picture are drawn.
        context.save();
        context.clipToPath(path);
        // The dark theme uses the same colour at both ends, which gives a flat fill; the light one
        // runs between two yellows.
        const auto gradient = dark ? STWGradient::gradientWithLocations({0, 1}, {ui::Color::rgb255(191, 147, 76), ui::Color::rgb255(191, 147, 76)})
                                   : STWGradient::gradientWithLocations({0, 1}, {ui::Color::rgb255(254, 244, 141), ui::Color::rgb255(249, 225, 141)});
        gradient->drawInContext(context, b);
        context.restore();
    }
    // The title gets what is left below the first 70 points: 20 points in a row 90 high. The lower
    // bound of 0 covers a row shorter than 70.
    const ui::Rect rest(b.minX(), b.minY() + 70, b.width(), std::max(0.0, b.height() - 70));
    const QString title = titleForState(ui::ControlStateNormal).toUpper();
    if (!title.isEmpty()) {
        // The highlight is a bright fill in either theme, so the title turns black on it even in
        // the dark one.
        const ui::Color color = (!dark || isHighlighted()) ? ui::Color::black() : MGNColor::gray(182);
        context.drawText(title, rest, ProximaNova::proximaNovaBoldFontWithSize(9), color, ui::TextAlignment::Center);
    }
    // Centred across the button: at a width of 70 it starts 10 points in. It spans 11 to 61 from
    // the top, which leaves 9 points above the title strip.
    const ui::Rect picture(b.minX() + (b.width() - 50) / 2, 11, 50, 50);
    if (m_avatarImage)
        context.drawImage(m_avatarImage, picture);
    else if (const ui::ImagePtr placeholder = ui::Image::named(QStringLiteral("defaultAvatar")))
        context.drawImage(placeholder, picture);
}

// ---- the row -----------------------------------------------------------------------------------------------------

STWProfileInfoCell::STWProfileInfoCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Default)
{
}

// Needs a cell owned by a shared pointer, since `awakeFromNib` takes a weak reference to it. Each
// call adds a new set of subviews, so it is meant to run once per cell.
void STWProfileInfoCell::setup()
{
    STWTableViewCell::setup();
    // The parts a layout file would hold: the avatar at the left, a label and a field in each half.
    m_avatarButton = std::make_shared<STWProfileInfoAvatarButton>(kAvatarFrame);
    m_avatarButton->setTitle(localizedString(QStringLiteral("Edit")), ui::ControlStateNormal);
    m_avatarButton->setBackgroundColor(ui::Color::clear());
    m_avatarButton->setAccessibilityLabel(localizedString(QStringLiteral("Profile Picture")));
    contentView()->addSubview(m_avatarButton);
    auto makeLabel = [this](const QString& text) {
        auto label = std::make_shared<ui::Label>();
        label->setText(text);
        label->setAccessibilityLabel(text);
        label->setBackgroundColor(ui::Color::clear());
        contentView()->addSubview(label);
        return label;
    };
    auto makeField = [this](const QString& placeholder) {
        auto field = std::make_shared<ui::TextField>();
        field->setPlaceholder(placeholder);
        field->setBorderStyle(ui::TextBorderStyle::None);
        field->setTextAlignment(ui::TextAlignment::Right);
        field->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        contentView()->addSubview(field);
        return field;
    };
    m_firstNameLabel = makeLabel(localizedString(QStringLiteral("First Name")));
    m_lastNameLabel = makeLabel(localizedString(QStringLiteral("Last Name")));
    m_firstNameField = makeField(localizedString(QStringLiteral("First")));
    m_lastNameField = makeField(localizedString(QStringLiteral("Last")));
    // Called by hand because no layout file is loaded here. It uses the labels and fields made
    // above, so it must come after them.
    awakeFromNib();
}

void STWProfileInfoCell::awakeFromNib()
{
    auto background = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(bounds());
    // First and last at once makes the row a group of its own, with all four corners rounded.
    background->setFirst(true);
    background->setLast(true);
    setBackgroundView(background);
    // An empty clear view stands in for the selection background, so selecting the row paints
    // nothing over it.
    auto selected = std::make_shared<ui::View>(bounds());
    selected->setBackgroundColor(ui::Color::clear());
    selected->setOpaque(false);
    setSelectedBackgroundView(selected);
    setBackgroundColor(ui::Color::clear());
    setAccessoryView(nullptr); // the row leads nowhere: no caret
    setAccessoryType(ui::TableViewCellAccessoryType::None);

    std::weak_ptr<STWProfileInfoCell> weak = sharedAs<STWProfileInfoCell>();
    // The cell keeps the recognizer, so the closure holds the cell weakly to avoid a cycle. The
    // location is asked for in the cell's coordinates, which `didTapCell` expects.
    m_cellTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock())
            self->didTapCell(recognizer.locationInView(self.get()));
    });
    contentView()->addGestureRecognizer(m_cellTap);

    m_horizontalStroke = std::make_shared<ui::View>();
    m_verticalStroke = std::make_shared<ui::View>();
    for (const auto& stroke : {m_horizontalStroke, m_verticalStroke}) {
        // A starting colour; `updateStyle` replaces it with the background's stroke colour when
        // there is a background.
        stroke->setBackgroundColor(MGNColor::gray(182));
        stroke->setUserInteractionEnabled(false);
        contentView()->addSubview(stroke);
    }
    m_firstNameLabel->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    m_lastNameLabel->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    m_firstNameField->setFont(ProximaNova::proximaNovaFontWithSize(15));
    m_lastNameField->setFont(ProximaNova::proximaNovaFontWithSize(15));
    // Comes last because `updateStyle` touches the strokes, labels, fields and avatar button, all
    // of which exist by now.
    updateStyle();
}

// The avatar's right edge, at 10 + 70 = 80, is the base for every horizontal position. On a phone
// the vertical line stands at 80 + 9.5 = 89.5 and the labels start at 101.5; on a tablet they
// stand at 111 and 123. Those figures are for a screen that can show half points.
void STWProfileInfoCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    const ui::Rect content = contentView()->bounds();
    const double tablet = isPadDevice() ? 21 : 0;
    const double m = kAvatarFrame.maxX();
    const double half = content.height() / 2;
    m_avatarButton->setFrame(ui::Rect(kAvatarFrame.minX(), 0, kAvatarFrame.width(), content.height()));
    // The hairlines: across the names at the middle, and down beside the avatar.
    const double strokeLeft = px(10.5) + m + tablet;
    // The width is what remains between the left start and the right margin, held at 0 so that a
    // very narrow row never gets a negative size.
    m_horizontalStroke->setFrame(ui::Rect(strokeLeft, px(45.5), std::max(0.0, content.width() - (px(8.5) + tablet) - strokeLeft), px(0.5)));
    const double strokeX = isPadDevice() ? px(31) + m : px(9.5) + m;
    m_verticalStroke->setFrame(ui::Rect(strokeX, px(0.5), px(0.5), std::max(0.0, content.height() - px(0.5) - px(-0.4))));
    // Each half: the label after the stroke, the field from 20 points right of it to 10 before the end.
    const double labelX = strokeX + 12;
    auto place = [&](const std::shared_ptr<ui::Label>& label, const std::shared_ptr<ui::TextField>& field, double y) {
        // The extra point keeps a fractional text width from cutting off the last letter. With
        // text 70 wide, a label at 101.5 is 71 wide and its field starts at 192.5; in content 300
        // wide the field gets 300 - 10 - 192.5 = 97.5.
        const double width = label->font().widthOfText(label->text()) + 1;
        label->setFrame(ui::Rect(labelX, y, width, half));
        const double fieldX = labelX + width + 20;
        field->setFrame(ui::Rect(fieldX, y, std::max(0.0, content.maxX() - 10 - fieldX), half));
    };
    // The first name takes the upper half and the last name the lower, the same split `didTapCell`
    // uses to choose a field.
    place(m_firstNameLabel, m_firstNameField, 0);
    place(m_lastNameLabel, m_lastNameField, half);
}

// A null user empties the row: both fields are cleared and the empty address brings back the
// avatar placeholder.
void STWProfileInfoCell::setUser(STWUser* user)
{
    m_user = user;
    m_avatarButton->setAvatarURL(user ? user->avatarURL() : QUrl());
    m_firstNameField->setText(user ? user->firstName() : QString());
    m_lastNameField->setText(user ? user->lastName() : QString());
}

void STWProfileInfoCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    // A restyle may come before the set-up is complete. The strokes are made after the labels,
    // fields and button, so once they exist the rest does too.
    if (!m_horizontalStroke)
        return;
    if (auto background = cellBackgroundView()) {
        // The hairlines take the colour of the row's own border so that they look like one frame.
        m_horizontalStroke->setBackgroundColor(background->cellStrokeColor());
        m_verticalStroke->setBackgroundColor(background->cellStrokeColor());
    }
    m_firstNameLabel->setTextColor(textLabelColor());
    m_lastNameLabel->setTextColor(textLabelColor());
    m_firstNameField->setTextColor(detailTextLabelColor());
    m_lastNameField->setTextColor(detailTextLabelColor());
    // The button picks its colours from the theme while drawing, so a redraw is all it needs.
    m_avatarButton->setNeedsDisplay();
}

bool STWProfileInfoCell::textFieldShouldReturn(ui::TextField* field)
{
    if (field)
        field->resignFirstResponder();
    // The Return key only ends the editing; the field is told not to act on it further.
    return false;
}

void STWProfileInfoCell::didTapCell(ui::Point location)
{
    // The button's frame is in its parent's coordinates and the tap in the cell's, so the frame is
    // converted before they are compared. Without a parent the plain frame has to do.
    const ui::Rect avatar = m_avatarButton->superview()
        ? m_avatarButton->superview()->convertRectToView(m_avatarButton->frame(), this)
        : m_avatarButton->frame();
    // Only the right edge is tested, so the margin left of the avatar counts as the avatar too:
    // with the edge at 80, a tap at x = 5 opens it.
    if (location.x < avatar.maxX()) {
        // Sends the event a direct tap would send, so whoever listens to the button needs no
        // second path.
        m_avatarButton->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        return;
    }
    // A tap on the exact middle goes to the last name: in a row 90 high, y = 44 picks the first
    // name and y = 45 the last.
    if (location.y < bounds().midY())
        m_firstNameField->becomeFirstResponder();
    else
        m_lastNameField->becomeFirstResponder();
}
