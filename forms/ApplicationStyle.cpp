/*
 * Answers three style hints with fixed values and passes the rest to the base style.
 */
#include "ApplicationStyle.h"

#include "TApplication.h"

ApplicationStyle::ApplicationStyle(QStyle* base) : QProxyStyle(base) {}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return TApplication::DefaultHintPause;
    case SH_LineEdit_PasswordCharacter:
        return '*';
    case SH_LineEdit_PasswordMaskDelay:
        // Without a delay, a typed character is masked at once and never shows in clear.
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
