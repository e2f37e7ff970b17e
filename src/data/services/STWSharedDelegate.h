#pragma once
// The shared helper for prompts and the activity indicator. The application shell registers the one with
// screens; until then `HeadlessSharedDelegate` records what would have been shown.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class STWSharedDelegate {
public:
    virtual ~STWSharedDelegate() = default;

    // One alert with an OK button. Main thread.
    virtual void showPromptTitled(const QString& title, const QString& message) = 0;
    // Shows the activity indicator with the text.
    virtual void displayActivity(const QString& text) = 0;
    // Shows the indicator's completed state with the text and the check mark, then hides it.
    virtual void displayCompleted(const QString& text) = 0;
    // The same with a centre mark of the caller's ("+" for a page added to the list).
    virtual void displayCompleted(const QString& text, const QString& centerMessage) = 0;
    virtual void hideActivity() = 0;

    // The registered helper (the headless one until one is registered). Thread-safe.
    static std::shared_ptr<STWSharedDelegate> mainDelegate();
    static void setMainDelegate(std::shared_ptr<STWSharedDelegate> delegate);
};

class HeadlessSharedDelegate : public STWSharedDelegate {
public:
    void showPromptTitled(const QString& title, const QString& message) override;
    void displayActivity(const QString& text) override;
    void displayCompleted(const QString& text) override;
    void displayCompleted(const QString& text, const QString& centerMessage) override;
    void hideActivity() override;

    // (title, message) of every prompt.
    QList<QPair<QString, QString>> prompts() const;
    // The activity text shown now; a null text when hidden.
    QString activityText() const;
    QStringList completedTexts() const;
    // The centre mark of each completed text, in the same order.
    QStringList completedMarks() const;

private:
    mutable std::mutex mutex_;
    QList<QPair<QString, QString>> prompts_;
    QString activity_;
    QStringList completed_;
    QStringList marks_;
};
