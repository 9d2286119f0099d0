// The traffic written to a file a day: the files' names, the lines as the monitor shows them
// with the time of day, the day's change (the clock is the entries' own, so midnight is
// written into them), a new part past the size limit, a later start going on in the day's last
// part, the lines lost before they were taken, nothing written while off, one failure told once
// (a folder gone, a full disk) and the mark a failed step's report gives.
#include "core/traffic.h"
#include "core/trafficlog.h"
#include "serial/trafficfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
#ifdef Q_OS_WIN
// A line ends with two bytes on Windows and with one elsewhere. readFile opens files without text
// translation, so expected content and sizes counted against a limit must carry the ending exactly
// as it lies on disk.
const QByteArray kEnd = "\r\n";
#else
const QByteArray kEnd = "\n";
#endif

// A local wall clock reading, as the traffic log keeps it.
qint64 at(const QDate &day, const QTime &time) {
    // Date and time are taken as they read, with no time zone, so the result is the same wherever
    // the tests run. daysTo gives a 64-bit count, which keeps the product from overflowing an int:
    // kDay is day 20805, so its midnight is 1797552000000 ms.
    return QDate(1970, 1, 1).daysTo(day) * 24 * 60 * 60 * 1000 + time.msecsSinceStartOfDay();
}

// A fixed day and not today's: the files are named after the clock in the entries, so the expected
// names hold on whatever date the tests run.
const QDate kDay(2026, 12, 18);

traffic::Entry entry(traffic::Entry::Kind kind, qint64 clockMs, const QByteArray &bytes,
                     const QString &text = {}) {
    // For Sent the text is the name of the source, for Note and Failure it is the message itself,
    // and Received leaves it empty. The time since the connection can be the same in every entry
    // because the expected lines show the wall clock.
    traffic::Entry e;
    e.kind = kind;
    e.clockMs = clockMs;
    e.sinceConnectUs = 1000;
    e.bytes = bytes;
    e.text = text;
    return e;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file shows in the caller as a
    // wrong number of lines and not as an error of its own.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QByteArray &content) {
    // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line end, which is
    // dropped. Empty content splits into one empty piece and so comes out as no lines at all.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        // With the Windows ending the carriage return is still there after the split; taking it
        // off lets the same expectations serve both endings.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

QStringList logFiles(const QString &folder) {
    // Sorting by name puts the first part after the numbered ones, because '-' comes before '.':
    // trafego-2026-12-18-2.log, then trafego-2026-12-18.log. Lists compared with this one must be
    // in that order.
    return QDir(folder).entryList({QStringLiteral("trafego-*.log")}, QDir::Files, QDir::Name);
}
} // namespace

// Each test that writes has its own temporary folder, log and recorder, so no file or setting
// passes from one test to the next. Lines reach the disk on the recorder's writing thread, so a
// test has to sync before it reads a file back.
class TestTrafficFile : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void days_data();
    void days();
    void linesAsTheMonitorShowsThem();
    void newFileWhenTheDayChanges();
    void newPartPastTheLimit_data();
    void newPartPastTheLimit();
    void goesOnInTheDaysLastPart();
    void lostLinesMarked();
    void diskThatHangsHoldsNoMemory();
    void nothingWrittenWhileOff();
    void missingFolderRefused();
    void failureToldOnce_data();
    void failureToldOnce();
    void markNamesTheFileAndTime();
};

void TestTrafficFile::fileNames_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("name");
    // The first part carries no number, so a day that stays under the limit has a plain name; the
    // count appears from part 2 on, without padding.
    QTest::newRow("first part") << kDay << 1 << QStringLiteral("trafego-2026-12-18.log");
    QTest::newRow("second part") << kDay << 2 << QStringLiteral("trafego-2026-12-18-2.log");
    QTest::newRow("twelfth part, January")
        << QDate(2027, 1, 5) << 12 << QStringLiteral("trafego-2027-01-05-12.log");
}

void TestTrafficFile::fileNames() {
    QFETCH(QDate, day);
    QFETCH(int, part);
    QFETCH(QString, name);
    QCOMPARE(trafficfile::fileName(day, part), name);
}

void TestTrafficFile::days_data() {
    QTest::addColumn<qint64>("clockMs");
    QTest::addColumn<QDate>("day");
    QTest::newRow("midnight") << at(kDay, QTime(0, 0)) << kDay;
    QTest::newRow("last ms of the day") << at(kDay, QTime(23, 59, 59, 999)) << kDay;
    // One millisecond past 23:59:59.999 is the next midnight, the first reading that belongs to
    // the new day.
    QTest::newRow("next day") << at(kDay, QTime(23, 59, 59, 999)) + 1 << kDay.addDays(1);
    // The division into days has to round down and not toward zero: -1 / 86400000 is 0 in C++,
    // which would put the last millisecond of 1969 on 1 January 1970.
    QTest::newRow("before 1970") << qint64(-1) << QDate(1969, 12, 31);
}

void TestTrafficFile::days() {
    QFETCH(qint64, clockMs);
    QFETCH(QDate, day);
    QCOMPARE(trafficfile::dayOf(clockMs), day);
}

// Each row the monitor shows under "Hora do relógio", one line each, UTF-8.
void TestTrafficFile::linesAsTheMonitorShowsThem() {
    // The order of these three matters at the end of the test: they are destroyed in reverse, so
    // the recorder goes while the log it reads from and the folder it writes to still exist.
    QTemporaryDir dir;
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    const qint64 t = at(kDay, QTime(14, 3, 22, 517));
    const QList<traffic::Entry> entries = {
        entry(traffic::Entry::Note, t, {}, QStringLiteral("Conectado: /dev/pts/3, 9600 baud, 8N1")),
        entry(traffic::Entry::Sent, t + 1, QByteArray::fromHex("1b41"),
              QStringLiteral("Limpa Display")),
        entry(traffic::Entry::Received, t + 2, QByteArray("Ol\xe1\r", 4)),
        entry(traffic::Entry::Received, t + 3, QByteArray(40, 'x')),
        entry(traffic::Entry::Failure, t + 4, {}, QStringLiteral("Dispositivo perdido: E/S")),
    };
    for (const traffic::Entry &e : entries)
        log.append(e);
    // No pull came before, so sync has to take the waiting lines from the log itself and then wait
    // until they are on disk.
    recorder.sync();
    QByteArray expected;
    // The expected text comes from the same function that makes the monitor's rows, which ties the
    // file to the monitor. The literal lines further down catch a change that would alter both
    // alike.
    for (const traffic::Entry &e : entries) {
        for (const QString &row : traffic::rows(e, traffic::Clock::WallClock))
            expected += row.toUtf8() + kEnd;
    }
    const QByteArray written = readFile(dir.filePath(QStringLiteral("trafego-2026-12-18.log")));
    QCOMPARE(written, expected);
    const QList<QByteArray> lines = linesOf(written);
    // Five entries make seven lines: a row holds 16 bytes, so the 40 bytes read take rows of 16,
    // 16 and 8, and the other four entries take one each.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), QByteArray("14:03:22.517  --  Conectado: /dev/pts/3, 9600 baud, 8N1"));
    QVERIFY(lines.at(1).startsWith("14:03:22.518  TX  Limpa Display"));
    QVERIFY(lines.at(2).startsWith("14:03:22.519  RX  "));
    // The hex column is padded to 47 characters, the width of 16 bytes, so the text column starts
    // at the same place in short rows. Byte E1 is shown as a letter, which becomes the two bytes
    // C3 A1 in UTF-8, and 0D is shown by name.
    QVERIFY(
        lines.at(2).endsWith("4F 6C E1 0D                                      Ol\xc3\xa1<CR>"));
    QCOMPARE(lines.at(6), QByteArray("14:03:22.521  !!  Dispositivo perdido: E/S"));
}

void TestTrafficFile::newFileWhenTheDayChanges() {
    QTemporaryDir dir;
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    log.append(entry(traffic::Entry::Sent, at(kDay, QTime(23, 59, 59, 900)), "a", "eco"));
    // The pull puts the two entries in separate batches, so the file of the first day is already
    // in use when the line of the next day arrives.
    recorder.pull();
    log.append(entry(traffic::Entry::Received, at(kDay.addDays(1), QTime(0, 0, 0, 100)), "b"));
    recorder.sync();
    QCOMPARE(logFiles(dir.path()),
             QStringList({"trafego-2026-12-18.log", "trafego-2026-12-19.log"}));
    const QList<QByteArray> before = linesOf(readFile(dir.filePath("trafego-2026-12-18.log")));
    const QList<QByteArray> after = linesOf(readFile(dir.filePath("trafego-2026-12-19.log")));
    QCOMPARE(before.size(), 1);
    QVERIFY(before.at(0).startsWith("23:59:59.900  TX  eco"));
    QCOMPARE(after.size(), 1);
    QVERIFY(after.at(0).startsWith("00:00:00.100  RX"));
    QVERIFY(recorder.currentFile().endsWith("trafego-2026-12-19.log"));
}

// Each part holds at most the limit, whole lines only, and the parts together every line in
// order.
void TestTrafficFile::newPartPastTheLimit_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("parts");
    // A line of one byte read is 12 + 2 + 2 + 2 + 26 + 2 + 47 + 2 + 1 characters and its end.
    const int line = 96 + int(kEnd.size());
    QTest::newRow("one line a part") << qint64(line) << 4 << 4;
    // On a system with one-byte endings a line is 97 bytes and the limit 296: three lines take
    // 291, a fourth would make 388, so 8 lines split into 3, 3 and 2. The 5 bytes left over must
    // stay unused, not take a piece of a line.
    QTest::newRow("three lines a part, the last one short") << qint64(3 * line + 5) << 8 << 3;
    // A part may be filled to the last byte: 3 lines of 97 are exactly 291, so 9 lines need 3
    // parts. Starting a new part on reaching the limit, not on passing it, would give more.
    QTest::newRow("three lines make the limit") << qint64(3 * line) << 9 << 3;
    QTest::newRow("under the limit") << qint64(100 * line) << 50 << 1;
}

void TestTrafficFile::newPartPastTheLimit() {
    QFETCH(qint64, limit);
    QFETCH(int, entries);
    QFETCH(int, parts);
    QTemporaryDir dir;
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    QVERIFY(recorder.start(dir.path(), limit));
    QByteArray expected;
    for (int i = 0; i < entries; ++i) {
        // Each line has its own millisecond and its own byte, from 'A' up to 'r' for the longest
        // row of 50, so a lost, repeated or swapped line changes the joined content.
        const traffic::Entry e =
            entry(traffic::Entry::Received, at(kDay, QTime(10, 0, 0, i)), QByteArray(1, 'A' + i));
        log.append(e);
        expected += traffic::row(e, 0, traffic::Clock::WallClock).toUtf8() + kEnd;
        // Taken a few at a time, as the timer takes them.
        if (i % 3 == 2)
            recorder.pull();
    }
    recorder.sync();
    QStringList names = {QStringLiteral("trafego-2026-12-18.log")};
    for (int part = 2; part <= parts; ++part)
        names << QStringLiteral("trafego-2026-12-18-%1.log").arg(part);
    // Brings the names into the order logFiles gives, where the first part, though built first
    // here, comes last.
    std::sort(names.begin(), names.end());
    QCOMPARE(logFiles(dir.path()), names);
    QByteArray all;
    for (int part = 1; part <= parts; ++part) {
        // The parts are read by number and not in the order of the folder listing, which would put
        // the first part at the end and break the comparison of the whole.
        const QByteArray content = readFile(dir.filePath(trafficfile::fileName(kDay, part)));
        QVERIFY2(content.size() <= limit, qPrintable(QString::number(content.size())));
        QVERIFY(content.endsWith(kEnd));
        all += content;
    }
    QCOMPARE(all, expected);
}

// A start later the same day appends to the day's last part, and a part that is full leads to
// the next one.
void TestTrafficFile::goesOnInTheDaysLastPart() {
    QTemporaryDir dir;
    // The first part is exactly as long as the limit given to start, so not even one more byte
    // fits. The second holds a few bytes, and a line of about 97 fits there with room to spare, so
    // no third part may appear.
    const QByteArray full(500, 'f');
    const QByteArray some = "earlier" + kEnd;
    for (const auto &[name, content] :
         {std::pair{"trafego-2026-12-18.log", full}, std::pair{"trafego-2026-12-18-2.log", some}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    QVERIFY(recorder.start(dir.path(), 500));
    log.append(entry(traffic::Entry::Received, at(kDay, QTime(9, 0)), "z"));
    recorder.sync();
    QCOMPARE(readFile(dir.filePath("trafego-2026-12-18.log")), full);
    const QList<QByteArray> lines = linesOf(readFile(dir.filePath("trafego-2026-12-18-2.log")));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QByteArray("earlier"));
    QVERIFY(lines.at(1).startsWith("09:00:00.000  RX"));
    QCOMPARE(logFiles(dir.path()).size(), 2);
}

// Lines the port's log let go before they were taken are counted in the file.
void TestTrafficFile::lostLinesMarked() {
    QTemporaryDir dir;
    traffic::Log log(5);
    trafficfile::Recorder recorder(log);
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    // Nothing is pulled inside the loop, so the log of 5 overflows before the recorder looks:
    // entries 0 to 6 are gone and 7 to 11 remain, which gives one line for the count and five for
    // the entries.
    for (int i = 0; i < 12; ++i)
        log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0, i)), "r"));
    recorder.sync();
    const QList<QByteArray> lines = linesOf(readFile(dir.filePath("trafego-2026-12-18.log")));
    QCOMPARE(lines.size(), 6);
    // Trimmed because the counting line has no time of its own, only blanks where the other lines
    // show one.
    QCOMPARE(lines.at(0).trimmed(), QByteArray("--  7 linhas anteriores descartadas"));
    QVERIFY(lines.at(1).startsWith("08:00:07.000  RX"));
    QVERIFY(lines.at(5).startsWith("08:00:11.000  RX"));
}

// The file is a pipe nobody reads yet, as a disk that does not answer: the writing thread
// waits, the lines stay in the port's log past the bound, and those the log let go meanwhile are
// counted once the disk answers.
void TestTrafficFile::diskThatHangsHoldsNoMemory() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trafego-2026-12-18.log"));
    // Opening a pipe for writing waits until somebody opens it for reading, which holds up the
    // writing thread for as long as the test wants.
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    traffic::Log log(30);
    trafficfile::Recorder recorder(log);
    // The 20 lines of the first pull come to about 1940 bytes, so that one batch is enough to pass
    // this bound.
    recorder.setQueueBound(1000);
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    for (int i = 0; i < 20; ++i)
        log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0, i)), "a"));
    recorder.pull(); // handed over: past the bound
    for (int i = 20; i < 70; ++i) {
        // The log keeps 30 entries, so of these 50 the first 20 are pushed out while the recorder
        // takes nothing, and those from 08:01:20 to 08:01:49 are left.
        log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 1, i - 20)), "b"));
        recorder.pull(); // nothing taken
    }
    // Opened without blocking, the read end does not wait for a writer, and its presence lets the
    // waiting open on the other side go through. It has to come before sync, which waits for that
    // thread.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    recorder.sync();
    QByteArray content;
    char buffer[4096];
    // The loop ends on 0, when the writing side is closed, and also on -1, when it is open but the
    // pipe is empty; blocking here could wait for ever.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(reader);
    const QList<QByteArray> lines = linesOf(content);
    // The 20 lines handed over at first, one line for the count of those lost, and the 30 the log
    // still held.
    QCOMPARE(lines.size(), 20 + 1 + 30);
    QVERIFY(lines.at(19).startsWith("08:00:19.000  RX"));
    QCOMPARE(lines.at(20).trimmed(), QByteArray("--  20 linhas anteriores descartadas"));
    QVERIFY(lines.at(21).startsWith("08:01:20.000  RX"));
    QVERIFY(lines.at(50).startsWith("08:01:49.000  RX"));
}

void TestTrafficFile::nothingWrittenWhileOff() {
    QTemporaryDir dir;
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    // This entry is already in the log when recording starts further down, and must not be written
    // then either: a start takes up the log from its end.
    log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0)), "before"));
    recorder.pull();
    recorder.sync();
    QVERIFY(logFiles(dir.path()).isEmpty());
    QVERIFY(recorder.mark().isEmpty());

    // On for one line, then off: what comes after stays out.
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0, 1)), "on"));
    // The line before was never pulled, so stop has to take what is waiting before it turns the
    // recording off, or the last lines of a session would be missing.
    recorder.stop();
    QVERIFY(!recorder.recording());
    log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0, 2)), "off"));
    recorder.pull();
    recorder.sync();
    QCOMPARE(logFiles(dir.path()), QStringList{"trafego-2026-12-18.log"});
    const QList<QByteArray> lines = linesOf(readFile(dir.filePath("trafego-2026-12-18.log")));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).startsWith("08:00:01.000  RX"));
}

void TestTrafficFile::missingFolderRefused() {
    QTemporaryDir dir;
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    const QString missing = dir.filePath(QStringLiteral("pendrive"));
    QString why;
    QVERIFY(!recorder.start(missing, 10 << 20, &why));
    QVERIFY(!recorder.recording());
    QCOMPARE(why, QStringLiteral("a pasta %1 não existe").arg(QDir::toNativeSeparators(missing)));
    // A refused start must not make the folder: with a drive not mounted, that would write the
    // traffic to another disk unnoticed.
    QVERIFY(!QFileInfo::exists(missing));
}

void TestTrafficFile::failureToldOnce_data() {
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("says");
    QTest::newRow("folder gone") << false << QStringLiteral("No such file or directory");
    QTest::newRow("disk full") << true << QStringLiteral("o disco está cheio");
}

void TestTrafficFile::failureToldOnce() {
    QFETCH(bool, diskFull);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("trafego"));
    QVERIFY(QDir().mkpath(folder));
    traffic::Log log;
    trafficfile::Recorder recorder(log);
    QSignalSpy failed(&recorder, &trafficfile::Recorder::failed);
    // The folder is still there at this point, so the start succeeds and the failure comes later,
    // from the writing.
    QVERIFY(recorder.start(folder, 10 << 20));
    const QString path = QDir(folder).filePath(QStringLiteral("trafego-2026-12-18.log"));
    if (diskFull) {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        // The device takes an open but fails every write as a full disk does. The link can only be
        // made while no file has that name, so start itself must not have created one.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    } else {
        QVERIFY(QDir(folder).removeRecursively());
    }
    for (int i = 0; i < 20; ++i) {
        log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 0, i)), "x"));
        recorder.pull();
    }
    recorder.sync();
    // The failure happens on the writing thread, and its signal may reach this one only through
    // the event loop, which this macro keeps running while it waits.
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(!recorder.recording());
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Não foi possível gravar o tráfego em ") +
                                QDir::toNativeSeparators(path)),
             qPrintable(message));
    QVERIFY2(message.contains(says), qPrintable(message));
    QVERIFY(message.endsWith(QStringLiteral("A gravação do tráfego em arquivo foi desligada.")));
    // More lines, more batches: nothing more is told, and the folder is not made again.
    for (int i = 0; i < 5; ++i) {
        log.append(entry(traffic::Entry::Received, at(kDay, QTime(8, 1, i)), "y"));
        recorder.pull();
    }
    recorder.sync();
    // Gives a second signal, if one were on its way, the time to arrive before the count is
    // checked again.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
    // The full disk leaves the folder as it was; the removed folder must stay removed, so one
    // condition serves both rows.
    QCOMPARE(QFileInfo::exists(folder), diskFull);
}

void TestTrafficFile::markNamesTheFileAndTime() {
    QTemporaryDir dir;
    traffic::Log log;
    qint64 now = at(kDay, QTime(14, 3, 22, 517));
    // The recorder reads the time from this function, which holds now by reference, so setting the
    // variable moves the recorder's clock without any waiting.
    trafficfile::Recorder recorder(log, [&now] { return now; });
    QVERIFY(recorder.mark().isEmpty());
    QVERIFY(recorder.start(dir.path(), 10 << 20));
    log.append(entry(traffic::Entry::Sent, now - 5, "V?", "Passo"));
    const QString path = QDir::toNativeSeparators(dir.filePath("trafego-2026-12-18.log"));
    QCOMPARE(recorder.mark(), path + QStringLiteral(", 14:03:22.517"));
    // The lines up to the mark are in the file it names.
    recorder.sync();
    QVERIFY(readFile(dir.filePath("trafego-2026-12-18.log")).startsWith("14:03:22.512  TX  Passo"));
    // After midnight, the next day's file, though nothing went there yet.
    now = at(kDay.addDays(1), QTime(0, 0, 1, 2));
    // The name follows the clock at the moment of the mark and not the last file written, which is
    // still the one of the day before.
    QCOMPARE(recorder.mark(), QDir::toNativeSeparators(dir.filePath("trafego-2026-12-19.log")) +
                                  QStringLiteral(", 00:00:01.002"));
}

QTEST_GUILESS_MAIN(TestTrafficFile)
#include "tst_trafficfile.moc"
