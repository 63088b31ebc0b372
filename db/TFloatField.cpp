#include "TFloatField.h"

#include <QLocale>

TFloatField::TFloatField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TFloatField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : QLocale::system().toString(value.toDouble(), 'g', 15);
}

QVariant TFloatField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    bool ok = false;
    double v = QLocale::system().toDouble(s, &ok);
    if (!ok)
        v = s.toDouble(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(text, DisplayName()));
    return v;
}

QVariant TFloatField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    if (value.metaType().id() == QMetaType::QString)
        return ConvertText(value.toString());
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(value.toString(), DisplayName()));
    return v;
}

bool TFloatField::IsValidChar(QChar ch) const
{
    return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'e' || ch == u'E'
        || ch == u'.' || ch == u',' || ch == QLocale::system().decimalPoint().front();
}
