#pragma once

#include <QToolButton>

class TDBNavigator;

// One picture button of a navigator: the style's raised button, or a flat one with a thin
// frame when the navigator has no 3D look. It never takes the keyboard focus. Assistive
// tools see it through AccessibleNavigatorButton.
class NavigatorButton : public QToolButton {
    Q_OBJECT

public:
    // The button at `index` (0 = First ... 9 = Refresh) of the navigator.
    NavigatorButton(TDBNavigator* navigator, int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TDBNavigator* m_navigator;
};
