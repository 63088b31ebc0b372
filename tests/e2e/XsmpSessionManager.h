#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct _IceConn;
struct _IceListenObj;
struct _SmsConn;

// A minimal X session manager (XSMP over ICE, libSM) for the tests: it listens on a local
// socket only, registers the clients that connect, and ends the session the way a desktop
// does at log-out: "save yourself" with shutdown, then "die" once the client is done.
// One per process (libSM's manager state is global); driven by the Qt event loop.
class XsmpSessionManager : public QObject {
    Q_OBJECT

public:
    explicit XsmpSessionManager(QObject* parent = nullptr);
    ~XsmpSessionManager() override;

    // Starts listening; the value for the clients' SESSION_MANAGER variable, or empty
    // with error() set.
    QString listen();
    QString error() const { return m_error; }

    // Waits for a client to register; false after ms milliseconds.
    bool waitForClient(int ms);
    // Asks every registered client to save itself for a shutdown and, once it says it is
    // done, to die. False when no client answered within ms milliseconds.
    bool endSession(int ms);
    // Whether the last client has closed its connection.
    bool clientClosed() const { return m_closed; }

private:
    friend struct XsmpCallbacks;

    void acceptOn(int index);
    void watchConnection(_IceConn* connection, bool opening);

    QString m_error;
    int m_listenCount = 0;
    _IceListenObj** m_listenObjects = nullptr;
    QList<QSocketNotifier*> m_listeners;
    QList<QSocketNotifier*> m_connections;
    QList<_SmsConn*> m_clients;
    int m_saveDone = 0;
    bool m_closed = false;
};
