#pragma once
// Counts the paint events a widget gets while it is watched (for example the screen's widget, to tell whether
// something keeps drawing it).
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace test {

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { m_widget->installEventFilter(this); }
    ~PaintCounter() override { stop(); }
    void stop()
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
        m_widget = nullptr;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;

private:
    QWidget* m_widget;
};

} // namespace test
