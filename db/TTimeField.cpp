#include "TTimeField.h"

#include <QDateTime>
#include <QTime>

TTimeField::TTimeField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TTimeField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : value.toTime().toString(QStringLiteral("HH:mm:ss"));
}

QVariant TTimeField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    for (const char* f : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
        const QTime t = QTime::fromString(s, QString::fromLatin1(f));
        if (t.isValid())
            return t;
    }
    RaiseConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
}

QVariant TTimeField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::QTime: return value.toTime();
    case QMetaType::QDateTime: return value.toDateTime().time();
    default: return ConvertText(value.toString());
    }
}
