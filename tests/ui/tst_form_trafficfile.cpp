// "Exibir" → "Gravar tráfego em arquivo" through the window on a pseudo-terminal: every byte an
// equipment sends in the day's file as the monitor reads it, nothing while the choice is off,
// the choice kept in Config.ini from one start to the next beside the six keys of [Geral], the
// folder changed with "Pasta do tráfego…", a folder gone told once, and a failed step of a
// guided test naming the file and the time.
#include "common/fakes.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "core/reporttext.h"
#include "core/roteiro.h"
#include "engines/guidedrun.h"
#include "settings/inifile.h"
#include "settings/trafficsettings.h"
#include "ui/formbench.h"
#include "ui/uSerial.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The monitor's columns: time, direction, source, hex, reading.
constexpr int kHexAt = 12 + 2 + 2 + 2 + 26 + 2;
// Sixteen bytes of two digits with a space between them: 48 characters less the last space, 47.
// The hex starts at 46, so the reading starts at 46 + 47 + 2 = 95. The helpers below cut lines at
// these columns, so a change in the file's layout must be made here too.
constexpr int kHexWidth = 16 * 3 - 1;
constexpr int kReadingAt = kHexAt + kHexWidth + 2;

// Sorted by name, which fixes the order in which fileLines() joins the files. A folder that does
// not exist gives an empty list, the same as one with no traffic file in it.
QStringList trafficFiles(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("trafego-*.log")}, QDir::Files, QDir::Name);
}

// Every line of the folder's traffic files, in the files' order.
QStringList fileLines(const QString &folder) {
    QStringList lines;
    for (const QString &name : trafficFiles(folder)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Split at LF, with a CR before it taken off below, so both kinds of line ending give the
        // same lines and empty ones are dropped.
        for (QString line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            lines << line;
        }
    }
    return lines;
}

// A read or a write as the file has it, its continuation rows joined.
struct Transfer {
    QString direction;
    QString time;
    QByteArray bytes;
    QStringList readings; // one per row
};

// Rebuilds the transfers from the fixed columns. A row with something in its first 46 characters
// opens an entry, and its direction is read at 14, after the 12 of the time and two spaces. A row
// blank up to there carries on the entry above. A 20-byte read laid out 16 to a row thus comes
// back as one Transfer with 20 bytes and two readings.
QList<Transfer> transfers(const QStringList &lines) {
    QList<Transfer> out;
    bool inTransfer = false;
    for (const QString &line : lines) {
        // The size is tested first because a short or empty line would also be blank on the left
        // and pass for a continuation.
        const bool continuation = line.size() > kHexAt && line.left(kHexAt).trimmed().isEmpty();
        const QString direction = line.mid(14, 2);
        if (!continuation) {
            // Entries such as "--" for the connection are not transfers. The flag stays false
            // after one, so rows that continue it are skipped too and not added to the transfer
            // before it.
            inTransfer = direction == u"TX" || direction == u"RX";
            if (!inTransfer)
                continue;
            out.append({direction, line.left(12), {}, {}});
        } else if (!inTransfer) {
            continue;
        }
        // fromHex() skips whatever is not a hex digit, so the spaces between the bytes and the
        // padding of a short last row do no harm.
        out.last().bytes += QByteArray::fromHex(line.mid(kHexAt, kHexWidth).toLatin1());
        out.last().readings << line.mid(kReadingAt);
    }
    return out;
}

QByteArray everyByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// Counts what the window's own log has received, whether or not a file is being written. The tests
// poll it to know that the bytes have reached the program before they disconnect, change folder or
// look at the files. endNumber() is one past the last entry.
qint64 receivedBytes(const traffic::Log &log) {
    qint64 count = 0;
    for (qint64 n = log.firstNumber(); n < log.endNumber(); ++n) {
        const traffic::Entry entry = log.at(n);
        if (entry.kind == traffic::Entry::Received)
            count += entry.bytes.size();
    }
    return count;
}

// The lines of a section of Config.ini, as written.
QStringList sectionLines(const QString &configPath, const QString &section) {
    // Reads the raw text and not through IniFile, so that the tests see the keys, their order and
    // the CRLF endings as they are on disk. A file that cannot be opened gives an empty list.
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    bool in = false;
    // A header switches the flag on or off, so lines are taken from the wanted section only and
    // stop at the next header.
    for (const QString &line : QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'['))
            in = line.compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
        else if (in && !line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// The window again on the same Config.ini, as the next start of the program.
std::unique_ptr<TForm1> restart(FormWindow &w) {
    // The caller resets w.form first, so that two windows never share one Config.ini, and puts the
    // result back in w.form. The dialogs are the same fake as before, so prompts and notices from
    // before the restart still count afterwards.
    FormEnvironment environment;
    environment.ports = std::make_unique<ScriptedPorts>();
    environment.dialogs = w.dialogs;
    environment.configPath = w.dir.filePath(QStringLiteral("Config.ini"));
    auto form = std::make_unique<TForm1>(std::move(environment));
    form->show();
    return form;
}

guided::Script script(const QByteArray &steps) {
    // The name and type lines are put in front here, so callers pass the steps alone.
    const roteiro::ScriptOrError parsed =
        roteiro::parseScript("nome: Teste\ntipo: Display Torre\n" + steps, QStringLiteral("t.txt"));
    // A script that does not parse is reported with its error and comes back empty. Without this
    // branch, std::get would throw on the error alternative.
    if (const auto *error = std::get_if<roteiro::ScriptError>(&parsed)) {
        qWarning("%s", qPrintable(roteiro::errorText(*error)));
        return {};
    }
    return std::get<guided::Script>(parsed);
}
} // namespace

// The session recorded once in initTestCase() is shared through m_lines by everyByteOfATest() and
// eachByteAsTheMonitorReadsIt(). The other tests each make their own folder and window, so they
// can run alone or in another order.
class TestFormTrafficFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyByteOfATest();
    void eachByteAsTheMonitorReadsIt_data();
    void eachByteAsTheMonitorReadsIt();
    void nothingWrittenWhenOff_data();
    void nothingWrittenWhenOff();
    void choiceKeptAcrossRestart();
    void limitFromConfig_data();
    void limitFromConfig();
    void folderChanged();
    void storedFolderGone_data();
    void storedFolderGone();
    void folderGoneToldOnce();
    void failedStepNamesTheFile_data();
    void failedStepNamesTheFile();

private:
    QStringList m_lines; // of the session with every byte
    // Kept because the pseudo-terminal is gone once initTestCase() returns, while the "Conectado"
    // line is checked against its name later.
    QString m_pty;
};

// One session: the choice made from the menu (the folder asked for), the equipment sending
// every byte value, then the disconnection and the end of the program.
void TestFormTrafficFile::initTestCase() {
    QTemporaryDir folder;
    PseudoTerminal pty;
    m_pty = pty.slavePath();
    {
        // The inner block destroys the window before the file is read, so m_lines holds the
        // session through to its end. The pseudo-terminal is declared outside and outlives the
        // window that is connected to it.
        FormWindow w;
        w.dialogs->folders << folder.path();
        w.form->GravarTrafego1->trigger();
        QVERIFY(w.form->GravarTrafego1->isChecked());
        // The fake notes a prompt as the caption, a bar and the folder it opens on. Nothing
        // follows the bar because no folder had been chosen yet; folderChanged() shows the other
        // case.
        QCOMPARE(w.dialogs->folderPrompts, QStringList{QStringLiteral("Pasta do tráfego|")});
        QVERIFY(w.connectTo(pty, 0));
        pty.write(everyByte());
        // The disconnection must wait for all 256 bytes, or those still on their way would be
        // missing from the file.
        QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(w.form->Serial->traffic()), 256, 10000);
        w.disconnect();
        QVERIFY(w.dialogs->messages.isEmpty());
    }
    // The lines are copied out now because the temporary folder is deleted when this method
    // returns.
    m_lines = fileLines(folder.path());
    QCOMPARE(trafficFiles(folder.path()).size(), 1);
}

void TestFormTrafficFile::everyByteOfATest() {
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    QVERIFY(!m_lines.isEmpty());
    QVERIFY2(
        m_lines.first().endsWith(QStringLiteral("  --  Conectado: %1, 9600 baud, 8N1").arg(m_pty)),
        qPrintable(m_lines.first()));
    QVERIFY(time.match(m_lines.first().left(12)).hasMatch());
    QVERIFY2(m_lines.last().endsWith(QStringLiteral("  --  Desconectado")),
             qPrintable(m_lines.last()));
    // The 256 bytes may arrive in one read or in several, so the pieces are joined before
    // comparing and where they were cut does not matter.
    QByteArray received;
    for (const Transfer &t : transfers(m_lines)) {
        QVERIFY2(time.match(t.time).hasMatch(), qPrintable(t.time));
        if (t.direction == u"RX")
            received += t.bytes;
    }
    // Compared as hex text so that a failure prints readable bytes, control codes included.
    QCOMPARE(received.toHex(' '), everyByte().toHex(' '));
}

// The rows take control codes, plain ASCII and the upper half. The upper half reads as
// Windows-1252, where 0x80 is the euro sign and 0x81 and 0x9D have no character and so appear as
// their hex in brackets.
void TestFormTrafficFile::eachByteAsTheMonitorReadsIt_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("reading");
    QTest::newRow("NUL") << 0x00 << QStringLiteral("<NUL>");
    QTest::newRow("CR") << 0x0D << QStringLiteral("<CR>");
    QTest::newRow("ESC") << 0x1B << QStringLiteral("<ESC>");
    QTest::newRow("letter") << 0x41 << QStringLiteral("A");
    QTest::newRow("DEL") << 0x7F << QStringLiteral("<DEL>");
    QTest::newRow("euro") << 0x80 << QStringLiteral("€");
    QTest::newRow("undefined 81") << 0x81 << QStringLiteral("<81>");
    QTest::newRow("undefined 9D") << 0x9D << QStringLiteral("<9D>");
    QTest::newRow("a acute") << 0xE1 << QStringLiteral("á");
    QTest::newRow("y diaeresis") << 0xFF << QStringLiteral("ÿ");
}

// The row that holds the byte reads it as the monitor does.
void TestFormTrafficFile::eachByteAsTheMonitorReadsIt() {
    QFETCH(int, byte);
    QFETCH(QString, reading);
    // Two upper-case digits, zero included: 13 becomes "0D", the form in which the hex column is
    // searched.
    const QString hex = QString::asprintf("%02X", byte);
    bool found = false;
    for (const QString &line : m_lines) {
        // Whole tokens are compared, so a digit pair can match only as one byte.
        const QStringList tokens = line.mid(kHexAt, kHexWidth).split(u' ', Qt::SkipEmptyParts);
        if (tokens.contains(hex) && line.size() > kReadingAt) {
            found = true;
            QVERIFY2(line.mid(kReadingAt).contains(reading), qPrintable(line));
        }
    }
    // Without this the test would pass when no row held the byte, since the check in the loop
    // would never have run.
    QVERIFY(found);
}

// Three ways to end with the item unticked: left alone, a folder picked without ticking, and
// ticked then unticked before connecting.
void TestFormTrafficFile::nothingWrittenWhenOff_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("never chosen") << QString();
    QTest::newRow("folder chosen, not ticked") << QStringLiteral("folder");
    QTest::newRow("ticked, then not") << QStringLiteral("untick");
}

void TestFormTrafficFile::nothingWrittenWhenOff() {
    QFETCH(QString, choice);
    QTemporaryDir folder;
    PseudoTerminal pty;
    {
        FormWindow w;
        w.dialogs->folders << folder.path();
        if (choice == u"folder") {
            w.form->PastaTrafego1->trigger();
        } else if (choice == u"untick") {
            w.form->GravarTrafego1->trigger();
            QVERIFY(w.form->GravarTrafego1->isChecked());
            w.form->GravarTrafego1->trigger();
        }
        QVERIFY(!w.form->GravarTrafego1->isChecked());
        QVERIFY(w.connectTo(pty, 0));
        pty.write("nada");
        // Shows that the window did receive the four bytes, so an empty folder cannot be put down
        // to a silent line.
        QTRY_COMPARE(receivedBytes(w.form->Serial->traffic()), 4);
        // Two pull intervals give a recorder left on by mistake the time to write, so the check
        // below does not pass just by looking too early.
        QTest::qWait(2 * trafficfile::Recorder::kPullMs);
        w.disconnect();
    }
    QCOMPARE(trafficFiles(folder.path()), QStringList());
}

void TestFormTrafficFile::choiceKeptAcrossRestart() {
    QTemporaryDir folder;
    FormWindow w;
    const QString config = w.dir.filePath(QStringLiteral("Config.ini"));
    w.dialogs->folders << folder.path();
    w.form->GravarTrafego1->trigger();
    QVERIFY(w.form->GravarTrafego1->isChecked());
    w.form.reset();

    // The whole section in its written order. LimiteMB=10 is there although the test never set a
    // limit.
    QCOMPARE(sectionLines(config, QStringLiteral("Trafego")),
             QStringList({QStringLiteral("Gravar=1"), QStringLiteral("Pasta=") + folder.path(),
                          QStringLiteral("LimiteMB=10")}));
    const QStringList general = sectionLines(config, QStringLiteral("Geral"));
    QCOMPARE(general.size(), 6);
    for (const QString &line : general)
        QVERIFY2(!line.startsWith(QStringLiteral("Gravar")) &&
                     !line.startsWith(QStringLiteral("Pasta")),
                 qPrintable(line));

    // The next start records at once, nothing asked.
    w.form = restart(w);
    QVERIFY(w.form->GravarTrafego1->isChecked());
    QVERIFY(w.form->trafficRecorder().recording());
    QCOMPARE(w.form->trafficRecorder().folder(), folder.path());
    // The limit is held in bytes: 10 << 20 is 10,485,760.
    QCOMPARE(w.form->trafficRecorder().limit(), qint64(10) << 20);
    // Still the one prompt from the first tick. The dialogs are shared with the restarted window,
    // so a second question would make this 2.
    QCOMPARE(w.dialogs->folderPrompts.size(), 1);
    PseudoTerminal pty;
    QVERIFY(w.connectTo(pty, 0));
    pty.write("depois");
    QTRY_COMPARE(receivedBytes(w.form->Serial->traffic()), 6);
    // The window is still open here, so the recorder is brought up to date before its file is
    // read.
    w.form->trafficRecorder().sync();
    QByteArray received;
    for (const Transfer &t : transfers(fileLines(folder.path())))
        received += t.direction == u"RX" ? t.bytes : QByteArray();
    QCOMPARE(received, QByteArray("depois"));

    // Off is kept too.
    w.form->GravarTrafego1->trigger();
    QVERIFY(!w.form->GravarTrafego1->isChecked());
    w.form.reset();
    QCOMPARE(sectionLines(config, QStringLiteral("Trafego")).first(), QStringLiteral("Gravar=0"));
    w.form = restart(w);
    QVERIFY(!w.form->GravarTrafego1->isChecked());
    QVERIFY(!w.form->trafficRecorder().recording());
}

void TestFormTrafficFile::limitFromConfig_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("limit");
    // The brackets matter: without them << would add 1 and 20 as separate values of the row. The
    // value must be a qint64 to match the column's type. Text that is no number, zero, negatives
    // and values past 4096 all fall back to 10 MB.
    QTest::newRow("1 MB") << QStringLiteral("1") << (qint64(1) << 20);
    QTest::newRow("250 MB") << QStringLiteral("250") << (qint64(250) << 20);
    QTest::newRow("not a number") << QStringLiteral("dez") << (qint64(10) << 20);
    QTest::newRow("zero") << QStringLiteral("0") << (qint64(10) << 20);
    QTest::newRow("negative") << QStringLiteral("-5") << (qint64(10) << 20);
    QTest::newRow("past 4096") << QStringLiteral("4097") << (qint64(10) << 20);
}

void TestFormTrafficFile::limitFromConfig() {
    QFETCH(QString, stored);
    QFETCH(qint64, limit);
    QTemporaryDir folder;
    FormWindow w;
    // The window is closed before Config.ini is edited, so that the keys written below are what
    // the next start reads.
    w.form.reset();
    IniFile ini(w.dir.filePath(QStringLiteral("Config.ini")));
    ini.writeString(trafficsettings::kSection, trafficsettings::kGravar, QStringLiteral("1"));
    ini.writeString(trafficsettings::kSection, trafficsettings::kPasta, folder.path());
    ini.writeString(trafficsettings::kSection, trafficsettings::kLimiteMB, stored);
    ini.updateFile();
    w.form = restart(w);
    QVERIFY(w.form->trafficRecorder().recording());
    QCOMPARE(w.form->trafficRecorder().limit(), limit);
}

// "Pasta do tráfego…" while recording: from then on in the new folder.
void TestFormTrafficFile::folderChanged() {
    QTemporaryDir first;
    QTemporaryDir second;
    PseudoTerminal pty;
    FormWindow w;
    // The fake gives its folders in order: the first to the tick, the second to "Pasta do
    // tráfego…".
    w.dialogs->folders << first.path() << second.path();
    w.form->GravarTrafego1->trigger();
    QVERIFY(w.connectTo(pty, 0));
    pty.write("um");
    // "um" must be in before the folder changes, or it could rightly end up in the second one.
    QTRY_COMPARE(receivedBytes(w.form->Serial->traffic()), 2);
    w.form->PastaTrafego1->trigger();
    QCOMPARE(w.dialogs->folderPrompts.last(), QStringLiteral("Pasta do tráfego|") + first.path());
    QVERIFY(w.form->GravarTrafego1->isChecked());
    pty.write("dois");
    // The count runs over the whole session, 2 bytes of "um" and 4 of "dois".
    QTRY_COMPARE(receivedBytes(w.form->Serial->traffic()), 6);
    w.form->trafficRecorder().sync();
    const auto rx = [](const QString &folder) {
        QByteArray bytes;
        for (const Transfer &t : transfers(fileLines(folder)))
            bytes += t.direction == u"RX" ? t.bytes : QByteArray();
        return bytes;
    };
    QCOMPARE(rx(first.path()), QByteArray("um"));
    QCOMPARE(rx(second.path()), QByteArray("dois"));
    QCOMPARE(trafficsettings::read(w.form->configPath()).folder, second.path());
}

// The folder kept in Config.ini is not there (a stick pulled out): said at start, or when the
// item is ticked, and nothing is made in its place.
void TestFormTrafficFile::storedFolderGone_data() {
    // The same message comes by two routes: as a notice when the stored choice is on at start, and
    // as a message box when the user ticks the item.
    QTest::addColumn<bool>("atStart");
    QTest::newRow("at start") << true;
    QTest::newRow("when ticked") << false;
}

void TestFormTrafficFile::storedFolderGone() {
    QFETCH(bool, atStart);
    QTemporaryDir parent;
    // Only the name is made up; the directory is not created, so the stored path points at
    // nothing.
    const QString folder = parent.filePath(QStringLiteral("pendrive"));
    FormWindow w;
    w.form.reset();
    trafficsettings::TrafficFile choice;
    choice.on = atStart;
    choice.folder = folder;
    trafficsettings::write(w.dir.filePath(QStringLiteral("Config.ini")), choice);
    w.form = restart(w);
    if (!atStart) {
        // With the choice off, a missing folder is not mentioned at start.
        QVERIFY(w.dialogs->notices.isEmpty());
        w.form->GravarTrafego1->trigger();
    }
    const QString said =
        QStringLiteral("Não foi possível gravar o tráfego: a pasta %1 não existe. Escolha outra "
                       "pasta em \"Pasta do tráfego…\".")
            .arg(QDir::toNativeSeparators(folder));
    const auto &boxes = atStart ? w.dialogs->notices : w.dialogs->messages;
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, said);
    QCOMPARE(boxes.first().caption, QStringLiteral("Gravar tráfego em arquivo"));
    QVERIFY(!w.form->GravarTrafego1->isChecked());
    QVERIFY(!w.form->trafficRecorder().recording());
    // Ticking does not ask for a folder here, unlike a first tick, because one is already stored.
    QVERIFY(w.dialogs->folderPrompts.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

// The folder goes while recording: one notice however much more comes, the item unticked, the
// choice in Config.ini left for the next start.
void TestFormTrafficFile::folderGoneToldOnce() {
    QTemporaryDir parent;
    // A subfolder is used so that it can be removed while the QTemporaryDir around it stays valid.
    const QString folder = parent.filePath(QStringLiteral("pendrive"));
    QVERIFY(QDir().mkpath(folder));
    PseudoTerminal pty;
    FormWindow w;
    w.dialogs->folders << folder;
    w.form->GravarTrafego1->trigger();
    QVERIFY(w.connectTo(pty, 0));
    // Removed after recording and the connection have begun. On Unix a file can be deleted while
    // open and writes to it still succeed, so a failed write alone would not reveal the loss.
    QVERIFY(QDir(folder).removeRecursively());
    // Traffic keeps coming over five pull intervals, which gives a repeated notice every chance to
    // appear.
    for (int i = 0; i < 5; ++i) {
        pty.write("xyz");
        QTest::qWait(trafficfile::Recorder::kPullMs);
    }
    QTRY_VERIFY(!w.form->GravarTrafego1->isChecked());
    // Waits on after the item is unticked, so that a late second notice would still be counted.
    QTest::qWait(2 * trafficfile::Recorder::kPullMs);
    QCOMPARE(w.dialogs->notices.size(), 1);
    const auto &notice = w.dialogs->notices.first();
    QCOMPARE(notice.caption, QStringLiteral("Gravar tráfego em arquivo"));
    QCOMPARE(notice.icon, QMessageBox::Critical);
    QVERIFY2(notice.text.startsWith(QStringLiteral("Não foi possível gravar o tráfego em ") +
                                    QDir::toNativeSeparators(folder)),
             qPrintable(notice.text));
    QVERIFY(
        notice.text.endsWith(QStringLiteral("A gravação do tráfego em arquivo foi desligada.")));
    QVERIFY(w.dialogs->messages.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
    // Unticking by hand stores Gravar=0, but being switched off by a failure must leave the choice
    // on, so that the next start tries again.
    QVERIFY(trafficsettings::read(w.form->configPath()).on);
}

// An empty answer means that the equipment stays silent and the step fails. The file is named only
// when the step failed and a recording was on; either one alone gives no mark.
void TestFormTrafficFile::failedStepNamesTheFile_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("named");
    QTest::newRow("failed, recording") << true << QByteArray() << true;
    QTest::newRow("failed, not recording") << false << QByteArray() << false;
    QTest::newRow("passed, recording") << true << QByteArray("OK") << false;
}

void TestFormTrafficFile::failedStepNamesTheFile() {
    QFETCH(bool, recording);
    QFETCH(QByteArray, answer);
    QFETCH(bool, named);
    QTemporaryDir folder;
    PseudoTerminal pty;
    FormWindow w;
    if (recording) {
        w.dialogs->folders << folder.path();
        w.form->GravarTrafego1->trigger();
    }
    QVERIFY(w.connectTo(pty, 0));
    FormBench bench(*w.form);
    engines::GuidedRun run(bench);
    // Attached before start(), so the signal cannot be missed however soon the run ends.
    QSignalSpy finished(&run, &engines::GuidedRun::finished);
    run.start(script("passo: V\nenvia texto: V?\naguarda texto: OK 300\n"),
              {QStringLiteral("SN-1"), {}, {}, {}, {}});
    // The answer is sent only once the question has been read, so it reaches the step while it is
    // waiting.
    QCOMPARE(pty.read(150), QByteArray("V?"));
    if (!answer.isEmpty())
        pty.write(answer);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    const guided::StepRecord &step = run.report().steps.first();
    QCOMPARE(step.verdict, answer.isEmpty() ? guided::Verdict::Failed : guided::Verdict::Passed);
    QStringList marks;
    // A step may carry other details, so only those that begin with "Tráfego" are gathered.
    for (const QString &detail : step.details) {
        if (detail.startsWith(QStringLiteral("Tráfego")))
            marks << detail;
    }
    if (!named) {
        QCOMPARE(marks, QStringList());
        return;
    }
    QCOMPARE(marks.size(), 1);
    // The path is matched greedily and the time is anchored at the end, so a path that itself
    // contains a comma is still split at the last one.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Tráfego: (.+), (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)$"))
            .match(marks.first());
    QVERIFY2(match.hasMatch(), qPrintable(marks.first()));
    // The detail shows the path with the platform's separators, while QTemporaryDir and QFileInfo
    // use "/".
    const QString path = QDir::fromNativeSeparators(match.captured(1));
    const QString time = match.captured(2);
    QCOMPARE(QFileInfo(path).absolutePath(), folder.path());
    QCOMPARE(trafficFiles(folder.path()), QStringList{QFileInfo(path).fileName()});
    // The step's bytes are in that file, before the time named.
    w.form->trafficRecorder().sync();
    QStringList sentAt;
    for (const Transfer &t : transfers(fileLines(folder.path()))) {
        if (t.direction == u"TX" && t.bytes == "V?")
            sentAt << t.time;
    }
    QCOMPARE(sentAt.size(), 1);
    // Times of fixed width sort as text in clock order within a day: "09:59:59.999" comes before
    // "10:00:00.000".
    QVERIFY2(sentAt.first() <= time, qPrintable(sentAt.first() + u' ' + time));
    // The report's page says it.
    QVERIFY(reports::reportHtml(run.report())
                .contains(match.captured(1) + QStringLiteral(", ") + time));
}

// The .moc include after it is needed because a class with Q_OBJECT is declared in this .cpp and
// not in a header.
QTEST_MAIN(TestFormTrafficFile)
#include "tst_form_trafficfile.moc"
