#pragma once
// "Gravar tráfego em arquivo": the traffic log's lines, as the monitor shows them with the time
// of day, appended to one file a day in a folder ("trafego-2026-12-18.log"), a new part past a
// size ("trafego-2026-12-18-2.log"). The lines are taken from the port's log by timer and
// formatted here; the files are written on a thread of their own, so a slow or gone disk never
// holds the window. A failure to write stops the recording and is told once.
#include "core/trafficlog.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace trafficfile {

// "trafego-2026-12-18.log" for part 1, "trafego-2026-12-18-2.log" after it.
QString fileName(const QDate &day, int part);
// The day of a local wall clock reading in ms since the epoch (traffic::Entry::clockMs).
QDate dayOf(qint64 clockMs);
// The local wall clock now, as the traffic log takes it.
qint64 localClockMs();

class Writer;

class Recorder : public QObject {
    Q_OBJECT
public:
    // Lines taken this often: a crash of the program loses at most this much of the traffic.
    static constexpr int kPullMs = 250;
    // Bytes handed to the writing thread and not yet written, past which nothing more is taken.
    static constexpr qint64 kMaxQueuedBytes = qint64(32) << 20;
    using Clock = std::function<qint64()>;

    // clock: the local wall clock in ms since the epoch (localClockMs when none), for mark().
    explicit Recorder(const traffic::Log &log, Clock clock = {}, QObject *parent = nullptr);
    ~Recorder() override;

    // Writes what the log takes from now on into the folder. False, with why, when the folder
    // is not there or not a folder; nothing is created.
    bool start(const QString &folder, qint64 limitBytes, QString *why = nullptr);
    // Writes what came until now, then stops.
    void stop();
    bool recording() const { return m_recording; }
    // Bytes handed over and not yet written past which nothing more is taken.
    void setQueueBound(qint64 bytes) { m_queueBound = bytes; }
    QString folder() const { return m_folder; }
    qint64 limit() const { return m_limit; }

    // Takes what the log recorded since the last call and hands it to the writing thread.
    void pull();
    // Takes what the log has and waits until all of it is written.
    void sync();
    // The file the lines of now go to: empty while not recording.
    QString currentFile() const { return m_path; }
    // "<file>, 14:03:22.517": the file that holds the lines of this moment and its time of day,
    // for a report to point at; empty while not recording.
    QString mark();

signals:
    // A write failed; the recording has stopped. Once per start.
    void failed(const QString &message);

private:
    void writeFailed(quint64 run, const QString &path, const QString &error, bool full);
    // Makes m_path the file a line of the day, of that many bytes, goes to.
    void fileFor(const QDate &day, qint64 bytes);
    void add(const QDate &day, const QString &row);
    void hand();

    const traffic::Log &m_log;
    Clock m_clock;
    QTimer m_timer;
    bool m_recording = false;
    QString m_folder;
    qint64 m_limit = qint64(10) << 20;
    qint64 m_taken = 0; // number of the next entry to take from the log
    qint64 m_queueBound = kMaxQueuedBytes;
    quint64 m_run = 0; // which start the writer's reports are about
    QDate m_day;       // of the last line taken
    int m_part = 1;
    QString m_path;
    qint64 m_size = 0; // of m_path, with what was handed over
    QByteArray m_pending;
    QString m_pendingPath;
    std::unique_ptr<Writer> m_writer; // made at the first start
};

} // namespace trafficfile
