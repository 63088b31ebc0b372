#include "TNotifyEvent.h"

#include <QMetaMethod>
#include <QObject>

TNotifyEvent TNotifyEvent::bind(QObject* target, const QString& methodName)
{
    TNotifyEvent event;
    if (!target)
        return event;
    const QByteArray signature = QMetaObject::normalizedSignature(
        (methodName.toLatin1() + "(QObject*)").constData());
    const int index = target->metaObject()->indexOfMethod(signature.constData());
    if (index < 0)
        return event;
    const QMetaMethod method = target->metaObject()->method(index);
    if (method.methodType() == QMetaMethod::Signal || method.returnMetaType().id() != QMetaType::Void)
        return event;
    event.m_target = target;
    event.m_methodIndex = index;
    return event;
}

QString TNotifyEvent::methodName() const
{
    if (!isAssigned())
        return {};
    return QString::fromLatin1(m_target->metaObject()->method(m_methodIndex).name());
}

void TNotifyEvent::operator()(QObject* sender) const
{
    if (!isAssigned())
        return;
    // Straight into the handler through the class's own generated dispatcher, so an
    // error raised there travels to our caller through our own frames only.
    void* args[] = {nullptr, &sender};
    m_target->qt_metacall(QMetaObject::InvokeMetaMethod, m_methodIndex, args);
}
