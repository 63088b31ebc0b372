#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>

class QObject;

// An event property (OnClick, OnCreate...): a handler method of a window, bound by name
// from the stored description. The handler is a Q_INVOKABLE or slot `void Name(QObject*)`.
// Calling it lets errors through to the caller: whoever takes the call from Qt runs it
// inside the application's error trap.
class TNotifyEvent {
public:
    TNotifyEvent() = default;

    // The handler `methodName(QObject*)` of target; an empty event when target has none.
    static TNotifyEvent bind(QObject* target, const QString& methodName);

    bool isAssigned() const { return !m_target.isNull() && m_methodIndex >= 0; }
    explicit operator bool() const { return isAssigned(); }
    QObject* target() const { return m_target.data(); }
    QString methodName() const;

    // Calls the handler with Sender; does nothing when the event is empty.
    void operator()(QObject* sender) const;

    bool operator==(const TNotifyEvent& other) const
    {
        return m_target == other.m_target && m_methodIndex == other.m_methodIndex;
    }

private:
    QPointer<QObject> m_target;
    int m_methodIndex = -1;
};

Q_DECLARE_METATYPE(TNotifyEvent)
