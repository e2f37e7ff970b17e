/*
 * Shows a job's progress as a text and a filled track, pulling the counts and the verb from the
 * delegate at each report. queueUpdated either refreshes both or hands over to finish, which fills
 * the track and schedules hideMe under a key of this bar's own. The next report that is acted on
 * cancels a hide still waiting. setPercent only stores its value and asks for layout;
 * layoutSubviews turns it into a width.
 */
#include "screens/MGNStatusBar.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "screens/MGNApplicationShell.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<MGNStatusBar> MGNStatusBar::create(const ui::Rect& frame)
{
    std::shared_ptr<MGNStatusBar> bar(new MGNStatusBar(frame));
    bar->setUp();
    return bar;
}

MGNStatusBar::MGNStatusBar(const ui::Rect& frame) : ui::View(frame) {}

MGNStatusBar::~MGNStatusBar()
{
    // Both the delayed hide and the observer hold a bare pointer to this bar, so they must be gone
    // before it is.
    cancelPerform(hideKey());
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString MGNStatusBar::hideKey() const
{
    // The address makes the key differ between live bars, so cancelling one bar's hide leaves
    // another's in place.
    return QStringLiteral("MGNStatusBar.hideMe.%1").arg(quintptr(this));
}

void MGNStatusBar::setUp()
{
    setBackgroundColor(ui::Color::rgb255(119, 119, 119));
    setMultipleTouchEnabled(true);
    setAutoresizingMask(ui::FlexibleWidth);

    m_statusLabel = std::make_shared<ui::Label>();
    m_statusLabel->setTextColor(ui::Color::whiteColor());
    m_statusLabel->setFont(ui::Font::boldSystemFont(13));
    m_statusLabel->setBackgroundColor(ui::Color::clear());
    m_statusLabel->setUserInteractionEnabled(false);
    // The substitute system font runs wider than the one the 160-point label was sized for: shrink a little
    // rather than cut "<verb> Complete" short.
    m_statusLabel->setAdjustsFontSizeToFitWidth(true);
    m_statusLabel->setMinimumScaleFactor(0.75);

    m_track = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 10));
    m_track->setBackgroundColor(ui::Color::clear());
    m_track->setOpaque(false);
    m_track->layer().setBorderWidth(1);
    m_track->layer().setBorderColor(ui::Color::whiteColor());
    m_track->layer().setCornerRadius(5);
    m_track->setUserInteractionEnabled(false);

    m_bar = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 8));
    m_bar->setBackgroundColor(ui::Color::whiteColor());
    m_bar->layer().setCornerRadius(5);
    m_bar->setUserInteractionEnabled(false);

    addSubview(m_statusLabel);
    addSubview(m_bar);
    // The track is a child of the fill, so it moves with the fill's origin and its own frame
    // starts at 0, 0.
    m_bar->addSubview(m_track);

    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("itemIsDone"), nullptr,
                                                    [this](const Notification&) { queueUpdated(); });
}

void MGNStatusBar::setDelegate(STWStatusBarDelegate* delegate)
{
    m_delegate = delegate;
    // Without a superview queueUpdated would return at once, so only the verb is put in place
    // here.
    if (superview())
        queueUpdated();
    else
        updateStatusWithTemplate(QStringLiteral("%@..."));
}

void MGNStatusBar::queueUpdated()
{
    if (!superview() || !m_delegate)
        return;
    // A job that gets more work after completing keeps its bar: the pending hide is dropped before
    // the counts are judged.
    cancelPerform(hideKey());
    m_hidePending = false;
    const int processed = m_delegate->processedForStatusBar();
    const int total = m_delegate->totalForStatusBar();
    // A total of zero counts as done, which also keeps the division below from a zero divisor.
    if (total <= 0 || processed >= total) {
        finish();
        return;
    }
    QString statusTemplate = QStringLiteral("%@...");
    // With 3 of 12 processed this gives "%@ 3 / 12"; arg leaves "%@" alone, and
    // updateStatusWithTemplate puts the verb there.
    if (m_delegate->showNumbersInStatusBar())
        statusTemplate = QStringLiteral("%@ %1 / %2").arg(processed).arg(total);
    updateStatusWithTemplate(statusTemplate);
    setPercent(std::clamp(double(processed) / double(total), 0.0, 1.0));
}

void MGNStatusBar::updateStatusWithTemplate(const QString& statusTemplate)
{
    const QString verb = m_delegate ? m_delegate->verbForStatusBar() : QString();
    QString text = statusTemplate;
    text.replace(QStringLiteral("%@"), verb);
    setStatus(text);
}

void MGNStatusBar::finish()
{
    setPercent(1);
    updateStatusWithTemplate(QStringLiteral("%@ Complete"));
    m_hidePending = true;
    performAfter(hideKey(), kHideDelay, [this] {
        m_hidePending = false;
        hideMe();
    });
}

void MGNStatusBar::hideMe()
{
    if (auto* shell = MGNApplicationShell::current())
        shell->setCustomStatusBarOn(false);
}

void MGNStatusBar::setStatus(const QString& status)
{
    m_status = status;
    m_statusLabel->setText(status);
    setNeedsLayout();
}

void MGNStatusBar::setPercent(double percent)
{
    m_percent = percent;
    setNeedsLayout();
}

void MGNStatusBar::willMoveToSuperview(ui::View* newSuperview)
{
    // On removal the text loses its count or "Complete", so the bar does not come back showing how
    // the last job ended.
    if (!newSuperview && superview()) {
        updateStatusWithTemplate(QStringLiteral("%@..."));
        setPercent(1);
    }
    ui::View::willMoveToSuperview(newSuperview);
}

void MGNStatusBar::layoutSubviews()
{
    const ui::Rect f = frame();
    // The phone layout works from the longer and shorter sides, so it comes out the same if the
    // frame's width and height are swapped.
    const double longer = std::max(f.width(), f.height());
    const double shorter = std::min(f.width(), f.height());
    const ui::Rect label(4, 0, 160, shorter);
    m_statusLabel->setFrame(label);
    const bool tablet = ui::Device::current().isTablet();
    // A phone bar of 320 by 20 gets a track of 320 - 4 - 164 = 152 points at x 164, y 5, filled 76
    // wide at one half and 6 at zero. A tablet bar 768 wide gets 192 - 4 = 188 points at x 576.
    const double trackWidth = std::max(0.0, tablet ? std::round(f.width() / 4) - 4 : longer - 4 - label.maxX());
    const double trackHeight = m_track->frame().height();
    m_track->setFrame(ui::Rect(0, 0, trackWidth, trackHeight));
    const double x = tablet ? f.width() - 4 - trackWidth : label.maxX();
    const double y = shorter / 2 - trackHeight / 2;
    // At least 4 % shows filled; never more than the whole track.
    const double fill = std::round(std::clamp(m_percent, 0.04, 1.0) * trackWidth);
    m_bar->setFrame(ui::Rect(x, y, fill, trackHeight));
}
