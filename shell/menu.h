/*
 * Declares the main window with its components as named properties and its event handlers as
 * invokable methods. Both are reachable by name through the meta-object system, which is how a
 * stored description can refer to them. Renaming one here therefore means renaming it in the
 * description too.
 */
#pragma once

#include "db/TDatabase.h"
#include "forms/TForm.h"
#include "forms/TMainMenu.h"
#include "forms/TMenuItem.h"

// The main window: a menu bar with the four test commands, and the connection to the
// test database for the whole run.
class TMenuMain : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMainMenu* MainMenu1 MEMBER MainMenu1)
    Q_PROPERTY(TMenuItem* Lista1 MEMBER Lista1)
    Q_PROPERTY(TMenuItem* Stdmanipulation MEMBER Stdmanipulation)
    Q_PROPERTY(TMenuItem* Mindenadattrlse1 MEMBER Mindenadattrlse1)
    Q_PROPERTY(TMenuItem* Tbszrsrrls1 MEMBER Tbszrsrrls1)
    Q_PROPERTY(TDatabase* Test_database MEMBER Test_database)

public:
    explicit TMenuMain(QObject* AOwner);

    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* Lista1 = nullptr;
    TMenuItem* Stdmanipulation = nullptr;
    TMenuItem* Mindenadattrlse1 = nullptr;
    TMenuItem* Tbszrsrrls1 = nullptr;
    TDatabase* Test_database = nullptr;

    // TNotifyEvent::bind finds a handler only if it is invokable, returns void and takes one
    // QObject*; otherwise the event stays empty and does nothing when called.
    Q_INVOKABLE void Lista1Click(QObject* Sender);
    Q_INVOKABLE void StdmanipulationClick(QObject* Sender);
    Q_INVOKABLE void Mindenadattrlse1Click(QObject* Sender);
    Q_INVOKABLE void FormCreate(QObject* Sender);
    Q_INVOKABLE void FormDestroy(QObject* Sender);
    Q_INVOKABLE void Tbszrsrrls1Click(QObject* Sender);
};

extern TMenuMain* MenuMain;
