#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

// Calls `shown` once, when the first window of class T is shown (before it is painted).
// Installed on the application, it lets a probe act inside a modal window that a menu
// command shows and runs until it closes.
template <class T>
class ShowHook : public QObject {
public:
    explicit ShowHook(std::function<void(T*)> shown) : m_shown(std::move(shown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_shown && event->type() == QEvent::Show) {
            if (T* window = qobject_cast<T*>(watched)) {
                const auto shown = std::move(m_shown);
                m_shown = nullptr;
                shown(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(T*)> m_shown;
};
