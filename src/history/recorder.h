#pragma once
// Recording finished tests, off the window's thread: each goes first into the bench's own
// SQLite (with the id queued for the workshop's server when one is set), then to the server,
// exactly once by its id. What cannot be written yet is kept and tried again on a timer.
#include "history/databases.h"
#include "history/record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QThread;

namespace history {

// Lives on a thread of its own; its connections belong to that thread.
class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(QString localPath, QObject *parent = nullptr);
    ~Recorder() override;

public slots:
    void setServer(const history::ServerSettings &server, const QString &password);
    void setRetryInterval(int ms);
    void record(const history::TestRecord &record);
    // Sends what the bench owes the server now; also retries what could not be recorded.
    void flush();
    // Ends the thread's work: connections closed.
    void shutDown();

signals:
    // The test is in the bench's history (error empty), or why not yet.
    void recorded(const QString &id, int attempt, const QString &error);
    // Results the bench has not yet sent to the server; -1 when it cannot tell.
    void pendingChanged(int count);
    // The server could not take the queue; `needPassword`: a password would help.
    void serverProblem(const QString &message, bool needPassword);

private:
    bool openLocalDb(QString *error);
    // Writes what waits into the bench's SQLite; false when it could not.
    bool saveUnsaved();
    void schedule();
    int sendQueue();

    QString m_localPath;
    QString m_localName;
    QString m_serverName;
    ServerSettings m_server;
    QString m_password;
    QList<TestRecord> m_unsaved; // not yet in the bench's SQLite
    QTimer *m_retry = nullptr;
    int m_retryMs = 30000;
    QString m_lastServerError;
    bool m_stopping = false;
};

// The window's side: owns the thread and the recorder, takes records and tells what became of
// them. Made when the first test ends (or when a queue is waiting), not at start.
class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(const QString &configPath, QObject *parent = nullptr);
    ~Service() override;

    QString localPath() const { return m_localPath; }
    ServerSettings server() const { return m_server; }
    // The password given this run (in memory only), for the history window's own connection.
    QString password() const { return m_password; }
    // Results waiting for the server as last counted; -1 before the first count.
    int pending() const { return m_pending; }

    void record(const TestRecord &record);
    void setServer(const ServerSettings &server);
    // Kept in memory only, for this run.
    void setPassword(const QString &password);
    void flush();

    // "3 resultados aguardando o servidor"; empty when none.
    static QString pendingText(int count);

signals:
    void recorded(const QString &id, int attempt, const QString &error);
    void pendingChanged(int count);
    void serverProblem(const QString &message, bool needPassword);

private:
    void send();

    QString m_localPath;
    ServerSettings m_server;
    QString m_password;
    int m_pending = -1;
    QThread *m_thread = nullptr;
    Recorder *m_recorder = nullptr;
};

} // namespace history

Q_DECLARE_METATYPE(history::TestRecord)
Q_DECLARE_METATYPE(history::ServerSettings)
