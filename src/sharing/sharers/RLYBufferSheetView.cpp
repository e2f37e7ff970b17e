/*
 * Builds the composer's screen and carries one update from opening to the sharer. loadView makes
 * the views with the text hidden, then getBufferProfiles draws the kept list and asks the service
 * for a fresh one. The first strip built queues shortenLinks, and revealText shows the text once
 * there are no links or a reply has come. Selection, pictures and running avatar work are held by
 * profile id, so they outlast a rebuilt strip. Avatar decoding runs on a queue and returns to the
 * main thread, where the sheet's state is changed; callbacks hold the sheet weakly.
 */
#include "sharing/sharers/RLYBufferSheetView.h"

#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"
#include "sharing/sharers/RLYBuffer.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLimit = 140;
constexpr int kLinkLength = 20;
constexpr double kButtonWidth = 44;
constexpr double kButtonHeight = 49;
constexpr double kAvatarSize = 44;
// The strip fills y 6 to 55; loadView puts the grey rule at 6 + 49 + 6 = 61 and the text at 62.
constexpr double kStripTop = 6;
// Avatars are kept at twice the size they are shown.
constexpr int kAvatarPixels = 88;

// profileX repeats 650 and 320 as literals, so a new page width has to be set in both places.
double pageWidth(bool tablet)
{
    return tablet ? 650 : 320;
}

// The last button must end inside its page: on phones 7 + 5 * 52.7 + 44 = 314.5 of 320, on tablets
// 15 + 11 * 52.7 + 44 = 638.7 of 650.
int perPage(bool tablet)
{
    return tablet ? 12 : 6;
}

// "twitter" gives "rlybuffer-twitter-icon". Other services give a null name, for which the strip
// adds no badge view.
QString badgeFor(const QString& service)
{
    if (service == QLatin1String("twitter") || service == QLatin1String("facebook") || service == QLatin1String("linkedin"))
        return QStringLiteral("rlybuffer-%1-icon").arg(service);
    return QString();
}

// The picture decoded at the size it is kept and re-encoded as JPEG at full quality; empty for bytes that are
// no picture. Any thread.
QByteArray avatarJpeg(const QByteArray& bytes)
{
    QBuffer in;
    // The data goes in before the buffer is opened; QBuffer ignores setData while it is open.
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // The size is asked for before decoding, so the reader can scale as it reads. A format that
    // cannot tell its size beforehand is turned away with the unreadable bytes.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return {};
    // Expanding makes the shorter side 88 and lets the longer one run over: 200 x 100 becomes 176
    // x 88. Nothing is cropped here.
    reader.setScaledSize(size.scaled(kAvatarPixels, kAvatarPixels, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(100);
    // JPEG has no alpha channel, so the picture is brought to plain RGB first.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return {};
    return out.data();
}

} // namespace

std::shared_ptr<RLYBufferSheetView> RLYBufferSheetView::make(const std::shared_ptr<RLYBuffer>& delegate, const QString& token,
                                                             const QString& updateCopy)
{
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<RLYBufferSheetView> sheet(new RLYBufferSheetView);
    sheet->delegate_ = delegate;
    sheet->accessToken_ = token;
    sheet->updateCopy_ = updateCopy;
    sheet->setTitle(QStringLiteral("Add to Buffer"));
    // The sheet owns both buttons and they own their actions; a strong pointer in an action would
    // close a cycle and keep the sheet alive for good.
    std::weak_ptr<RLYBufferSheetView> weak = sheet;
    sheet->cancel_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancel();
    });
    sheet->done_ = std::make_shared<ui::BarButtonItem>(QStringLiteral("Done"), ui::BarButtonItemStyle::Done,
                                                       [weak](ui::BarButtonItem&) {
                                                           if (auto self = weak.lock())
                                                               self->addBufferStatus();
                                                       });
    sheet->navigationItem()->setLeftBarButtonItem(sheet->cancel_);
    sheet->navigationItem()->setRightBarButtonItem(sheet->done_);
    return sheet;
}

RLYBufferSheetView::~RLYBufferSheetView()
{
    // The buttons are shared and may outlive the sheet, so their actions are emptied.
    cancel_->setAction({});
    done_->setAction({});
    // The weak pointers have expired by now, so a callback that cancel() might run cannot reach
    // back and change requests_ during this loop.
    for (const auto& request : requests_)
        request->cancel();
    if (profilesRequest_)
        profilesRequest_->cancel();
    // Set by loadView; a sheet whose view was never loaded has nothing to remove.
    if (observing_)
        NotificationCenter::defaultCenter().removeObserver(this);
}

bool RLYBufferSheetView::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    return ui::Device::current().isTablet() || orientation == ui::InterfaceOrientation::Portrait
        || orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

// ---- the screen ----

void RLYBufferSheetView::loadView()
{
    const bool tablet = ui::Device::current().isTablet();
    // A starting size from which the frames below are worked out; the autoresizing masks carry
    // them to the real size.
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, tablet ? 768 : 320, 416));
    root->setBackgroundColor(ui::Color::whiteColor());
    setView(root);

    // The contents sit in a view of their own, so keyboardWillChange can shrink them while the
    // root keeps its full height as the measure.
    contentView_ = std::make_shared<ui::View>(root->bounds());
    contentView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    contentView_->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(contentView_);

    const double page = pageWidth(tablet);
    const double width = root->bounds().width();
    // Centres one page: on tablets (768 - 650) / 2 = 59 from the left, on phones 0.
    profileScrollView_ = std::make_shared<ui::ScrollView>(
        ui::Rect(std::max(0.0, std::floor((width - page) / 2)), kStripTop, page, kButtonHeight));
    profileScrollView_->setPagingEnabled(true);
    profileScrollView_->setShowsHorizontalScrollIndicator(false);
    profileScrollView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    contentView_->addSubview(profileScrollView_);

    auto rule = std::make_shared<ui::View>(ui::Rect(0, kStripTop + kButtonHeight + 6, width, 1));
    rule->setBackgroundColor(ui::Color::white(0.85));
    rule->setAutoresizingMask(ui::FlexibleWidth);
    contentView_->addSubview(rule);

    const double textTop = kStripTop + kButtonHeight + 7;
    // From 62 down to 24 above the bottom, which leaves room for the counter: 416 - 62 - 24 = 330
    // high at the starting size.
    updateTextView_ = std::make_shared<ui::TextView>(ui::Rect(0, textTop, width, root->bounds().height() - textTop - 24));
    updateTextView_->setFont(ui::Font::systemFont(17));
    updateTextView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    updateTextView_->setText(updateCopy_);
    // Hidden until revealText, so the user does not type before the links have been looked at.
    updateTextView_->setHidden(true);
    // Set after the text: textViewDidChange writes to updateCharLabel_, which does not exist until
    // further down.
    updateTextView_->setDelegate(sharedAs<RLYBufferSheetView>());
    contentView_->addSubview(updateTextView_);

    updateCharLabel_ = std::make_shared<ui::Label>(ui::Rect(width - 110, root->bounds().height() - 22, 100, 18));
    updateCharLabel_->setTextAlignment(ui::TextAlignment::Right);
    updateCharLabel_->setTextColor(ui::Color::darkGray());
    updateCharLabel_->setFont(ui::Font::systemFont(13));
    updateCharLabel_->setBackgroundColor(ui::Color::clear());
    updateCharLabel_->setAccessibilityLabel(RLYText("Characters left"));
    updateCharLabel_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    updateCharLabel_->setHidden(true);
    contentView_->addSubview(updateCharLabel_);

    // Keeps a second loadView from registering the observers twice, and tells the destructor that
    // there are some to remove.
    if (!observing_) {
        observing_ = true;
        std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
        for (const QString& name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
            const bool showing = name == UIKeyboardWillShowNotification;
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [weak, showing](const Notification& n) {
                if (auto self = weak.lock())
                    self->keyboardWillChange(n.userInfo, showing);
            });
        }
    }
    // Has to come last: a kept list is drawn within this call, and that uses the strip, the text
    // view and the counter.
    getBufferProfiles();
}

void RLYBufferSheetView::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    detectLinksAndUpdateCharactersRemaining();
}

void RLYBufferSheetView::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

// Fits the contents above the keyboard, or gives them the root's full height when it hides. With a
// root 416 high and the keyboard's top at 200 in it, the contents become 200 high.
void RLYBufferSheetView::keyboardWillChange(const QVariantMap& userInfo, bool showing)
{
    if (!isViewLoaded() || !contentView_)
        return;
    const ui::ViewPtr root = view();
    double height = root->bounds().height();
    if (showing) {
        const ui::Rect keyboard = ui::Rect::fromQt(userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF());
        double top = keyboard.minY();
        // The keyboard's frame is in screen coordinates, so its origin goes through the window
        // into the root's. Without a window the screen value is used as it is.
        if (auto window = root->window())
            top = root->convertPointFromView(window->convertPointFromScreen(keyboard.origin), window.get()).y;
        // A keyboard that starts below the view takes nothing away, and one that starts above it
        // leaves a height of 0, not a negative one.
        height = std::clamp(top, 0.0, height);
    }
    const double duration = userInfo.value(UIKeyboardAnimationDurationUserInfoKey).toDouble();
    auto content = contentView_;
    const double width = root->bounds().width();
    // The shared view is captured, not the sheet, so the block does not depend on the sheet still
    // being there.
    ui::View::animate(duration, [content, width, height] { content->setFrame(ui::Rect(0, 0, width, height)); });
}

// ---- profiles ----

QString RLYBufferSheetView::profileId(const QVariant& profile)
{
    // Ids are used as text keys throughout, so the number 42 and the text "42" give the same key.
    // An id of another type, a double included, gives a null text, which readProfiles takes as no
    // id.
    const QVariant id = profile.toMap().value(QStringLiteral("id"));
    if (id.typeId() == QMetaType::QString)
        return id.toString();
    if (id.typeId() == QMetaType::LongLong || id.typeId() == QMetaType::Int)
        return QString::number(id.toLongLong());
    return QString();
}

std::optional<QVariantList> RLYBufferSheetView::readProfiles(const QVariant& json, QString* error)
{
    if (json.typeId() != QMetaType::QVariantList) {
        if (error)
            *error = QStringLiteral("the profile list is not an array");
        return std::nullopt;
    }
    const QVariantList list = json.toList();
    // One bad entry refuses the whole list. Both sources of profiles_ pass through here, so the
    // code that walks it may count on maps with a nonempty id.
    for (const QVariant& profile : list) {
        if (profile.typeId() != QMetaType::QVariantMap || profileId(profile).isEmpty()) {
            if (error)
                *error = QStringLiteral("a profile is not an object with an id");
            return std::nullopt;
        }
    }
    return list;
}

QVariantList RLYBufferSheetView::getOfflineProfileList()
{
    const QString path = RLYBuffer::offlineBufferProfileListPath();
    // No kept file is the normal state before a first list was saved, so it is not logged.
    if (!Paths::fileExists(path))
        return {};
    QString error;
    const QVariant stored = Plist::readFile(path, &error);
    QString problem;
    const std::optional<QVariantList> profiles = readProfiles(stored, &problem);
    if (!profiles) {
        // The reader's own error goes first; the complaint about the shape would merely follow
        // from it.
        qCWarning(lcSharing) << "sharing: Buffer's kept profile list cannot be read:" << (error.isEmpty() ? problem : error);
        return {};
    }
    return *profiles;
}

bool RLYBufferSheetView::saveOfflineProfilesList(const QVariantList& profiles)
{
    // Values a property list cannot hold (nulls from the JSON) leave the kept copy.
    QVariantList kept;
    for (const QVariant& profile : profiles) {
        QVariantMap map = profile.toMap();
        // erase() already returns the following entry, so the iterator is stepped only when the
        // value stays.
        for (auto it = map.begin(); it != map.end();) {
            if (!Plist::canHold(it.value()))
                it = map.erase(it);
            else
                ++it;
        }
        kept << map;
    }
    QString error;
    if (!Plist::writeFile(RLYBuffer::offlineBufferProfileListPath(), kept, &error)) {
        qCWarning(lcSharing) << "sharing: Buffer's profile list could not be kept:" << error;
        return false;
    }
    return true;
}

void RLYBufferSheetView::getBufferProfiles()
{
    STWSharedDelegate::mainDelegate()->displayActivity(RLYText("Loading Profiles"));
    const QVariantList cached = getOfflineProfileList();
    // The kept list is drawn before the request is made, so the composer can be used while the
    // answer is awaited.
    if (!cached.isEmpty()) {
        profiles_ = cached;
        populateProfileDisplay();
    }
    auto sharer = delegate();
    if (!sharer)
        return;
    // The sheet holds the request, so the callback must not hold the sheet strongly in return.
    std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
    profilesRequest_ = RLYRequest::make(Url(sharer->profilesURL(accessToken_).toString(QUrl::FullyEncoded)), QString(),
                                        [weak](RLYRequest& request) {
                                            if (auto self = weak.lock())
                                                self->loadBufferProfiles(request);
                                        },
                                        QStringLiteral("GET"), true);
}

void RLYBufferSheetView::loadBufferProfiles(RLYRequest& request)
{
    // The member may be the last owner of the request whose callback is running; this copy keeps
    // it alive to the end of the method. Clearing the member makes profilesLoading() false.
    auto keep = profilesRequest_;
    profilesRequest_.reset();
    QString problem;
    std::optional<QVariantList> received;
    // A failed request, a reply that is no JSON and a list of the wrong shape all leave `received`
    // empty and share the handling below.
    if (!request.succeeded()) {
        problem = request.response().statusCode() ? QStringLiteral("status %1").arg(request.response().statusCode())
                                                  : QStringLiteral("no answer");
    } else {
        const JsonParseResult parsed = parseJson(request.data());
        if (!parsed.ok())
            problem = QStringLiteral("the reply is no JSON");
        else
            received = readProfiles(parsed.value, &problem);
    }
    if (!received) {
        qCInfo(lcSharing) << "sharing: Buffer's profiles could not be had:" << problem;
        if (profiles_.isEmpty())
            profilesUnavailable();
        else
            STWSharedDelegate::mainDelegate()->hideActivity(); // the kept list stands
        return;
    }
    // An equal list leaves the strip alone. Values dropped on saving count as a difference, so a
    // list containing nulls is drawn again after its kept copy. profiles_ is set before the strip
    // is built from it.
    if (*received != profiles_) {
        profiles_ = *received;
        saveOfflineProfilesList(profiles_);
        populateProfileDisplay();
    } else if (populateCount_ == 0) {
        populateProfileDisplay(); // an empty list, as kept: the strip stays empty and the text shows
    }
}

void RLYBufferSheetView::profilesUnavailable()
{
    STWSharedDelegate::mainDelegate()->hideActivity();
    // The sharer may let go of the sheet when told of the cancellation; this reference holds it
    // until the method returns.
    auto keep = sharedAs<RLYBufferSheetView>();
    if (auto sharer = delegate()) {
        sharer->composerAlert(QStringLiteral("No Profiles"),
                              QStringLiteral("Your Buffer profiles could not be loaded. Please try again later."));
        sharer->composerCancelled();
    }
}

// The left edge of a button within the whole paged strip. On phones index 7 is page 1, place 1:
// 320 + 7 + 52.7 = 379.7. On tablets the first of a page stands at 10 and the others count from
// 15, so index 12 is at 660 and index 13 at 717.7.
double RLYBufferSheetView::profileX(int index, bool tablet)
{
    const int page = index / perPage(tablet);
    const int k = index % perPage(tablet);
    if (!tablet)
        return page * 320 + 7 + k * 52.7;
    return k == 0 ? page * 650 + 10 : page * 650 + 15 + k * 52.7;
}

double RLYBufferSheetView::stripContentWidth(int count, bool tablet)
{
    // Rounds up to full pages: 7 profiles on a phone make (7 + 5) / 6 = 2 pages, 640 wide. An
    // empty list still gets one page.
    const int pages = std::max(1, (count + perPage(tablet) - 1) / perPage(tablet));
    return pages * pageWidth(tablet);
}

// Throws the old buttons away and builds the strip anew from profiles_. It runs for the kept list
// and again when a different one arrives, so whatever must survive is looked up by id, not by
// position.
void RLYBufferSheetView::populateProfileDisplay()
{
    if (!profileScrollView_)
        return;
    // loadBufferProfiles reads a count of 0 as "no strip built yet".
    ++populateCount_;
    const bool tablet = ui::Device::current().isTablet();
    const auto old = profileScrollView_->subviews(); // a copy: removing changes the list
    for (const auto& subview : old)
        subview->removeFromSuperview();
    // Picked ids whose profile is gone leave the selection.
    QStringList present;
    for (const QVariant& profile : profiles_)
        present << profileId(profile);
    selectedProfiles_.erase(std::remove_if(selectedProfiles_.begin(), selectedProfiles_.end(),
                                           [&](const QString& id) { return !present.contains(id); }),
                            selectedProfiles_.end());

    std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
    for (int i = 0; i < profiles_.size(); ++i) {
        const QVariantMap profile = profiles_[i].toMap();
        const QString id = profileId(profile);
        auto button = std::make_shared<ui::Button>(ui::Rect(profileX(i, tablet), 0, kButtonWidth, kButtonHeight));
        // toggleAccount and avatarArrived turn this tag back into an index of profiles_, so the
        // strip must be rebuilt whenever that list changes.
        button->setTag(i + 1);
        button->setAlpha(0.5);
        button->setBackgroundColor(ui::Color::clear());
        button->setAccessibilityLabel(QStringLiteral("%1 %2").arg(profile.value(QStringLiteral("service_username")).toString(),
                                                                   profile.value(QStringLiteral("service")).toString()));
        button->addTarget(this, QStringLiteral("toggleAccount:"), ui::ControlEventTouchUpInside,
                          [weak](ui::Control& sender, const ui::Event*) {
                              if (auto self = weak.lock())
                                  self->toggleAccount(static_cast<ui::Button&>(sender));
                          });

        auto avatar = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kAvatarSize, kAvatarSize));
        // Leaves the taps to the button underneath.
        avatar->setUserInteractionEnabled(false);
        avatar->setBackgroundColor(ui::Color::white(0.9));
        // avatarArrived finds the picture inside its button by this tag, which lies above the
        // button tags of any list under 1000 profiles.
        avatar->setTag(1000);
        // The picture comes from memory, then from the folder, then from the service. The last two
        // answer later through avatarArrived; until then the grey ground shows.
        const QString path = RLYBuffer::avatarPath(id);
        if (const auto shown = avatarImages_.find(id); shown != avatarImages_.end())
            avatar->setImage(shown->second); // a rebuilt strip keeps the pictures it has
        else if (Paths::fileExists(path))
            showKeptAvatar(id, path);
        else
            addAvatartoBufferCacheforProfile(id, profile.value(QStringLiteral("avatar")).toString());
        button->addSubview(avatar);

        const QString badge = badgeFor(profile.value(QStringLiteral("service")).toString());
        if (!badge.isEmpty()) {
            // 31 + 13 = 44: the badge sits in the avatar's bottom right corner, and is added after
            // it to lie on top.
            auto badgeView = std::make_shared<ui::ImageView>(ui::Rect(31, 31, 13, 13));
            badgeView->setImage(ui::Image::named(badge));
            badgeView->setUserInteractionEnabled(false);
            button->addSubview(badgeView);
        }
        // Compared as text, so the number 1 and the text "1" both count. The check of the
        // selection keeps a rebuilt strip from listing an id twice.
        if (profile.value(QStringLiteral("default")).toString() == QLatin1String("1") && !selectedProfiles_.contains(id))
            selectedProfiles_ << id;
        if (selectedProfiles_.contains(id)) {
            button->setAlpha(1.0);
            button->setBackgroundImage(ui::Image::named(QStringLiteral("rlybuffer-active")), 0);
        }
        profileScrollView_->addSubview(button);
    }
    // The content is lower than the 49 of the strip's frame, so it scrolls sideways only.
    profileScrollView_->setContentSize(ui::Size(stripContentWidth(int(profiles_.size()), tablet), 44));
    detectTwitterAccountActive();
    if (!shortenQueued_) {
        // Once per composer: a strip rebuilt from the fresh list finds the links shortened already.
        shortenQueued_ = true;
        // Put off to the next turn because a kept list brings loadView here: the view should be
        // finished before revealText asks for the keyboard.
        nextTurn([weak] {
            if (auto self = weak.lock())
                self->shortenLinks();
        });
    }
}

void RLYBufferSheetView::toggleAccount(ui::Button& button)
{
    // A tag outside the list, such as 0, is ignored.
    const int index = button.tag() - 1;
    if (index < 0 || index >= profiles_.size())
        return;
    const QString id = profileId(profiles_[index]);
    if (!selectedProfiles_.contains(id)) {
        selectedProfiles_ << id;
        button.setAlpha(1.0);
        button.setBackgroundImage(ui::Image::named(QStringLiteral("rlybuffer-avatar-active")), 0);
    } else {
        selectedProfiles_.removeAll(id);
        button.setAlpha(0.5);
        button.setBackgroundImage(nullptr, 0);
    }
    // The change may have added or removed the last picked Twitter profile, which decides whether
    // the counter shows.
    detectTwitterAccountActive();
}

bool RLYBufferSheetView::twitterAccountActive() const
{
    for (const QVariant& profile : profiles_)
        if (profile.toMap().value(QStringLiteral("service")).toString() == QLatin1String("twitter")
            && selectedProfiles_.contains(profileId(profile)))
            return true;
    return false;
}

// Recounts first, so the counter is current when it appears. It also stays hidden as long as the
// text does, whatever is picked.
void RLYBufferSheetView::detectTwitterAccountActive()
{
    if (!updateCharLabel_)
        return;
    detectLinksAndUpdateCharactersRemaining();
    updateCharLabel_->setHidden(!twitterAccountActive() || updateTextView_->isHidden());
}

// ---- avatars ----

OperationQueue& RLYBufferSheetView::avatarQueue()
{
    // One queue for all composers, made on first use and never deleted, so blocks may outlast the
    // sheet that queued them. Two run at a time.
    static OperationQueue* queue = [] {
        auto* q = new OperationQueue;
        q->setMaxConcurrentOperationCount(2);
        return q;
    }();
    return *queue;
}

void RLYBufferSheetView::addAvatartoBufferCacheforProfile(const QString& profileId, const QString& url)
{
    const QUrl address(url);
    // A strip rebuilt during a fetch asks for the same avatar again; the id in the set stops a
    // second one.
    if (avatarsInFlight_.contains(profileId))
        return;
    if (!RLYOAuthSharer::isAllowedAddress(address)) { // HTTPS, or this machine's loopback server
        qCInfo(lcSharing) << "sharing: a Buffer avatar's address is neither HTTPS nor on this machine; not fetched";
        return;
    }
    // The id stays in the set until avatarArrived removes it, so each way out of the callback
    // below has to end there, failures with a null picture. Otherwise the avatar would count as
    // pending for good.
    avatarsInFlight_.insert(profileId);
    std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
    const QString path = RLYBuffer::avatarPath(profileId);
    auto request = RLYRequest::make(
        Url(address.toString(QUrl::FullyEncoded)), QString(),
        [weak, profileId, path](RLYRequest& request) {
            const bool ok = request.succeeded();
            // The bytes are taken out here because the queued block runs later, when requests_ no
            // longer holds the request.
            const QByteArray bytes = request.data();
            if (auto self = weak.lock())
                self->requests_.removeIf([&](const auto& r) { return r.get() == &request; });
            if (!ok) {
                qCInfo(lcSharing) << "sharing: a Buffer avatar could not be fetched; status" << request.response().statusCode();
                dispatchMain([weak, profileId] {
                    if (auto self = weak.lock())
                        self->avatarArrived(profileId, nullptr);
                });
                return;
            }
            // Decoding and writing happen off the main thread; the picture comes back to the strip.
            RLYBufferSheetView::avatarQueue().addOperationWithBlock([weak, profileId, path, bytes] {
                QByteArray jpeg = avatarJpeg(bytes);
                if (jpeg.isEmpty())
                    qCInfo(lcSharing) << "sharing: a Buffer avatar is no picture; nothing is kept";
                else if (path.isEmpty() || !Paths::writeFileAtomically(path, jpeg)) {
                    qCWarning(lcSharing) << "sharing: a Buffer avatar could not be kept";
                }
                // Made from the re-encoded JPEG, so what shows now is what showKeptAvatar will
                // read next time. Scale 2 turns 88 pixels into 44 points. A picture that could not
                // be written is still shown.
                ui::ImagePtr image = jpeg.isEmpty() ? nullptr : ui::Image::fromData(jpeg, 2.0);
                dispatchMain([weak, profileId, image] {
                    if (auto self = weak.lock())
                        self->avatarArrived(profileId, image);
                });
            });
        },
        QStringLiteral("GET"), false);
    // Listed before it starts, so the callback finds it to remove however soon it runs.
    requests_ << request;
    request->start();
}

void RLYBufferSheetView::showKeptAvatar(const QString& profileId, const QString& path)
{
    // Shares the set with the fetches, so an avatar is either being read or being fetched, not
    // both.
    if (avatarsInFlight_.contains(profileId))
        return;
    avatarsInFlight_.insert(profileId);
    // Decoded off the main thread: the strip shows at once and each picture comes on its own turn.
    std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
    // The sheet is locked in the main-thread block alone. A lock taken on the queue could turn out
    // to be the last reference and would destroy the views off the main thread.
    avatarQueue().addOperationWithBlock([weak, profileId, path] {
        ui::ImagePtr image = ui::Image::fromFile(path, 2.0);
        if (!image)
            qCInfo(lcSharing) << "sharing: a kept Buffer avatar cannot be read";
        dispatchMain([weak, profileId, image] {
            if (auto self = weak.lock())
                self->avatarArrived(profileId, image);
        });
    });
}

void RLYBufferSheetView::avatarArrived(const QString& profileId, const ui::ImagePtr& image)
{
    // Comes before the early return, so that a failed avatar may be tried again by a later strip.
    avatarsInFlight_.remove(profileId);
    if (!image || !profileScrollView_)
        return;
    // Kept even if the profile has left the list meanwhile; a later strip that has it again takes
    // the picture from here.
    avatarImages_[profileId] = image;
    // The list may have changed while the picture was on its way, so the button is found by id and
    // not by a remembered index.
    for (int i = 0; i < profiles_.size(); ++i) {
        // Qualified because the parameter hides the static method of the same name.
        if (RLYBufferSheetView::profileId(profiles_[i]) != profileId)
            continue;
        if (auto button = profileScrollView_->viewWithTag(i + 1))
            if (auto avatar = std::dynamic_pointer_cast<ui::ImageView>(button->viewWithTag(1000)))
                avatar->setImage(image);
    }
}

// ---- the text ----

int RLYBufferSheetView::charactersRemaining(const QString& text)
{
    // Takes off the whole text, then gives back each link's length less 20. 100 characters with a
    // link of 50 leave 140 - 100 + 50 - 20 = 70; a link of 12 costs 8 more than its length.
    // Shortening a link therefore does not change the count. The size is in UTF-16 units, so most
    // emoji count as two or more.
    int left = kLimit - int(text.size());
    for (const DetectedLink& link : LinkDetector::links(text))
        left += int(link.length) - kLinkLength;
    return left;
}

int RLYBufferSheetView::detectLinksAndUpdateCharactersRemaining()
{
    // Before loadView there is no text view, so the text handed to make() is counted.
    if (!updateTextView_)
        return charactersRemaining(updateCopy_);
    const int left = charactersRemaining(updateTextView_->text());
    updateCharLabel_->setText(QString::number(left));
    updateCharLabel_->setTextColor(left < 0 ? ui::Color::red() : ui::Color::darkGray());
    return left;
}

// Ends the waiting state. It runs again for each reply to a shortening, so it must bear being
// repeated. The text is unhidden before detectTwitterAccountActive, which keeps the counter hidden
// while the text is.
void RLYBufferSheetView::revealText()
{
    STWSharedDelegate::mainDelegate()->hideActivity();
    updateTextView_->setHidden(false);
    detectTwitterAccountActive();
    updateTextView_->becomeFirstResponder();
}

void RLYBufferSheetView::shortenLinks()
{
    auto sharer = delegate();
    if (!sharer || !updateTextView_)
        return;
    const QString text = updateTextView_->text();
    const QList<DetectedLink> links = LinkDetector::links(text);
    if (links.isEmpty()) {
        revealText();
        return;
    }
    STWSharedDelegate::mainDelegate()->displayActivity(RLYText("Shortening Links"));
    std::weak_ptr<RLYBufferSheetView> weak = sharedAs<RLYBufferSheetView>();
    // A separate list for starting: a callback that ran within start() would take its request out
    // of requests_ during the loop. It also lets shortensPending_ reach its full count before the
    // first reply lowers it.
    QList<std::shared_ptr<RLYRequest>> started;
    for (const DetectedLink& link : links) {
        QString address = text.mid(link.location, link.length);
        // The plain http prefix is taken off before the address goes to the service; an https one
        // stays.
        address.remove(QStringLiteral("http://")).remove(QStringLiteral("Http://"));
        auto request = RLYRequest::make(Url(sharer->shortenURL(accessToken_, address).toString(QUrl::FullyEncoded)),
                                        QString(),
                                        [weak](RLYRequest& request) {
                                            if (auto self = weak.lock())
                                                self->linkShortened(request);
                                        },
                                        QStringLiteral("GET"), false);
        requests_ << request;
        started << request;
        ++shortensPending_;
    }
    // All at once: each reply replaces its own link.
    for (const auto& request : started)
        request->start();
}

void RLYBufferSheetView::linkShortened(RLYRequest& request)
{
    // requests_ may hold the last reference, and the request is still read after it has been
    // removed there.
    auto keep = request.shared_from_this();
    requests_.removeIf([&](const auto& r) { return r.get() == &request; });
    --shortensPending_;
    if (request.succeeded()) {
        // A reply that is no object gives an empty map, so both addresses come out empty and the
        // text stays as it is.
        const QVariantMap reply = jsonValue(request.data()).toMap();
        const QVariant longValue = reply.value(QStringLiteral("long_url"));
        const QVariant shortValue = reply.value(QStringLiteral("url"));
        const QString longURL = longValue.typeId() == QMetaType::QString ? longValue.toString() : QString();
        const QString shortURL = shortValue.typeId() == QMetaType::QString ? shortValue.toString() : QString();
        // A reply that would not make the text shorter is left aside.
        if (!longURL.isEmpty() && !shortURL.isEmpty() && shortURL.size() < longURL.size()) {
            // The text is read afresh, since other replies or the user may have changed it. The
            // link is replaced by its wording, not by its position, which those changes would have
            // moved; each occurrence is replaced.
            QString text = updateTextView_->text();
            text.replace(longURL, shortURL);
            updateTextView_->setText(text);
        }
    } else {
        qCInfo(lcSharing) << "sharing: a Buffer link could not be shortened; status" << request.response().statusCode();
    }
    // Also reached after a failure, or the text would stay hidden when no link could be shortened.
    revealText();
}

// ---- Done and Cancel ----

void RLYBufferSheetView::addBufferStatus()
{
    auto sharer = delegate();
    if (!sharer || !updateTextView_)
        return;
    // The checks run from the profiles to the text to its length, and the first that fails gives
    // the one alert. The composer stays open with its text and selection.
    if (selectedProfiles_.isEmpty()) {
        sharer->composerAlert(QStringLiteral("No Profiles Selected"), QStringLiteral("Select profile(s) to add this update to."));
        return;
    }
    const QString text = updateTextView_->text();
    if (text.isEmpty()) {
        sharer->composerAlert(QStringLiteral("No update content"), QStringLiteral("Please add some content to this update."));
        return;
    }
    // The length counts only while a Twitter profile is picked; for the other services a negative
    // count does not stop the update.
    if (twitterAccountActive() && detectLinksAndUpdateCharactersRemaining() < 0) {
        sharer->composerAlert(QStringLiteral("Update too long"), QStringLiteral("Please reduce the number of characters."));
        return;
    }
    updateTextView_->resignFirstResponder();
    // Holds the sheet during the call, in case the sharer lets go of it while taking the update.
    auto keep = sharedAs<RLYBufferSheetView>();
    sharer->postBufferUpdate(text, selectedProfiles_);
}

void RLYBufferSheetView::cancel()
{
    auto keep = sharedAs<RLYBufferSheetView>();
    // The composer can be cancelled while profiles are loading or links are being shortened, so
    // the notice is taken down here. Requests still running are stopped by the destructor.
    STWSharedDelegate::mainDelegate()->hideActivity();
    if (auto sharer = delegate())
        sharer->composerCancelled();
}
