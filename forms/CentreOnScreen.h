#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

// Keeps a dialog's outer frame, the window manager's frame included, centred on the screen
// as it is shown: placed by the frame the manager says it will draw before the window is
// mapped, then put right once it is mapped where the manager draws another frame, tells its
// frame only then, or the dialog sized itself as it was shown (a message box does). A busy
// manager may tell the frame it promised first and the one it drew a little later: the frame
// is looked at again for a short while after mapping.
// Owned by the dialog it watches.
class CentreOnScreen : public QObject {
    Q_OBJECT

public:
    explicit CentreOnScreen(QWidget* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(const QMargins& frame);
    void lookAgain();

    QWidget* m_dialog;
    QMargins m_frame;
    QRect m_placed;
    QElapsedTimer m_mapped;
};
