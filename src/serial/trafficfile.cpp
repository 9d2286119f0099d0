#include "serial/trafficfile.h"

#include "core/traffic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace trafficfile {

namespace {
#ifdef Q_OS_WIN
const QString kLineEnd = QStringLiteral("\r\n");
#else
const QString kLineEnd = QStringLiteral("\n");
#endif
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
} // namespace

QString fileName(const QDate &day, int part) {
    const QString date = day.toString(QStringLiteral("yyyy-MM-dd"));
    return part <= 1 ? QStringLiteral("trafego-%1.log").arg(date)
                     : QStringLiteral("trafego-%1-%2.log").arg(date).arg(part);
}

QDate dayOf(qint64 clockMs) {
    const qint64 days = (clockMs >= 0 ? clockMs : clockMs - (kDayMs - 1)) / kDayMs;
    return QDate(1970, 1, 1).addDays(days);
}

qint64 localClockMs() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

// Appends what it is handed to its files on a thread of its own, in order; after a failure it
// writes nothing more of that start.
class Writer {
public:
    using Failure =
        std::function<void(quint64 run, const QString &path, const QString &error, bool full)>;

    explicit Writer(Failure failure) : m_failure(std::move(failure)) {
        m_thread = std::thread([this] { loop(); });
    }
    ~Writer() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void append(quint64 run, const QString &path, const QByteArray &bytes) {
        m_queued += bytes.size();
        post({run, path, bytes, false});
    }
    // Bytes handed over and not written yet.
    qint64 queued() const { return m_queued; }
    void close() { post({0, {}, {}, true}); }
    void sync() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }

private:
    struct Job {
        quint64 run;
        QString path;
        QByteArray bytes;
        bool close;
    };

    void post(Job job) {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    void loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty()) // and quitting: everything handed over is written
                break;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            lock.unlock();
            run(job);
            m_queued -= job.bytes.size();
            lock.lock();
            m_busy = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
        m_file.close();
    }

    void run(const Job &job) {
        if (job.close) {
            m_file.close();
            return;
        }
        if (job.run == m_failedRun)
            return;
        if (!m_file.isOpen() || m_file.fileName() != job.path) {
            m_file.close();
            m_file.setFileName(job.path);
            // Unbuffered: each batch reaches the system at once, and a full disk is seen at
            // the write that meets it.
            if (!m_file.open(QIODevice::Append | QIODevice::Unbuffered)) {
                fail(job);
                return;
            }
        }
        if (m_file.write(job.bytes) != job.bytes.size())
            fail(job);
    }

    void fail(const Job &job) {
        m_failedRun = job.run;
        const QString error = m_file.errorString();
        // The system's text for a full disk may say little: the room left says it.
        const QStorageInfo disk(QFileInfo(job.path).absolutePath());
        const bool full = m_file.error() == QFileDevice::ResourceError ||
                          (disk.isValid() && disk.bytesAvailable() < job.bytes.size());
        m_file.close();
        m_failure(job.run, job.path, error, full);
    }

    Failure m_failure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_quit = false;
    QFile m_file;
    quint64 m_failedRun = 0;
    std::atomic<qint64> m_queued = 0;
    std::thread m_thread;
};

Recorder::Recorder(const traffic::Log &log, Clock clock, QObject *parent)
    : QObject(parent), m_log(log), m_clock(clock ? std::move(clock) : Clock(localClockMs)) {
    m_timer.setInterval(kPullMs);
    connect(&m_timer, &QTimer::timeout, this, &Recorder::pull);
}

Recorder::~Recorder() {
    // The last lines (the disconnection among them) are written before the program ends.
    if (m_recording)
        pull();
    m_writer.reset();
}

bool Recorder::start(const QString &folder, qint64 limitBytes, QString *why) {
    if (m_recording)
        stop();
    const QFileInfo info(folder);
    // A folder that went (a stick pulled out) is not made again on the disk beneath it.
    if (folder.isEmpty() || !info.isDir()) {
        if (why)
            *why = QStringLiteral("a pasta %1 não existe").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!m_writer) {
        m_writer = std::make_unique<Writer>(
            [this](quint64 run, const QString &path, const QString &error, bool full) {
                QMetaObject::invokeMethod(
                    this, [=, this] { writeFailed(run, path, error, full); }, Qt::QueuedConnection);
            });
    }
    m_folder = QDir::cleanPath(folder);
    m_limit = qMax<qint64>(1, limitBytes);
    m_taken = m_log.endNumber();
    m_day = QDate();
    m_path.clear();
    m_size = 0;
    ++m_run;
    m_recording = true;
    m_timer.start();
    return true;
}

void Recorder::stop() {
    if (!m_recording)
        return;
    pull();
    m_recording = false;
    m_timer.stop();
    m_path.clear();
    m_writer->close();
}

void Recorder::pull() {
    if (!m_recording)
        return;
    // A disk that hangs (a network folder gone quiet) must not fill the memory: the lines wait
    // in the port's log, which bounds them and counts what it lets go.
    if (m_writer->queued() > m_queueBound)
        return;
    const qint64 end = m_log.endNumber();
    const qint64 from = qMax(m_taken, m_log.firstNumber());
    if (from > m_taken) {
        const QDate day = m_day.isValid() ? m_day : dayOf(m_clock());
        add(day, traffic::droppedLine(from - m_taken));
    }
    for (qint64 n = from; n < end; ++n) {
        const traffic::Entry entry = m_log.at(n);
        const QDate day = dayOf(entry.clockMs);
        for (const QString &row : traffic::rows(entry, traffic::Clock::WallClock))
            add(day, row);
    }
    m_taken = end;
    hand();
}

void Recorder::add(const QDate &day, const QString &row) {
    const QByteArray bytes = (row + kLineEnd).toUtf8();
    fileFor(day, bytes.size());
    if (m_path != m_pendingPath) {
        hand();
        m_pendingPath = m_path;
    }
    m_pending += bytes;
    m_size += bytes.size();
}

void Recorder::fileFor(const QDate &day, qint64 bytes) {
    const QDir dir(m_folder);
    if (day != m_day || m_path.isEmpty()) {
        // A start later the same day goes on in the day's last part.
        m_day = day;
        m_part = 1;
        while (QFileInfo::exists(dir.filePath(fileName(day, m_part + 1))))
            ++m_part;
        m_path = dir.filePath(fileName(day, m_part));
        m_size = QFileInfo(m_path).size();
    }
    // A line longer than the limit goes whole into a file of its own.
    while (m_size > 0 && m_size + bytes > m_limit) {
        ++m_part;
        m_path = dir.filePath(fileName(day, m_part));
        m_size = QFileInfo(m_path).size();
    }
}

void Recorder::hand() {
    if (m_pending.isEmpty())
        return;
    m_writer->append(m_run, m_pendingPath, m_pending);
    m_pending.clear();
}

void Recorder::sync() {
    if (!m_writer)
        return;
    // Taking may wait for the writing, past the bound.
    do {
        pull();
        hand();
        m_writer->sync();
    } while (m_recording && m_taken < m_log.endNumber());
}

QString Recorder::mark() {
    if (!m_recording)
        return {};
    pull();
    const qint64 now = m_clock();
    const QDate day = dayOf(now);
    if (day != m_day || m_path.isEmpty())
        fileFor(day, 0);
    return QDir::toNativeSeparators(m_path) + QStringLiteral(", ") + traffic::clockText(now);
}

void Recorder::writeFailed(quint64 run, const QString &path, const QString &error, bool full) {
    if (run != m_run || !m_recording)
        return;
    m_recording = false;
    m_timer.stop();
    m_path.clear();
    m_pending.clear();
    QString message =
        QStringLiteral("Não foi possível gravar o tráfego em ") + QDir::toNativeSeparators(path);
    if (full)
        message += QStringLiteral(": o disco está cheio. Libere espaço ou escolha outra pasta em "
                                  "\"Pasta do tráfego…\".\r\n") +
                   error;
    else
        message += QStringLiteral(": ") + error + u'.';
    message += QStringLiteral("\r\nA gravação do tráfego em arquivo foi desligada.");
    emit failed(message);
}

} // namespace trafficfile
