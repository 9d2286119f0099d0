#include "history/recorder.h"

#include "history/sqlerrors.h"
#include "history/store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

namespace history {

namespace {
// How many queued tests one pass sends before the thread looks at its other work again.
constexpr int kSendBatch = 100;

QString connectionName(const char *what, const void *owner) {
    return QStringLiteral("historico-%1-%2")
        .arg(QLatin1String(what))
        .arg(reinterpret_cast<quintptr>(owner), 0, 16);
}
} // namespace

Recorder::Recorder(QString localPath, QObject *parent)
    : QObject(parent), m_localPath(std::move(localPath)),
      m_localName(connectionName("bancada", this)), m_serverName(connectionName("oficina", this)) {}

Recorder::~Recorder() {
    shutDown();
}

void Recorder::shutDown() {
    if (m_stopping)
        return;
    saveUnsaved(); // a last try for what a lock held back
    m_stopping = true;
    if (m_retry)
        m_retry->stop();
    closeConnection(m_localName);
    closeConnection(m_serverName);
}

void Recorder::setServer(const ServerSettings &server, const QString &password) {
    const bool changed = server != m_server || password != m_password;
    m_server = server;
    m_password = password;
    if (changed) {
        closeConnection(m_serverName);
        m_lastServerError.clear();
    }
}

void Recorder::setRetryInterval(int ms) {
    m_retryMs = qMax(10, ms);
    if (m_retry)
        m_retry->setInterval(m_retryMs);
}

bool Recorder::openLocalDb(QString *error) {
    const Opened opened = openLocal(m_localName, m_localPath);
    if (!opened.ok) {
        *error = opened.error;
        closeConnection(m_localName);
    }
    return opened.ok;
}

void Recorder::record(const TestRecord &record) {
    m_unsaved << record;
    if (saveUnsaved())
        // The server's turn comes after whatever else waits on this thread (the program's
        // end among it), so a slow server never holds the bench's own record.
        QTimer::singleShot(0, this, &Recorder::flush);
}

bool Recorder::saveUnsaved() {
    if (m_unsaved.isEmpty())
        return true;
    QString error;
    if (!openLocalDb(&error)) {
        for (const TestRecord &record : std::as_const(m_unsaved))
            emit recorded(record.id, 0, error);
        schedule();
        return false;
    }
    QSqlDatabase local = QSqlDatabase::database(m_localName, false);
    while (!m_unsaved.isEmpty()) {
        const TestRecord &record = m_unsaved.first();
        int attempt = 0;
        const WriteResult written = insertTest(local, record, m_server.configured(), &attempt);
        if (!written.ok) {
            emit recorded(record.id, 0, written.error);
            // The connection may be what broke (a file replaced, a disk gone).
            local = QSqlDatabase();
            closeConnection(m_localName);
            schedule();
            return false;
        }
        emit recorded(record.id, written.existed ? record.attempt : attempt, {});
        m_unsaved.removeFirst();
    }
    return true;
}

void Recorder::flush() {
    if (m_stopping || !saveUnsaved())
        return;
    if (!m_server.configured()) {
        schedule();
        return;
    }
    const int left = sendQueue();
    emit pendingChanged(left);
    schedule();
}

int Recorder::sendQueue() {
    QString error;
    if (!openLocalDb(&error))
        return -1;
    QSqlDatabase local = QSqlDatabase::database(m_localName, false);
    int left = queuedCount(local);
    if (left <= 0)
        return left;
    const Opened server = openServer(m_serverName, m_server, m_password);
    if (!server.ok) {
        closeConnection(m_serverName);
        if (server.error != m_lastServerError)
            emit serverProblem(server.error, m_password.isEmpty() && server.wantsPassword());
        m_lastServerError = server.error;
        return left;
    }
    QSqlDatabase remote = QSqlDatabase::database(m_serverName, false);
    for (;;) {
        const QStringList ids = queuedIds(local, kSendBatch, &error);
        if (ids.isEmpty())
            break;
        for (const QString &id : ids) {
            const std::optional<TestRecord> record = loadTest(local, id, &error);
            if (record) {
                // The bench's attempt number goes as it is: the report shows it.
                const WriteResult sent = insertTest(remote, *record);
                if (!sent.ok) {
                    remote = QSqlDatabase();
                    closeConnection(m_serverName);
                    if (sent.error != m_lastServerError)
                        emit serverProblem(sent.error, false);
                    m_lastServerError = sent.error;
                    return queuedCount(local);
                }
            } else if (!error.isEmpty()) {
                return queuedCount(local);
            }
            // On the server now (or gone from the bench): taken off the queue. A kill between
            // the two leaves it queued, and the next pass finds it there by its id.
            if (!dequeue(local, id, &error))
                return queuedCount(local);
        }
    }
    m_lastServerError.clear();
    return queuedCount(local);
}

void Recorder::schedule() {
    if (m_stopping)
        return;
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, &Recorder::flush);
    }
    m_retry->setInterval(m_retryMs);
    bool owed = !m_unsaved.isEmpty();
    if (!owed && m_server.configured()) {
        QSqlDatabase local = QSqlDatabase::database(m_localName, false);
        owed = local.isOpen() && queuedCount(local) != 0;
    }
    if (owed)
        m_retry->start();
    else
        m_retry->stop();
}

Service::Service(const QString &configPath, QObject *parent)
    : QObject(parent), m_localPath(localPathBeside(configPath)),
      m_server(readWorkshopServer(configPath)) {
    qRegisterMetaType<history::TestRecord>();
    qRegisterMetaType<history::ServerSettings>();
    // A thread of its own keeps a slow server or disk off the window's.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("historico"));
    m_recorder = new Recorder(m_localPath);
    m_recorder->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_recorder, &QObject::deleteLater);
    connect(m_recorder, &Recorder::recorded, this, &Service::recorded);
    connect(m_recorder, &Recorder::pendingChanged, this, [this](int count) {
        m_pending = count;
        emit pendingChanged(count);
    });
    connect(m_recorder, &Recorder::serverProblem, this, &Service::serverProblem);
    m_thread->start();
    send();
    // What an earlier run left queued goes now.
    if (m_server.configured())
        flush();
}

Service::~Service() {
    // Every record handed over before is in the bench's history when this returns.
    QMetaObject::invokeMethod(m_recorder, &Recorder::shutDown, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void Service::send() {
    const ServerSettings server = m_server;
    const QString password = m_password;
    QMetaObject::invokeMethod(m_recorder, [recorder = m_recorder, server, password] {
        recorder->setServer(server, password);
    });
}

void Service::record(const TestRecord &record) {
    QMetaObject::invokeMethod(m_recorder,
                              [recorder = m_recorder, record] { recorder->record(record); });
}

void Service::setServer(const ServerSettings &server) {
    m_server = server;
    send();
    flush();
}

void Service::setPassword(const QString &password) {
    m_password = password;
    send();
    flush();
}

void Service::flush() {
    QMetaObject::invokeMethod(m_recorder, &Recorder::flush);
}

QString Service::pendingText(int count) {
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 resultado aguardando o servidor");
    return QStringLiteral("%1 resultados aguardando o servidor").arg(count);
}

} // namespace history
