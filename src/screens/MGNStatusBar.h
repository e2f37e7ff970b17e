#pragma once
// The thin bar that takes the system status bar's place while a long job runs (the first full download of the
// list, downloads for offline reading): a verb with an optional "processed / total" count on the left, a
// progress bar on the right; "<verb> Complete" when the job is done, and a request to hide it 2.5 s later.
// The job reports through STWStatusBarDelegate and sends `queueUpdated` (or posts "itemIsDone") as it moves.
//
// A job is done once processed reaches the total, or passes it (counts can run past the total when items are
// added while they download); the fill never grows wider than its track.
// Main thread only.
#include "data/services/STWStatusBarDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QString>

class MGNStatusBar : public ui::View {
public:
    // Make with `create` (the bar needs its shared pointer for its subviews).
    static std::shared_ptr<MGNStatusBar> create(const ui::Rect& frame = ui::Rect());
    ~MGNStatusBar() override;

    // Not retained: the delegate outlives its reports or sets another.
    STWStatusBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(STWStatusBarDelegate* delegate);
    void queueUpdated();
    void updateStatusWithTemplate(const QString& statusTemplate);
    void finish();
    // Asks the application shell to turn the custom status bar off.
    void hideMe();
    bool isHidePending() const { return m_hidePending; }

    QString status() const { return m_status; }
    void setStatus(const QString& status);
    double percent() const { return m_percent; }
    void setPercent(double percent);
    std::shared_ptr<ui::Label> statusLabel() const { return m_statusLabel; }
    ui::ViewPtr track() const { return m_track; }
    ui::ViewPtr bar() const { return m_bar; }

    void layoutSubviews() override;
    void willMoveToSuperview(ui::View* newSuperview) override;
    QString className() const override { return QStringLiteral("MGNStatusBar"); }

    static constexpr double kHideDelay = 2.5;

protected:
    explicit MGNStatusBar(const ui::Rect& frame);
    void setUp();

private:
    QString hideKey() const;
    STWStatusBarDelegate* m_delegate = nullptr;
    QString m_status;
    std::shared_ptr<ui::Label> m_statusLabel;
    ui::ViewPtr m_track, m_bar;
    double m_percent = 0;
    bool m_hidePending = false;
};
