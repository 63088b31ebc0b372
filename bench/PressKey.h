#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

// A key pressed and released on `target`, delivered at once, as the user's typing reaches it.
inline void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}
