/*
 * Shares a link by filling a web service's submission address and showing that page in the in-app
 * browser. The static table supplies names, host setting and path; `urlTemplate` joins host and
 * path, `filledTemplate` escapes the result and puts in the link and title, and `send` passes the
 * parsed address to `sendAction`. That step checks the address before it touches the pasteboard,
 * the stored link hash or the screen. The sharer's only state of its own is the pointer to its
 * table row, which may be null.
 */
#include "sharing/sharers/RLYLegacySharer.h"

#include "data/extras/AppSettings.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "sharing/core/RLYHelper.h"
#include "webapp/WebViewController.h"

namespace {

// Both markers must pass through `escapeTemplate` unchanged, because they are looked for only
// after the pattern has been escaped.
const QLatin1String kUrlPlaceholder("!URL!");
const QLatin1String kTitlePlaceholder("!TITLE!");

// Gives 0 to 15, or -1 for anything that is no hex digit; zero is a valid digit, so callers must
// test for a negative result.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

const std::vector<RLYLegacySharer::WebTemplate>& RLYLegacySharer::webTemplates()
{
    // Built once, on the first call, and constant afterwards, so a pointer to a row stays valid
    // for as long as sharers use it.
    static const std::vector<WebTemplate> templates{
        {"RLYLegBoxNet", "Box.net", nullptr, "Box", "BoxNetWebBaseURL", "https://www.box.net",
         "/api/1.0/import?url=!URL!&name=!TITLE!&import_as=link", nullptr, false},
        {"RLYLegDigg", "Digg", nullptr, nullptr, "DiggWebBaseURL", "https://digg.com",
         "/submit?phase=2&url=!URL!&title=!TITLE!", nullptr, false},
        {"RLYLegDiigo", "Diigo", nullptr, nullptr, "DiigoMobileBaseURL", "https://m.diigo.com",
         "/post?url=!URL!&title=!TITLE!", nullptr, false},
        {"RLYLegLinkedIn", "LinkedIn", nullptr, nullptr, "LinkedInWebBaseURL", "https://www.linkedin.com",
         "/shareArticle?mini=true&url=!URL!&title=!TITLE!&summary=&source=", nullptr, true},
        {"RLYLegMixx", "Mixx", nullptr, nullptr, "MixxWebBaseURL", "https://www.mixx.com", "/submit?page_url=!URL!",
         nullptr, false},
        {"RLYLegMyspace", "MySpace", nullptr, nullptr, "MySpaceWebBaseURL", "https://www.myspace.com",
         "/Modules/PostTo/Pages/?l=3&u=!URL!&t=!TITLE!&c=", nullptr, false},
        // The compact submission page fits a phone.
        {"RLYLegReddit", "Reddit", nullptr, nullptr, "RedditWebBaseURL", "https://www.reddit.com",
         "/submit.compact?url=!URL!&title=!TITLE!", "/submit?url=!URL!&title=!TITLE!", true},
        {"RLYLegStumble", "StumbleUpon", "Stumble Upon", nullptr, "StumbleUponWebBaseURL",
         "https://www.stumbleupon.com", "/submit?url=!URL!&title=!TITLE!", nullptr, true},
    };
    return templates;
}

QString RLYLegacySharer::sharerTitle() const
{
    return web_ ? QString::fromUtf8(web_->title) : QString(QLatin1String(""));
}

QString RLYLegacySharer::sharerActionSheetTitle() const
{
    return web_ && web_->actionSheetTitle ? QString::fromUtf8(web_->actionSheetTitle) : sharerTitle();
}

QString RLYLegacySharer::sharerIconName() const
{
    return web_ && web_->iconName ? QString::fromUtf8(web_->iconName) : sharerTitle();
}

bool RLYLegacySharer::shouldSTWShorten() const
{
    return web_ && web_->shorten;
}

QString RLYLegacySharer::urlTemplate() const
{
    if (!web_)
        return {};
    QString host = AppSettings::string(QString::fromLatin1(web_->hostSetting), QString::fromLatin1(web_->defaultHost));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    const char* path = ui::Device::current().isTablet() && web_->tabletPath ? web_->tabletPath : web_->path;
    return host + QString::fromLatin1(path);
}

Url RLYLegacySharer::itemURL() const
{
    return item()->URL();
}

QString RLYLegacySharer::titleValue() const
{
    const QString quoted = item()->customValueForKey(QStringLiteral("quotedText")).toString();
    // The quotation marks are added only around a non-empty quote; a title used in its place stays
    // bare.
    const QString value = quoted.isEmpty() ? item()->title() : QString(u'\u201C') + quoted + QString(u'\u201D');
    return trimWhitespaceAndNewlines(value);
}

QString RLYLegacySharer::escapeTemplate(const QString& text)
{
    // The lenient escaping would turn the "%" of an escape the template already holds into "%25".
    QString escaped;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a "%" followed by two hex digits counts as an escape. For "a b%3Ac%" the run "a b"
        // becomes "a%20b", "%3A" is copied as it is, and the last "%" stays in the final run,
        // which ends as "c%25".
        if (text[i] != QLatin1Char('%') || i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
            continue;
        escaped += addPercentEscapes(text.mid(runStart, i - runStart)) + text.mid(i, 3);
        // Together with the loop's own step this lands just behind the escape, where the next run
        // starts.
        i += 2;
        runStart = i + 1;
    }
    return escaped + addPercentEscapes(text.mid(runStart));
}

QString RLYLegacySharer::filledTemplate() const
{
    const QString pattern = urlTemplate();
    if (pattern.isEmpty())
        return {};
    // The pattern is escaped while it still holds its placeholders, so the encoded values put in
    // below do not go through this escaping. The link goes in before the title, so a title is
    // never searched for "!URL!".
    QString filled = escapeTemplate(pattern);
    filled.replace(kUrlPlaceholder, RLY::encodeURLString(itemURL()));
    filled.replace(kTitlePlaceholder, RLY::encodeTemplateValue(titleValue()));
    return filled;
}

bool RLYLegacySharer::send()
{
    // Checked before the sharer goes quiet: an item it cannot take ends with an alert that says so.
    if (!validateItem())
        return false;
    setQuiet(true);
    // Strict parsing leaves a malformed address invalid instead of repairing it, and `sendAction`
    // turns that, or an empty template, into a failed share.
    sendAction(QUrl(filledTemplate(), QUrl::StrictMode));
    // True means that the item was taken; `sendAction` has already reported how the share ended.
    return true;
}

void RLYLegacySharer::sendAction(const QUrl& filled)
{
    // A host setting without a scheme, such as "digg.com", gives a relative address and fails
    // here, before the user's clipboard is overwritten.
    if (!filled.isValid() || filled.isRelative()) {
        qCWarning(lcSharing) << "sharing:" << sharerId() << "could not fill its address";
        sendDidFailWithError(RLY::error(QStringLiteral("The address for %@ could not be made."), {sharerTitle()}));
        return;
    }
    Pasteboard::generalPasteboard().setURL(filled);
    // The clipboard prompt does not offer the address it would find there now: it hashes the pasteboard's link
    // in this same form (with its escapes, so the hash is of what it will read).
    UserDefaults::standardUserDefaults().setObject(SHA1Hash(filled.toString(QUrl::FullyEncoded)),
                                                   QStringLiteral("lastClipboardURLHash"));

    auto browser = std::make_shared<WebViewController>();
    browser->initWithURL(filled);
    auto navigation = browser->navigationItem();
    // The handler captures nothing and asks the helper when tapped, so the button keeps neither
    // the browser nor this sharer alive.
    navigation->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Done, [](ui::BarButtonItem&) { RLYHelper::currentHelper().hideCurrentViewController(); }));
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 20));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGray());
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::boldSystemFont(11));
    label->setText(RLY::localizedFormat(QStringLiteral("URL is ready to be pasted")));
    navigation->setTitleView(label);
    RLYHelper::currentHelper().showViewController(browser);
    // The share counts as finished once the page is handed over for showing; what the user does on
    // it is not followed.
    sendDidFinish();
}
