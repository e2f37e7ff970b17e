#include "app/MGNCustomStatusBar.h"

#include "data/services/AppDelegateServices.h"
#include "offline/OfflineQueue.h"
#include "platform/app/Application.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "screens/MGNStatusBar.h"
#include "screens/VorodIvevor.h"

namespace {

// The status window, above the main window while the custom status bar shows: a touch on the bar is a touch on
// the status-bar area, which the main window hears of as such (a tap there is announced).
class StatusWindow : public ui::Window {
public:
    StatusWindow(const ui::Rect& frame, std::weak_ptr<VorodIvevor> main) : ui::Window(frame), m_main(std::move(main)) {}
    void sendEvent(const ui::Event& event) override
    {
        if (auto main = m_main.lock())
            for (const auto& touch : event.allTouches())
                if (touch->phase() == ui::TouchPhase::Began || touch->phase() == ui::TouchPhase::Ended) {
                    main->statusBarTouched(touch->phase(), convertPointToWindow(touch->locationInWindow(), main.get()));
                    break;
                }
        ui::Window::sendEvent(event);
    }

private:
    std::weak_ptr<VorodIvevor> m_main;
};

} // namespace

MGNCustomStatusBar::~MGNCustomStatusBar()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_window)
        m_window->setHidden(true);
}

void MGNCustomStatusBar::install(const std::shared_ptr<VorodIvevor>& mainWindow)
{
    m_mainWindow = mainWindow;
    m_window = std::make_shared<StatusWindow>(ui::Application::sharedApplication().statusBarFrame(), mainWindow);
    m_window->setWindowLevel(ui::WindowLevelStatusBar + 1);
    m_window->setBackgroundColor(ui::Color::clear());
    m_window->setOpaque(false);
    m_window->setHidden(true);
    m_window->setClipsToBounds(true);
    // The status-bar area follows the interface orientation: the bar is laid out again after a turn.
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
                                                    [this](const Notification&) { layout(); });
}

void MGNCustomStatusBar::setOn(bool on, STWStatusBarDelegate* delegate)
{
    const ui::Rect system = ui::Application::sharedApplication().statusBarFrame();
    if (std::min(system.width(), system.height()) > 20)
        return; // a double-height status bar (a call) leaves no room: ignored, not deferred
    m_on = on;
    if (on && m_screenHidesStatusBar) {
        // Full screen: shown once the screen shows the status bar again.
        m_waitingToShow = true;
        return;
    }
    if (!on)
        m_waitingToShow = false;
    updateRoom(true);

    if (!m_bar) {
        m_wrapper = std::make_shared<ui::View>(barFrame());
        m_wrapper->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_bar = MGNStatusBar::create(m_wrapper->bounds());
        m_bar->setDelegate(delegate ? delegate : OfflineQueue::mainQueue());
    } else if (delegate) {
        m_bar->setDelegate(delegate);
    }
    if (m_window) {
        if (on) {
            layout();
            m_window->setUserInteractionEnabled(true);
            m_window->setHidden(false);
            if (m_wrapper->superview() != m_window)
                m_window->addSubview(m_wrapper);
            if (m_bar->superview() != m_wrapper)
                m_wrapper->addSubview(m_bar);
            m_bar->setAlpha(1);
            animateAsHidden(false);
        } else {
            animateAsHidden(true);
        }
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
}

void MGNCustomStatusBar::updateRoom(bool animated)
{
    auto window = m_mainWindow.lock();
    if (!window)
        return;
    // The main window itself moves down, so the screens in it and those presented over them all start below
    // the bar.
    ui::Rect frame = ui::Screen::main().bounds();
    if (m_on && !m_screenHidesStatusBar && !m_waitingToShow) {
        const double room = ui::Screen::main().statusBarAreaFrame().height();
        frame.origin.y += room;
        frame.size.height -= room;
    }
    if (window->frame() == frame)
        return;
    if (animated)
        ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { window->setFrame(frame); });
    else
        window->setFrame(frame);
}

ui::Rect MGNCustomStatusBar::barFrame() const
{
    const ui::Size s = m_window ? m_window->frame().size : ui::Screen::main().statusBarAreaFrame().size;
    return ui::Rect(0, 0, std::max(s.width, s.height), std::min(s.width, s.height));
}

void MGNCustomStatusBar::layout()
{
    if (!m_on || !m_window || !m_bar)
        return;
    if (m_window->alpha() == 0)
        m_window->setAlpha(1);
    // The screen turns its windows with the interface, so the area lies along the top edge whatever the
    // orientation and the bar reads upright without being turned.
    m_window->setFrame(ui::Screen::main().statusBarAreaFrame());
    m_wrapper->setFrame(m_window->bounds());
    m_bar->setFrame(barFrame());
    updateRoom(false);
}

void MGNCustomStatusBar::animateAsHidden(bool hidden)
{
    auto bar = m_bar;
    ui::Rect frame = bar->frame();
    frame.origin.y = hidden ? 0 : frame.height();
    ui::View::performWithoutAnimation([&] { bar->setFrame(frame); });
    frame.origin.y = hidden ? frame.height() : 0;
    std::weak_ptr<MGNCustomStatusBar> weak = weak_from_this();
    ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { bar->setFrame(frame); }, [weak, hidden](bool) {
        auto self = weak.lock();
        if (!self || !hidden || self->m_on)
            return;
        self->m_wrapper->removeFromSuperview();
        self->m_window->setHidden(true);
    });
}

void MGNCustomStatusBar::setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation)
{
    m_screenHidesStatusBar = hidden;
    updateRoom(animation != ui::StatusBarAnimation::None);
    if (!hidden) {
        std::weak_ptr<MGNCustomStatusBar> weak = weak_from_this();
        performAfter(QStringLiteral("MGNCustomStatusBar.layout"), 2 * ui::Device::kRotationDuration, [weak] {
            if (auto self = weak.lock())
                self->layout();
        });
        if (m_on && m_waitingToShow) {
            m_waitingToShow = false;
            setOn(true, nullptr);
        }
    }
    if (!m_window || !m_bar)
        return;
    // Gone with the status bar, the bar takes no touches from the screen below.
    m_window->setUserInteractionEnabled(!hidden);
    switch (animation) {
    case ui::StatusBarAnimation::Slide: {
        m_bar->setAlpha(1);
        // Out across the top edge by its height, and back.
        ui::Rect frame = ui::Screen::main().statusBarAreaFrame();
        if (hidden)
            frame.origin.y = -frame.height();
        auto window = m_window;
        ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { window->setFrame(frame); });
        break;
    }
    case ui::StatusBarAnimation::None:
        m_bar->setAlpha(hidden ? 0 : 1);
        break;
    case ui::StatusBarAnimation::Fade: {
        auto bar = m_bar;
        ui::View::animate(0.15, hidden ? 0.0 : 0.15, 0, [&] { bar->setAlpha(hidden ? 0 : 1); });
        break;
    }
    }
}
