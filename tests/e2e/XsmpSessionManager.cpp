/*
 * Plays the session manager's side of XSMP inside a Qt event loop, so that a test can take on
 * clients, ask them to save and tell them to quit. The listening sockets lead to accepted ICE
 * connections, and each open connection gets a notifier that feeds its input to libICE. From there
 * libSM calls the static callbacks, which record registrations, finished saves and closures in the
 * one manager object. The waiting methods spin the event loop until that state changes, so
 * listen() has to succeed first.
 */
#include "XsmpSessionManager.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The callbacks are registered with null client data and find their object here, which limits the
// process to one manager at a time.
XsmpSessionManager* manager = nullptr;

// Only clients on this machine's local socket; TCP listeners are never answered.
Bool localOnly(char* hostName)
{
    // Compares the six characters of the prefix, so "local/host:/tmp/x" passes while
    // "tcp/host:4000" and a null name are refused.
    return hostName && std::strncmp(hostName, "local/", 6) == 0 ? True : False;
}

// ICE's default handler exits the process when a client goes away.
void ignoreIoError(IceConn) {}

} // namespace

// libSM's callbacks, forwarded to the one manager.
struct XsmpCallbacks {
    static Status registerClient(SmsConn connection, SmPointer, char* previousId)
    {
        // The previous ID is ours to free and is not looked at: a client resuming a session gets a
        // new ID like any other.
        std::free(previousId);
        char* id = SmsGenerateClientID(connection);
        if (!id)
            return 0;
        SmsRegisterClientReply(connection, id);
        std::free(id);
        manager->m_clients.append(connection);
        return 1;
    }

    static void interactRequest(SmsConn connection, SmPointer, int) { SmsInteract(connection); }
    static void interactDone(SmsConn, SmPointer, Bool) {}
    // Saves requested by a client are ignored; only endSession() starts one.
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    static void saveYourselfPhase2Request(SmsConn connection, SmPointer) { SmsSaveYourselfPhase2(connection); }

    static void saveYourselfDone(SmsConn connection, SmPointer, Bool)
    {
        // Counted before the client is told to die, so endSession() sees the save whether or not
        // the connection closes afterwards.
        ++manager->m_saveDone;
        SmsDie(connection);
    }

    static void closeConnection(SmsConn connection, SmPointer, int count, char** reasons)
    {
        SmFreeReasons(count, reasons);
        manager->m_clients.removeAll(connection);
        manager->m_closed = true;
        // Fetch the ICE connection before SmsCleanUp() frees the session object that holds it.
        // With shutdown negotiation off, closing does not wait for the peer's agreement, and it
        // calls watchConnection() to drop the notifier.
        IceConn ice = SmsGetIceConnection(connection);
        SmsCleanUp(connection);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }

    static void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
    {
        // The callback owns both the properties and their array. Nothing is stored, which is why
        // getProperties() answers with an empty list.
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }

    static void deleteProperties(SmsConn, SmPointer, int count, char** names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }

    static void getProperties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }

    static Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
    {
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
                SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
                SmsGetPropertiesProcMask;
        callbacks->register_client.callback = registerClient;
        callbacks->interact_request.callback = interactRequest;
        callbacks->interact_done.callback = interactDone;
        callbacks->save_yourself_request.callback = saveYourselfRequest;
        callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
        callbacks->save_yourself_done.callback = saveYourselfDone;
        callbacks->close_connection.callback = closeConnection;
        callbacks->set_properties.callback = setProperties;
        callbacks->delete_properties.callback = deleteProperties;
        callbacks->get_properties.callback = getProperties;
        return 1;
    }

    static void watch(IceConn connection, IcePointer, Bool opening, IcePointer*)
    {
        manager->watchConnection(connection, opening);
    }
};

XsmpSessionManager::XsmpSessionManager(QObject* parent) : QObject(parent)
{
    Q_ASSERT(!manager);
    manager = this;
}

XsmpSessionManager::~XsmpSessionManager()
{
    // The watch goes first, then the notifiers, and only then the listening sockets that some of
    // them monitor.
    IceRemoveConnectionWatch(XsmpCallbacks::watch, nullptr);
    qDeleteAll(m_listeners);
    qDeleteAll(m_connections);
    if (m_listenObjects)
        IceFreeListenObjs(m_listenCount, m_listenObjects);
    manager = nullptr;
}

// Returns the local addresses joined by commas, the form SESSION_MANAGER takes, or an empty string
// with m_error set.
QString XsmpSessionManager::listen()
{
    char error[256] = {};
    IceSetIOErrorHandler(ignoreIoError);
    if (!SmsInitialize("pgteszt-tests", "1.0", XsmpCallbacks::newClient, nullptr, localOnly, sizeof error, error)) {
        m_error = QString::fromLocal8Bit(error);
        return {};
    }
    if (!IceListenForConnections(&m_listenCount, &m_listenObjects, sizeof error, error)) {
        m_error = QString::fromLocal8Bit(error);
        return {};
    }
    IceAddConnectionWatch(XsmpCallbacks::watch, nullptr);
    QStringList local;
    for (int i = 0; i < m_listenCount; ++i) {
        char* address = IceGetListenConnectionString(m_listenObjects[i]);
        const QString text = QString::fromLocal8Bit(address);
        std::free(address);
        IceSetHostBasedAuthProc(m_listenObjects[i], localOnly);
        if (!text.startsWith(QLatin1String("local/")))
            continue;
        local << text;
        auto* notifier = new QSocketNotifier(IceGetListenConnectionNumber(m_listenObjects[i]), QSocketNotifier::Read, this);
        // Captures the index into m_listenObjects, which can differ from the position in
        // m_listeners: if object 0 is TCP and object 1 local, the first notifier must accept on 1.
        connect(notifier, &QSocketNotifier::activated, this, [this, i] { acceptOn(i); });
        m_listeners << notifier;
    }
    if (local.isEmpty())
        m_error = QStringLiteral("no local ICE listener");
    return local.join(QLatin1Char(','));
}

void XsmpSessionManager::acceptOn(int index)
{
    IceAcceptStatus status;
    // The connection's set-up continues through its own notifier (watchConnection).
    IceAcceptConnection(m_listenObjects[index], &status);
}

void XsmpSessionManager::watchConnection(IceConn connection, bool opening)
{
    const int fd = IceConnectionNumber(connection);
    if (!opening) {
        for (QSocketNotifier* notifier : std::as_const(m_connections)) {
            if (notifier->socket() == fd) {
                m_connections.removeOne(notifier);
                notifier->setEnabled(false);
                // Deletion is deferred because this can run inside the notifier's own activated
                // signal, when its handler closes the connection.
                notifier->deleteLater();
                break;
            }
        }
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, connection, notifier] {
        if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError) {
            // The client went away without saying goodbye.
            notifier->setEnabled(false);
            // A connection lost before registration matches no client and leaves m_closed alone.
            for (SmsConn client : std::as_const(m_clients)) {
                if (SmsGetIceConnection(client) == connection) {
                    m_clients.removeOne(client);
                    SmsCleanUp(client);
                    m_closed = true;
                    break;
                }
            }
            IceSetShutdownNegotiation(connection, False);
            IceCloseConnection(connection);
        }
    });
    m_connections << notifier;
}

// Returns at once if a client is already registered; otherwise qWait() keeps the notifiers running
// between checks.
bool XsmpSessionManager::waitForClient(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (m_clients.isEmpty() && timer.elapsed() < ms)
        QTest::qWait(50);
    return !m_clients.isEmpty();
}

bool XsmpSessionManager::endSession(int ms)
{
    // Works on a copy, since clients may leave m_clients while the loop below waits.
    const QList<SmsConn> clients = m_clients;
    // The counter is never reset, so the target is relative: with 2 saves already counted and 2
    // clients, it is 4. A client that vanishes without saving leaves the count short and the wait
    // times out.
    const int expected = m_saveDone + int(clients.size());
    for (SmsConn client : clients)
        SmsSaveYourself(client, SmSaveLocal, True, SmInteractStyleAny, False);
    QElapsedTimer timer;
    timer.start();
    while (m_saveDone < expected && timer.elapsed() < ms)
        QTest::qWait(50);
    return !clients.isEmpty() && m_saveDone >= expected;
}
