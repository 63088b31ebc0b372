/*
 * Gives a button the caption and modal result of its standard kind, both looked up in one table.
 */
#include "TBitBtn.h"

TBitBtn::TBitBtn(QWidget* parent) : TButton(parent) {}

void TBitBtn::SetKind(Forms::TBitBtnKind kind)
{
    m_kind = kind;
    struct Standard { const char* caption; int result; };
    // The kind's numeric value is the row index, so rows must stay in the enumeration's order.
    static const Standard standards[] = {
        {"", Forms::mrNone},         {"OK", Forms::mrOk},          {"Cancel", Forms::mrCancel},
        {"&Help", Forms::mrNone},    {"&Yes", Forms::mrYes},       {"&No", Forms::mrNo},
        {"&Close", Forms::mrNone},   {"Abort", Forms::mrAbort},    {"&Retry", Forms::mrRetry},
        {"&Ignore", Forms::mrIgnore}, {"&All", Forms::mrAll},
    };
    if (kind == Forms::bkCustom || int(kind) >= int(std::size(standards)))
        return;
    SetCaption(QString::fromLatin1(standards[kind].caption));
    SetModalResult(standards[kind].result);
}
