#pragma once

#include "TButton.h"

// A button of a standard kind or of its own (bkCustom); drawn without a picture.
class TBitBtn : public TButton {
    Q_OBJECT
    Q_PROPERTY(Forms::TBitBtnKind Kind READ Kind WRITE SetKind)

public:
    explicit TBitBtn(QWidget* parent = nullptr);

    Forms::TBitBtnKind Kind() const { return m_kind; }
    // A standard kind brings its caption and modal result.
    void SetKind(Forms::TBitBtnKind kind);

private:
    Forms::TBitBtnKind m_kind = Forms::bkCustom;
};
