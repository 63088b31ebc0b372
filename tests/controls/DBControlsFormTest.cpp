// The grid and the navigator as stored window descriptions name and set them: found by
// class name, every stored setting applied, the defaults where nothing is stored, and the
// references to the data source resolved.

#include "ControlsFixture.h"

#include "forms/TForm.h"
#include "forms/TPanel.h"

#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

// Both tests write one window description to a temporary file and load it through a form whose
// properties carry the names of the described objects. The text holds one setting its class does
// not have, so the first test loads it as it stands and expects an exception, while the second
// cuts that line out and inspects the loaded controls. The checks then go from the navigator to
// the first grid, which stores few settings, and to the second, which stores its own options.
class TControlsForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TPanel* Panel2 MEMBER Panel2)
    Q_PROPERTY(TDBNavigator* DBNavigator MEMBER DBNavigator)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TDBGrid* DBGrid2 MEMBER DBGrid2)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TQuery* Query1 MEMBER Query1)

public:
    // Load has to run in this body: the null initialisers of the members below have finished by
    // then, so they cannot wipe out pointers set while loading. An exception from Load leaves the
    // constructor, and no form comes into being.
    TControlsForm(QObject* owner, const QString& path) : TForm(owner) { Load(path); }

    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TDBNavigator* DBNavigator = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDBGrid* DBGrid2 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TQuery* Query1 = nullptr;
};

namespace {
// The navigator and DBGrid1 name DataSource1 long before its object appears, and DataSource1 in
// turn names Query1, so the text also covers references to objects further down. DBGrid2's
// VisibleButtons line is the deliberate misfit.
const char* const description = R"(object ControlsForm: TControlsForm
  Left = 201
  Top = 118
  Width = 381
  Height = 342
  Caption = 'Controls'
  OldCreateOrder = True
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 373
    Height = 41
    Align = alTop
    TabOrder = 0
    object DBNavigator: TDBNavigator
      Left = 8
      Top = 8
      Width = 240
      Height = 25
      DataSource = DataSource1
      Ctl3D = False
      ParentCtl3D = False
      TabOrder = 0
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 41
    Width = 373
    Height = 274
    Align = alClient
    BevelInner = bvLowered
    BorderWidth = 4
    Caption = 'Panel2'
    TabOrder = 1
    object DBGrid1: TDBGrid
      Left = 6
      Top = 6
      Width = 361
      Height = 262
      Align = alClient
      BorderStyle = bsNone
      DataSource = DataSource1
      TabOrder = 0
      TitleFont.Charset = DEFAULT_CHARSET
      TitleFont.Color = clWindowText
      TitleFont.Height = -11
      TitleFont.Name = 'MS Sans Serif'
      TitleFont.Style = []
    end
  end
  object DBGrid2: TDBGrid
    Left = 16
    Top = 64
    Width = 100
    Height = 50
    Options = [dgTitles, dgIndicator, dgColLines, dgRowLines]
    VisibleButtons = [nbFirst]
  end
  object Query1: TQuery
    DatabaseName = 'teszt'
    RequestLive = True
  end
  object DataSource1: TDataSource
    DataSet = Query1
    AutoEdit = False
  end
end
)";
} // namespace

class DBControlsFormTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Each call overwrites the same file, and an empty path comes back if it cannot be opened. The
    // QFile closes on return, so the text is on disk before a form reads it.
    QString write(QString text)
    {
        const QString path = dir.filePath(QStringLiteral("controls.form"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(text.toUtf8());
        return path;
    }

private slots:
    // A navigator may not name a grid's setting: the unknown setting is a load error.
    void aSettingTheClassDoesNotHaveIsALoadError()
    {
        const QString path = write(QString::fromUtf8(description));
        try {
            TControlsForm form(nullptr, path);
            QFAIL("loaded a grid with VisibleButtons");
        } catch (const std::exception& e) {
            // Looking for the setting's name keeps an unrelated load error, such as a missing
            // file, from passing the test.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("VisibleButtons")), e.what());
        }
    }

    void theStoredSettingsAreApplied()
    {
        QString text = QString::fromUtf8(description);
        // The match includes the four-space indent and the line end; if the description is
        // re-indented, nothing is removed and the load below throws.
        text.remove(QStringLiteral("    VisibleButtons = [nbFirst]\n"));
        TControlsForm form(nullptr, write(text));

        // Stops the test here if a pointer stayed null, since the lines below dereference them.
        QVERIFY(form.DBNavigator && form.DBGrid1 && form.DBGrid2 && form.DataSource1);
        QCOMPARE(form.DBNavigator->DataSource(), form.DataSource1);
        QCOMPARE(form.DBNavigator->parentWidget(), form.Panel1);
        QCOMPARE(form.DBNavigator->BoundsRect(), QRect(8, 8, 240, 25));
        QVERIFY(!form.DBNavigator->Ctl3D());
        QVERIFY(!form.DBNavigator->ParentCtl3D());
        QVERIFY(!form.DBNavigator->Effective3D());
        // The description says nothing about ConfirmDelete, VisibleButtons or TabStop for the
        // navigator, so these three checks pin down defaults.
        QVERIFY(form.DBNavigator->ConfirmDelete());
        QCOMPARE(form.DBNavigator->VisibleButtons(), TDBNavigator::AllButtons);
        QVERIFY(!form.DBNavigator->TabStop());
        for (int i = 0; i < TDBNavigator::ButtonCount; ++i) {
            QCOMPARE(form.DBNavigator->ButtonAt(i)->width(), 24);
            QVERIFY(!form.DBNavigator->ButtonAt(i)->isEnabled());   // the query is closed
        }

        TDBGrid* grid = form.DBGrid1;
        QCOMPARE(grid->DataSource(), form.DataSource1);
        QCOMPARE(grid->parentWidget(), form.Panel2);
        QCOMPARE(grid->Align(), Forms::alClient);
        QCOMPARE(grid->BorderStyle(), Forms::bsNone);
        // The border setting must also reach the inner Qt view, not just the grid's own property.
        QCOMPARE(grid->View()->frameShape(), QFrame::NoFrame);
        QCOMPARE(grid->TitleFont()->Height(), -11);
        QCOMPARE(grid->TitleFont()->Name(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(grid->Options(), TDBGrid::DefaultOptions);
        QVERIFY(grid->TabStop());
        QCOMPARE(grid->TabOrder(), 0);
        // Closed: one blank, untitled column over one blank row.
        QCOMPARE(titles(grid), QStringList{""});
        QCOMPARE(shownRows(grid), QStringList{""});

        // Stored options: no editing, no resizing or moving of columns, no Tab between cells.
        TDBGrid* plain = form.DBGrid2;
        // The stored set replaces the defaults instead of adding to them, which is why the three
        // view checks below find editing, moving and Tab switched off.
        QCOMPARE(plain->Options(), TDBGrid::TDBGridOptions(TDBGrid::dgTitles | TDBGrid::dgIndicator
                                                           | TDBGrid::dgColLines | TDBGrid::dgRowLines));
        QCOMPARE(plain->BorderStyle(), Forms::bsSingle);
        QCOMPARE(plain->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!plain->View()->horizontalHeader()->sectionsMovable());
        QVERIFY(!plain->View()->tabKeyNavigation());
        // DBGrid1 has no Options line, so this contrast ties the missing Tab navigation in DBGrid2
        // to its stored options.
        QVERIFY(form.DBGrid1->View()->tabKeyNavigation());
    }
};

PGTESZT_CONTROLS_TEST_MAIN(DBControlsFormTest)
#include "DBControlsFormTest.moc"
