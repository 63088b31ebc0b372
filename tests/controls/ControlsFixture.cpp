/*
 * Builds the grid window the control tests run on, and plays the user's part on it with keys,
 * wheel and scroll bar mouse actions. Dialogs runs beside a test on a timer and answers message
 * boxes while the test's own call is blocked. The remaining helpers read back what the grid shows,
 * converting between record numbers and screen rows through the grid's model.
 */
#include "ControlsFixture.h"
#include "db/ShortDate.h"

#include "forms/DBGridModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QTableView>

QStringList listSql()
{
    return {QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt"), QStringLiteral("ORDER BY datum;")};
}

QStringList liveSql()
{
    return {QStringLiteral("Select"),
            QStringLiteral("  \"teszt\".\"city\","),
            QStringLiteral("  \"teszt\".\"temp_lo\","),
            QStringLiteral("  \"teszt\".\"temp_hi\","),
            QStringLiteral("  \"teszt\".\"datum\""),
            QStringLiteral("From \"teszt\"")};
}

QStringList orderedLiveSql()
{
    // liveSql ends without a semicolon, so a clause can still be appended.
    QStringList sql = liveSql();
    sql << QStringLiteral("ORDER BY ssz");
    return sql;
}

QStringList demoRows()
{
    // Pécs and Szeged share a date, so ordering by datum alone does not fix which of them comes
    // first. Pozsony is out of date order, which makes ssz order and datum order differ.
    return {"Budapest|3|11|2024-03-01", "Győr|-2|7|2024-03-02", "Pécs|5|14|2024-03-04",
            "Szeged|4|15|2024-03-04", "Pozsony|1|9|2024-03-03", "Debrecen|0|10|"};
}

// The controls are created with host as their parent, and the class keeps plain pointers to them.
// The query is set up but not opened here.
GridWindow::GridWindow(const QStringList& sql, bool live, bool autoEdit)
    : host(std::make_unique<QWidget>())
{
    host->resize(520, 420);
    query = new TQuery(host.get());
    query->setObjectName(QStringLiteral("Query1"));
    query->SetDatabaseName(QStringLiteral("teszt"));
    query->SetParamCheck(false);
    query->SetRequestLive(live);
    query->SetSQL(sql);
    source = new TDataSource(host.get());
    source->setObjectName(QStringLiteral("DataSource1"));
    source->SetDataSet(query);
    source->SetAutoEdit(autoEdit);
    navigator = new TDBNavigator(host.get());
    navigator->setObjectName(QStringLiteral("DBNavigator"));
    navigator->SetBounds(8, 8, 240, 25);
    navigator->SetDataSource(source);
    grid = new TDBGrid(host.get());
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->SetBounds(8, 40, 500, 300);
    grid->SetDataSource(source);
    other = new QLineEdit(host.get());
    other->setGeometry(8, 350, 200, 24);
}

GridWindow::~GridWindow()
{
    // Runs before the members are destroyed, so host and the controls on it still exist while the
    // query closes.
    query->Close();
}

bool GridWindow::show()
{
    host->show();
    host->activateWindow();
    // A widget gets the keyboard focus only in an active window, so activation is awaited first;
    // false means one of the two waits timed out.
    if (!QTest::qWaitForWindowActive(host.get()))
        return false;
    grid->SetFocus();
    return QTest::qWaitFor([this] { return grid->View()->hasFocus(); });
}

Dialogs::Dialogs()
{
    // A modal box runs its own event loop inside the call that opened it. The timer still fires in
    // that loop, so poll can answer while the test waits.
    connect(&m_timer, &QTimer::timeout, this, &Dialogs::poll);
    m_timer.start(10);
}

void Dialogs::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box may still be up at the next tick, and m_handled keeps it from being recorded and
    // answered twice. Being a QPointer, it turns null when the box is deleted, so a new box at the
    // same address is not mistaken for the old one.
    if (!box || !box->isVisible() || box == m_handled)
        return;
    m_handled = box;
    SeenBox s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        s.buttons << b->text();
    if (box->defaultButton())
        s.defaultButton = box->defaultButton()->text();
    // Recorded before any click, since the click can close the box.
    seen.append(s);
    const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    for (QAbstractButton* b : box->buttons()) {
        // A queued answer has to equal the button's whole text, including any "&" in it.
        if (answer.isEmpty() ? b == box->defaultButton() : b->text() == answer) {
            b->click();
            return;
        }
    }
    // Escape is pressed only when no button carries the text "Esc".
    if (answer == QLatin1String("Esc")) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    // Reached when the answer matches no button, or none is queued and the box has no default.
    // Pressing the first button keeps the test from hanging in the box.
    box->buttons().value(0)->click();
}

QStringList Dialogs::texts() const
{
    QStringList t;
    for (const SeenBox& s : seen)
        t << s.text;
    return t;
}

QWidget* keyTarget(TDBGrid* grid)
{
    if (grid->Editor())
        return grid->Editor();
    return grid->View();
}

void press(TDBGrid* grid, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(keyTarget(grid), key, modifiers);
}

void type(TDBGrid* grid, const QString& text)
{
    // The target is looked up again for each character, because the first one may open the cell
    // editor, which then has to receive the rest.
    for (const QChar ch : text)
        QTest::keyClicks(keyTarget(grid), QString(ch));
}

DBGridIndicator::Mark markAt(TDBGrid* grid, int record)
{
    const auto* indicator = static_cast<DBGridIndicator*>(grid->View()->verticalHeader());
    // The indicator counts rows from the top of the screen: with TopRecord at 10, record 12 is row
    // 2.
    return indicator->MarkAt(record - grid->Model()->TopRecord());
}

int currentRecord(TDBGrid* grid)
{
    const QModelIndex current = grid->View()->currentIndex();
    return current.isValid() ? grid->Model()->RecordOf(current.row()) : -1;
}

void turnWheel(TDBGrid* grid, int notches, bool overScrollBar)
{
    QTableView* view = grid->View();
    QWidget* target = overScrollBar ? static_cast<QWidget*>(view->verticalScrollBar()) : view->viewport();
    const QPointF at = QRectF(target->rect()).center();
    // One notch is QWheelEvent::DefaultDeltasPerStep, 120, so two notches give an angle delta of
    // 240.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

namespace {
// Fills the style option by hand, as QScrollBar::initStyleOption is protected. Range, page step
// and position must match the bar, since the style derives the thumb's size and place from them.
QRect scrollBarPart(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}
} // namespace

void clickScrollBar(TDBGrid* grid, bool down, bool track)
{
    QScrollBar* bar = grid->View()->verticalScrollBar();
    // "Add" parts move towards the maximum, which is down; a page part is the track beside the
    // thumb.
    const QStyle::SubControl part = track ? (down ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage)
                                          : (down ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine);
    QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, part).center());
}

void dragScrollThumb(TDBGrid* grid, double fraction, int steps, bool release)
{
    QScrollBar* bar = grid->View()->verticalScrollBar();
    const QRect thumb = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    const QPoint from = thumb.center();
    // The thumb's centre runs from half a thumb below the groove's top to half above its bottom.
    const int top = groove.top() + thumb.height() / 2;
    const int bottom = groove.bottom() - thumb.height() / 2;
    // With a groove from 0 to 199 and a thumb 40 high, the centre runs from 20 to 179, and a
    // fraction of 0.5 gives 20 + 79 = 99.
    const QPoint to(from.x(), top + int(fraction * (bottom - top)));
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        // Each point is worked out from the start, so rounding does not add up and the last move
        // lands exactly on the target.
        QTest::mouseMove(bar, from + (to - from) * i / steps);
        QTest::qWait(10);   // as a hand moves: the screen is painted on the way
    }
    // Without the release the button stays down, so a test can look at the grid in the middle of a
    // drag.
    if (release)
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

QString shownCell(TDBGrid* grid, int record, int column)
{
    const QModelIndex index = grid->Model()->IndexOfRecord(record, column);
    // The marker text tells a record that is off the screen from a cell that is empty.
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : QStringLiteral("(not on screen)");
}

QStringList shownRows(TDBGrid* grid)
{
    QAbstractItemModel* model = grid->View()->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList titles(TDBGrid* grid)
{
    QAbstractItemModel* model = grid->View()->model();
    QStringList t;
    for (int c = 0; c < model->columnCount(); ++c)
        t << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return t;
}

QString shortDate(int year, int month, int day)
{
    // Uses the system locale for both the format and the text, so expected dates follow the
    // machine the test runs on.
    return QLocale::system().toString(QDate(year, month, day), ShortDate::Format(QLocale::system()));
}
