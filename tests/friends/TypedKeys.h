#pragma once
// Keys as a person types them into a text field's native editor: "\b" Backspace, "\n" Return, "\v" the
// pasteboard's text (Control-V); letters, comma and space with their key codes, anything else as text.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace recipientstest {

inline void pressKey(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

inline void typeKeys(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        if (c == '\b')
            pressKey(w, Qt::Key_Backspace);
        else if (c == '\n')
            pressKey(w, Qt::Key_Return, QStringLiteral("\r"));
        else if (c == '\v')
            pressKey(w, Qt::Key_V, {}, Qt::ControlModifier);
        else if (c == ',')
            pressKey(w, Qt::Key_Comma, QString(c));
        else if (c == ' ')
            pressKey(w, Qt::Key_Space, QString(c));
        else
            pressKey(w, c.isLetter() && c.unicode() < 128 ? Qt::Key_A + (c.toLower().unicode() - 'a') : Qt::Key_unknown,
                     QString(c));
    }
}

} // namespace recipientstest
