// The window and Config.ini: the settings come into the controls when the window is first
// shown and go back to the file when it is destroyed.
#include "common/fakes.h"
#include "serial/portnames.h"
#include "settings/files.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
using ScriptedDialogs = RecordingDialogs;

// One run of the window on a settings file in a folder of its own.
class Run {
public:
    explicit Run(const QStringList &ports = {QStringLiteral("COM1"), QStringLiteral("COM3")})
        : dialogs(std::make_shared<ScriptedDialogs>()),
          path(m_dir.filePath(QStringLiteral("Config.ini"))) {
        start(ports);
    }
    // The next start of the program, on the same file.
    void start(const QStringList &ports = {QStringLiteral("COM1"), QStringLiteral("COM3")}) {
        delete form;
        FormEnvironment environment;
        environment.ports = std::make_unique<ScriptedPorts>(ports);
        environment.dialogs = dialogs;
        environment.configPath = path;
        form = new TForm1(std::move(environment));
    }
    ~Run() { delete form; }
    // Destroying the window writes the file.
    void end() {
        delete form;
        form = nullptr;
    }
    bool silent() const { return dialogs->messages.isEmpty() && dialogs->prompts.isEmpty(); }

    std::shared_ptr<ScriptedDialogs> dialogs;
    TForm1 *form = nullptr;

private:
    QTemporaryDir m_dir;

public:
    const QString path;
};
// What the program writes to standard error while it is alive.
class StandardError {
public:
    StandardError() {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardError() { restore(); }
    QByteArray text() {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};
} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void integerKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("line"); // the key's line in [Geral], empty for none
        QTest::addColumn<int>("index");

        QTest::newRow("Baud missing") << "Baud" << QByteArray() << 3;
        QTest::newRow("Baud empty") << "Baud" << QByteArray("Baud=") << 3;
        QTest::newRow("Baud 0") << "Baud" << QByteArray("Baud=0") << 0;
        QTest::newRow("Baud 7 Customizado, no input box") << "Baud" << QByteArray("Baud=7") << 7;
        QTest::newRow("Baud 12") << "Baud" << QByteArray("Baud=12") << -1;
        QTest::newRow("Baud 8") << "Baud" << QByteArray("Baud=8") << -1;
        QTest::newRow("Baud -1") << "Baud" << QByteArray("Baud=-1") << -1;
        QTest::newRow("Baud 0x4") << "Baud" << QByteArray("Baud=0x4") << 4;
        QTest::newRow("Baud $6") << "Baud" << QByteArray("baud=$6") << 6;
        QTest::newRow("Baud word") << "Baud" << QByteArray("Baud=fast") << 3;
        QTest::newRow("Paridade missing") << "Paridade" << QByteArray() << 0;
        QTest::newRow("Paridade empty") << "Paridade" << QByteArray("Paridade=") << 0;
        QTest::newRow("Paridade 2") << "Paridade" << QByteArray("Paridade=2") << 2;
        QTest::newRow("Paridade 3") << "Paridade" << QByteArray("Paridade=3") << -1;
        QTest::newRow("Paridade -1") << "Paridade" << QByteArray("Paridade=-1") << -1;
        QTest::newRow("Paridade 0X1") << "Paridade" << QByteArray("PARIDADE=0X1") << 1;
        QTest::newRow("Paridade word") << "Paridade" << QByteArray("Paridade=par") << 0;
        QTest::newRow("Controle missing") << "Controle" << QByteArray() << 0;
        QTest::newRow("Controle empty") << "Controle" << QByteArray("Controle=") << 0;
        QTest::newRow("Controle 2") << "Controle" << QByteArray("Controle=2") << 2;
        QTest::newRow("Controle 7 clamped") << "Controle" << QByteArray("Controle=7") << 2;
        QTest::newRow("Controle -3 clamped") << "Controle" << QByteArray("Controle=-3") << -1;
        QTest::newRow("Controle $1") << "Controle" << QByteArray("Controle=$1") << 1;
        QTest::newRow("Controle word") << "Controle" << QByteArray("Controle=xon") << 0;
    }
    void integerKeys() {
        QFETCH(QString, key);
        QFETCH(QByteArray, line);
        QFETCH(int, index);
        Run run;
        QVERIFY(writeBytes(run.path, "[Geral]\r\n" + line + "\r\n"));
        run.form->show();
        const int actual = key == u"Baud"       ? run.form->cbBaud->itemIndex()
                           : key == u"Paridade" ? run.form->cbParidade->itemIndex()
                                                : run.form->rgControle->itemIndex();
        QCOMPARE(actual, index);
        if (key == u"Baud" && index == 7)
            QCOMPARE(run.form->cbBaud->text(), QStringLiteral("Customizado"));
        QVERIFY(run.silent());
    }

    // The custom rate comes back with Baud=7, in a key of its own; the six keys stay as they are.
    void customRateComesBack() {
        Run run;
        run.form->show();
        run.dialogs->answers = {QStringLiteral("31250")};
        run.form->cbBaud->setItemIndex(6);
        run.form->cbBaud->setCurrentIndex(7);
        run.form->cbBaudClick();
        QCOMPARE(run.form->customBaudRate(), 31250);
        run.end();
        QFile file(run.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains("Baud=7\r\n"), content.constData());
        QVERIFY2(content.contains("[Conexao]\r\n") && content.contains("BaudCustomizado=31250"),
                 content.constData());
        run.start();
        run.form->show();
        QCOMPARE(run.form->cbBaud->text(), QStringLiteral("Customizado"));
        QCOMPARE(run.form->customBaudRate(), 31250);
        QCOMPARE(run.form->lineChoice().customRate, 31250);
    }

    void tipo_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("baud");

        // Before the window is shown its width is set to 500, which only a layout switch changes.
        QTest::newRow("missing") << QByteArray("Baud=5") << 0 << false << 500 << 5;
        QTest::newRow("0, as at start") << QByteArray("Tipo=0\r\nBaud=5") << 0 << false << 500 << 5;
        QTest::newRow("1") << QByteArray("Tipo=1\r\nBaud=5") << 1 << true << 560 << 5;
        QTest::newRow("2") << QByteArray("Tipo=2\r\nBaud=5") << 2 << true << 435 << 5;
        QTest::newRow("3, stored baud wins")
            << QByteArray("Tipo=3\r\nBaud=5") << 3 << true << 660 << 5;
        QTest::newRow("3, default baud wins") << QByteArray("Tipo=3") << 3 << true << 660 << 3;
        QTest::newRow("3, Baud out of range")
            << QByteArray("Tipo=3\r\nBaud=9") << 3 << true << 660 << -1;
        QTest::newRow("9 clamped to 3") << QByteArray("Tipo=9\r\nBaud=5") << 3 << true << 660 << 5;
        QTest::newRow("-5 clamped to none")
            << QByteArray("Tipo=-5\r\nBaud=5") << -1 << false << 500 << 5;
        QTest::newRow("-1 none") << QByteArray("Tipo=-1") << -1 << false << 500 << 3;
        QTest::newRow("hexadecimal") << QByteArray("Tipo=0x1") << 1 << true << 560 << 3;
        QTest::newRow("empty") << QByteArray("Tipo=") << 0 << false << 500 << 3;
        QTest::newRow("word") << QByteArray("Tipo=vga") << 0 << false << 500 << 3;
    }
    void tipo() {
        QFETCH(QByteArray, lines);
        QFETCH(int, type);
        QFETCH(bool, switched);
        QFETCH(int, width);
        QFETCH(int, baud);
        Run run;
        QVERIFY(writeBytes(run.path, "[Geral]\r\n" + lines + "\r\n"));
        run.form->setOuterWidth(500);
        run.form->show();
        QCOMPARE(run.form->rgTipo->itemIndex(), type);
        QCOMPARE(run.form->frameGeometry().width(), width);
        QCOMPARE(run.form->rgModo->isVisible(), switched && type == 1);
        QCOMPARE(run.form->rgVGA->isVisible(), switched && type == 3);
        QCOMPARE(run.form->cbBaud->itemIndex(), baud);
        QVERIFY(run.silent());
    }

    void porta_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        const QStringList com1and3{QStringLiteral("COM1"), QStringLiteral("COM3")};

        QTest::newRow("listed, other letter case")
            << com1and3 << QByteArray("Porta=com3") << 1 << "COM3";
        QTest::newRow("listed") << com1and3 << QByteArray("Porta=COM3") << 1 << "COM3";
        QTest::newRow("first of two that match")
            << QStringList{"COM2", "com3", "COM3"} << QByteArray("Porta=Com3") << 1 << "com3";
        QTest::newRow("device path, other letter case")
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << QByteArray("Porta=/dev/TTYusb0") << 1
            << "/dev/ttyUSB0";
        QTest::newRow("not listed") << com1and3 << QByteArray("Porta=COM9") << -1 << "COM9";
        QTest::newRow("part of a listed name")
            << com1and3 << QByteArray("Porta=COM") << -1 << "COM";
        QTest::newRow("empty") << com1and3 << QByteArray("Porta=") << -1 << "";
        QTest::newRow("missing, COM1 listed") << com1and3 << QByteArray() << 0 << "COM1";
        QTest::newRow("missing, COM1 not listed")
            << QStringList{"COM3"} << QByteArray() << -1 << "COM1";
        QTest::newRow("no ports at all")
            << QStringList{} << QByteArray("Porta=COM3") << -1 << "COM3";
    }
    void porta() {
        QFETCH(QStringList, ports);
        QFETCH(QByteArray, line);
        QFETCH(int, index);
        QFETCH(QString, text);
        Run run(ports);
        QVERIFY(writeBytes(run.path, "[Geral]\r\n" + line + "\r\n"));
        run.form->show();
        QCOMPARE(run.form->cbPorta->itemIndex(), index);
        QCOMPARE(run.form->cbPorta->text(), text);
        QVERIFY(run.silent());
    }

    void nbits_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << QByteArray("NBits=7") << "7";
        QTest::newRow("not validated") << QByteArray("NBits=abc") << "abc";
        QTest::newRow("empty") << QByteArray("NBits=") << "";
        QTest::newRow("missing") << QByteArray() << "8";
    }
    void nbits() {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        Run run;
        QVERIFY(writeBytes(run.path, "[Geral]\r\n" + line + "\r\n"));
        run.form->edNbit->setText(QStringLiteral("x"));
        run.form->show();
        QCOMPARE(run.form->edNbit->text(), text);
    }

    void readOnceOnly() {
        Run run;
        QVERIFY(writeBytes(run.path, "[Geral]\r\nTipo=1\r\nBaud=5\r\n"));
        run.form->show();
        QCOMPARE(run.form->cbBaud->itemIndex(), 5);
        QVERIFY(writeBytes(run.path, "[Geral]\r\nTipo=2\r\nBaud=1\r\n"));
        run.form->hide();
        run.form->show();
        run.form->activateWindow();
        QApplication::processEvents();
        QCOMPARE(run.form->rgTipo->itemIndex(), 1);
        QCOMPARE(run.form->cbBaud->itemIndex(), 5);
    }

    void firstRun_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("type"); // chosen after the start; -2 for no choice
        QTest::addColumn<int>("port"); // the same
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("the example") << QStringList{"COM1", "COM3"} << 2 << 1
                                     << QByteArray("[Geral]\r\nTipo=2\r\nPorta=COM3\r\nBaud=3\r\n"
                                                   "Paridade=0\r\nNBits=8\r\nControle=0\r\n");
        QTest::newRow("defaults, no ports") << QStringList{} << -2 << -2
                                            << QByteArray("[Geral]\r\nTipo=0\r\nPorta=COM1\r\n"
                                                          "Baud=3\r\nParidade=0\r\nNBits=8\r\n"
                                                          "Controle=0\r\n");
        QTest::newRow("VGA takes its baud rate")
            << QStringList{"/dev/ttyUSB0"} << 3 << 0
            << QByteArray("[Geral]\r\nTipo=3\r\nPorta=/dev/ttyUSB0\r\nBaud=4\r\nParidade=0\r\n"
                          "NBits=8\r\nControle=0\r\n");
    }
    void firstRun() {
        QFETCH(QStringList, ports);
        QFETCH(int, type);
        QFETCH(int, port);
        QFETCH(QByteArray, bytes);
        Run run(ports);
        run.form->show();
        if (type != -2)
            run.form->rgTipo->setItemIndex(type);
        if (port != -2)
            run.form->cbPorta->setItemIndex(port);
        QVERIFY(!QFile::exists(run.path));
        run.end();
        QCOMPARE(readBytes(run.path), bytes);
        QVERIFY(run.silent());
    }

    void writesControls() {
        Run run;
        run.form->show();
        run.form->rgTipo->setItemIndex(1);
        run.form->cbBaud->setItemIndex(-1);
        run.form->cbParidade->setItemIndex(2);
        run.form->edNbit->setText(QStringLiteral("7"));
        run.form->rgControle->setItemIndex(2);
        run.form->cbPorta->setText(QStringLiteral("12"));
        run.end();
        QCOMPARE(readBytes(run.path), QByteArray("[Geral]\r\nTipo=1\r\nPorta=COM12\r\nBaud=-1\r\n"
                                                 "Paridade=2\r\nNBits=7\r\nControle=2\r\n"));
    }

    void portaStored_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("COM name") << "COM3" << QByteArray("COM3");
        QTest::newRow("number") << "5" << QByteArray("COM5");
        QTest::newRow("lower case") << "com5" << QByteArray("com5");
        QTest::newRow("empty") << "" << QByteArray("COM");
        QTest::newRow("device path") << "/dev/ttyUSB0" << QByteArray("/dev/ttyUSB0");
        QTest::newRow("tty name") << "ttyUSB0" << QByteArray("ttyUSB0");
        QTest::newRow("Windows-1252") << QStringLiteral(u"COMÇ") << QByteArray("COM\xC7");
        // Not lost as "COM?": the file turns UTF-16 (see portaOutsideTheCodePage).
    }
    void portaStored() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        Run run;
        run.form->show();
        run.form->cbPorta->setText(typed);
        run.end();
        QCOMPARE(readBytes(run.path), "[Geral]\r\nTipo=0\r\nPorta=" + stored +
                                          "\r\nBaud=3\r\nParidade=0\r\nNBits=8\r\nControle=0\r\n");
    }

    // A value Windows-1252 cannot hold turns the file UTF-16 LE with its mark, as Windows'
    // profile functions read it, and comes back whole at the next start.
    void portaOutsideTheCodePage() {
        Run run;
        run.form->show();
        run.form->cbPorta->setText(QStringLiteral(u"COM✓"));
        run.end();
        QByteArray expected("\xFF\xFE");
        for (const QChar c : QStringLiteral(u"[Geral]\r\nTipo=0\r\nPorta=COM✓\r\nBaud=3\r\n"
                                            u"Paridade=0\r\nNBits=8\r\nControle=0\r\n"))
            expected.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        QCOMPARE(readBytes(run.path), expected);
        run.start();
        run.form->show();
        QCOMPARE(run.form->cbPorta->text(), QStringLiteral(u"COM✓"));
    }

    // A port typed in lower case comes back as typed at the next start, not as "COMcom6", and
    // names the same device as its capital spelling.
    void lowerCasePortNextStart() {
        Run run;
        run.form->show();
        run.form->cbPorta->setText(QStringLiteral("com6"));
        run.end();
        QVERIFY(readBytes(run.path).contains("\r\nPorta=com6\r\n"));
        run.start({QStringLiteral("COM1")});
        run.form->show();
        QCOMPARE(run.form->cbPorta->text(), QStringLiteral("com6"));
        QCOMPARE(devicePathForPortName(run.form->cbPorta->text()),
                 devicePathForPortName(QStringLiteral("COM6")));
        run.start({QStringLiteral("COM1"), QStringLiteral("COM6")});
        run.form->show();
        QCOMPARE(run.form->cbPorta->text(), QStringLiteral("COM6"));
        QCOMPARE(run.form->cbPorta->itemIndex(), 1);
        QVERIFY(run.silent());
    }

    // Notepad's "Unicode" file: the window reads it, and "Sair" writes it back in UTF-16 with
    // every other line as it was, not an ASCII [Geral] after the UTF-16 text.
    void unicodeFileKept() {
        Run run;
        auto utf16 = [](const QString &text) {
            QByteArray bytes;
            for (const QChar c : text)
                bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            return bytes;
        };
        const QString comment = QStringLiteral(u"; Configuração da bancada ✓\r\n");
        QVERIFY(writeBytes(run.path, "\xFF\xFE" + utf16(comment) +
                                         utf16(QStringLiteral("[Geral]\r\nTipo=2\r\nPorta=COM3\r\n"
                                                              "Baud=5\r\n"))));
        run.form->show();
        QCOMPARE(run.form->rgTipo->itemIndex(), 2);
        QCOMPARE(run.form->cbPorta->text(), QStringLiteral("COM3"));
        QCOMPARE(run.form->cbBaud->itemIndex(), 5);
        run.form->cbPorta->setText(QStringLiteral("COM4"));
        run.end();
        QCOMPARE(readBytes(run.path),
                 "\xFF\xFE" + utf16(comment) +
                     utf16(QStringLiteral("[Geral]\r\nTipo=2\r\nPorta=COM4\r\nBaud=5\r\n"
                                          "Paridade=0\r\nNBits=8\r\nControle=0\r\n")));
        QVERIFY(run.silent());
    }

    void keepsOtherLines() {
        Run run;
        const QByteArray before = "; Configura\xE7\xE3o do TesteSerial\r\n"
                                  "[Janela]\r\nTipo=9\r\n\r\n"
                                  "[GERAL]\r\n"
                                  "tipo = 1\r\n"
                                  "; the last port\r\n"
                                  "Porta=com3\r\n"
                                  "Extra=fica\r\n"
                                  "Controle=1\n"
                                  "\r\n"
                                  "[Outra]\r\nBaud=7\r\n";
        QVERIFY(writeBytes(run.path, before));
        run.form->show();
        QCOMPARE(run.form->rgTipo->itemIndex(), 1);
        QCOMPARE(run.form->cbPorta->text(), QStringLiteral("COM3"));
        QCOMPARE(run.form->rgControle->itemIndex(), 1);
        QCOMPARE(run.form->cbBaud->itemIndex(), 3);
        run.form->rgTipo->setItemIndex(2);
        run.end();
        QCOMPARE(readBytes(run.path), QByteArray("; Configura\xE7\xE3o do TesteSerial\r\n"
                                                 "[Janela]\r\nTipo=9\r\n\r\n"
                                                 "[GERAL]\r\n"
                                                 "tipo=2\r\n"
                                                 "; the last port\r\n"
                                                 "Porta=COM3\r\n"
                                                 "Extra=fica\r\n"
                                                 "Controle=1\n"
                                                 "Baud=3\r\n"
                                                 "Paridade=0\r\n"
                                                 "NBits=8\r\n"
                                                 "\r\n"
                                                 "[Outra]\r\nBaud=7\r\n"));
        QVERIFY(run.silent());
    }

    // "Sair" and the close box show the failure in a box that waits for a click; an end the
    // system asks for (before the write, or while that box is open) puts it on standard error
    // and lets the program end.
    void writeFailureAtTheEnd_data() {
        QTest::addColumn<QString>("endRequested");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<bool>("onStandardError");
        QTest::newRow("by the operator") << "never" << true << false;
        QTest::newRow("by the system") << "before" << false << true;
        QTest::newRow("by the system, while the box is open") << "box" << true << true;
    }
    void writeFailureAtTheEnd() {
        QFETCH(QString, endRequested);
        QFETCH(bool, boxShown);
        QFETCH(bool, onStandardError);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(QDir().mkdir(path));
        FormEnvironment environment;
        environment.ports = std::make_unique<ScriptedPorts>();
        environment.dialogs = std::make_shared<Dialogs>(); // the real boxes
        environment.configPath = path;
        auto *form = new TForm1(std::move(environment));
        form->show();
        if (endRequested == "before")
            form->endRequestedBySystem();

        // Watches for the box: the operator's click, or the system's request, closes it. A box
        // still open long after is closed all the same, so that a fault fails the test
        // instead of hanging it.
        QString shown;
        bool leftOpen = false;
        int ticks = 0;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (shown.isEmpty()) {
                shown = box->text();
                if (endRequested == "box")
                    form->endRequestedBySystem();
                else
                    box->accept();
            } else if (++ticks > 2000) {
                leftOpen = true;
                box->accept();
            }
        });
        watch.start();
        StandardError standardError;
        delete form;
        const QByteArray errors = standardError.text();
        watch.stop();

        const QString text = QStringLiteral("Unable to write to %1.").arg(path);
        QVERIFY(!leftOpen);
        QCOMPARE(shown, boxShown ? text : QString());
        QCOMPARE(QString::fromLocal8Bit(errors),
                 onStandardError ? QStringLiteral("tst_settings_window: ") + text + u'\n'
                                 : QString());
    }

    void writeFailsOnFolder() {
        Run run;
        QVERIFY(QDir().mkdir(run.path));
        QVERIFY(writeBytes(run.path + QStringLiteral("/keep.txt"), "kept"));
        run.form->show();
        // Reads as no file.
        QCOMPARE(run.form->cbPorta->itemIndex(), 0);
        QCOMPARE(run.form->rgTipo->itemIndex(), 0);
        QVERIFY(run.silent());
        run.end();
        QCOMPARE(run.dialogs->messages.size(), 1);
        QCOMPARE(run.dialogs->messages.at(0).text,
                 QStringLiteral("Unable to write to %1.").arg(run.path));
        QCOMPARE(run.dialogs->messages.at(0).icon, QMessageBox::Critical);
        QVERIFY(QFileInfo(run.path).isDir());
        QCOMPARE(QDir(run.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("keep.txt")});
        QCOMPARE(readBytes(run.path + QStringLiteral("/keep.txt")), QByteArray("kept"));
        QCOMPARE(QFileInfo(run.path).dir().entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Config.ini")});
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
