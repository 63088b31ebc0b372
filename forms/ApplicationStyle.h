#pragma once

#include <QProxyStyle>

// The platform style with the class library's conventions on top: pop-up hints after
// 500 ms, and "*" for each character of a password field.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit ApplicationStyle(QStyle* base = nullptr);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr, QStyleHintReturn* returnData = nullptr) const override;
};
