// Failures in the technician's language: a port held by another program names that program, a
// setting the port refuses is named, a full disk says so, each with the system's text below;
// and Qt's own texts (the buttons of the custom-rate prompt, the save dialog) in Portuguese.
#include "common/fakes.h"
#include "common/formwindow.h"
#include "common/pty.h"
#include "serial/serialline.h"
#include "ui/dialogs.h"
#include "ui/monitor.h"
#include "ui/trafficview.h"
#include "ui/translations.h"
#include "ui/uSerial.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <unistd.h>

namespace {
const QString kOpenError =
    QStringLiteral(".\r\nVerifique se ela existe ou em uso por outro aplicativo.");

// The lock file a program that follows the UUCP convention writes for a device.
QString lockFileFor(const QString &slavePath) {
    return QStringLiteral("/run/lock/LCK..") + slavePath.mid(5).replace(u'/', u'_');
}

// The first modal dialog of a type on show, once it is.
template <typename T> T *openDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QStringList buttonTexts(QWidget *dialog) {
    QStringList texts;
    for (auto *box : dialog->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : box->buttons())
            texts << button->text().remove(u'&');
    return texts;
}
} // namespace

class TestFailures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(installQtTranslations()); }

    // Another program holds the port: by flock and exclusive mode (a program like this one),
    // or by its UUCP lock file only (minicom's way). The box names it by name and PID.
    void heldByAnotherProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("flock and exclusive mode") << "open";
        QTest::newRow("UUCP lock file") << "lock";
        QTest::newRow("a session's terminal") << "session";
    }
    void heldByAnotherProgram() {
        QFETCH(QString, how);
        PseudoTerminal pty;
        QProcess holder;
        QString name;
        QString systemText;
        if (how == "open") {
            holder.start(QStringLiteral(HOLDPORT), {pty.slavePath()});
            QVERIFY(holder.waitForReadyRead(10000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));
            name = QStringLiteral("ts_holdport");
        } else if (how == "session") {
            // A program in a session of its own, the terminal its controlling terminal, as a
            // shell in a terminal window is.
            holder.setStandardInputFile(pty.slavePath());
            holder.start(QStringLiteral("setsid"),
                         {QStringLiteral("--ctty"), QStringLiteral("sleep"), QStringLiteral("60")});
            QVERIFY(holder.waitForStarted());
            // Started once setsid has become the program.
            const auto program = [&] {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(holder.processId()));
                return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
            };
            QTRY_COMPARE(program(), QByteArray("sleep"));
            name = QStringLiteral("sleep");
            systemText = QStringLiteral(": the terminal of a running session");
        } else {
            if (::access("/run/lock", W_OK) != 0)
                QSKIP("/run/lock takes no lock file of this user's");
            holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(holder.waitForStarted());
            QFile lock(lockFileFor(pty.slavePath()));
            QVERIFY(lock.open(QIODevice::NewOnly | QIODevice::WriteOnly));
            lock.write(QByteArray::number(holder.processId()).rightJustified(10, ' ') + '\n');
            lock.close();
            name = QStringLiteral("sleep");
            systemText = QStringLiteral(": held by another program (lock file %1 (process %2))")
                             .arg(lock.fileName())
                             .arg(holder.processId());
        }
        const qint64 pid = holder.processId();
        FormWindow w;
        w.form->cbPorta->setText(pty.slavePath());
        w.form->btInicia->click();
        if (how == "lock")
            QFile::remove(lockFileFor(pty.slavePath()));
        holder.terminate();
        holder.waitForFinished();

        QCOMPARE(w.dialogs->messages.size(), 1);
        const auto &box = w.dialogs->messages[0];
        QCOMPARE(box.caption, QStringLiteral("Erro de abertura"));
        const QString expected =
            QStringLiteral("Erro ao abrir a porta ") + pty.slavePath() + kOpenError +
            QStringLiteral("\r\nA porta está em uso por %1 (PID %2): feche esse programa e clique "
                           "em Conectar de novo.\r\nUnable to open %3")
                .arg(name)
                .arg(pid)
                .arg(pty.slavePath());
        QCOMPARE(box.text.left(expected.size()), expected);
        if (!systemText.isEmpty())
            QCOMPARE(box.text.mid(expected.size()), systemText);
        QVERIFY(!w.form->Serial->connected());
    }

    // A setting the port refuses: the box says the port is there and which setting it is.
    // The line layer stands in for a driver that refuses (a pseudo-terminal takes them all).
    void settingRefused() {
        FormWindow w;
        const QString port = QStringLiteral("/dev/ttyUSB7");
        w.form->Serial->openLine =
            [](const TComPort::Settings &settings) -> std::unique_ptr<SerialLine> {
            throw EComPort("Unable to open " + settings.devicePath().toStdString() +
                               ": Invalid argument",
                           EComPort::Cause::SettingRefused, frameSettingName(settings));
        };
        w.form->cbPorta->setText(port);
        w.form->cbParidade->setItemIndex(1);
        w.form->edNbit->setText(QStringLiteral("7"));
        w.form->btInicia->click();
        QCOMPARE(w.dialogs->messages.size(), 1);
        QCOMPARE(w.dialogs->messages[0].text,
                 QStringLiteral("Erro ao abrir a porta ") + port + kOpenError +
                     QStringLiteral("\r\nA porta existe, mas não aceita a 7 bits de dados com "
                                    "paridade par: escolha outro valor e clique em Conectar de "
                                    "novo.\r\nUnable to open ") +
                     port + QStringLiteral(": Invalid argument"));
    }

    // The custom-rate prompt as the window shows it: Qt's buttons in Portuguese.
    void customRatePromptInPortuguese() {
        QTemporaryDir dir;
        FormEnvironment environment;
        environment.ports = std::make_unique<ScriptedPorts>();
        environment.dialogs = std::make_shared<Dialogs>();
        environment.configPath = dir.filePath(QStringLiteral("Config.ini"));
        TForm1 form(std::move(environment));
        form.show();
        QStringList buttons;
        QString caption;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openDialog<QInputDialog>());
            QInputDialog *prompt = openDialog<QInputDialog>();
            caption = prompt->windowTitle();
            buttons = buttonTexts(prompt);
            prompt->reject();
        });
        form.cbBaud->setItemIndex(7);
        form.cbBaudClick();
        QCOMPARE(caption, QStringLiteral("Configuração de baud Rate customizada"));
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("OK")), qPrintable(buttons.join(u'|')));
        QVERIFY(!buttons.contains(QStringLiteral("Cancel")));
    }

    // "Salvar…" of the monitor: Qt's file dialog speaks Portuguese.
    void saveDialogInPortuguese() {
        Dialogs dialogs;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openDialog<QFileDialog>());
            QFileDialog *dialog = openDialog<QFileDialog>();
            buttons = buttonTexts(dialog);
            dialog->reject();
        });
        QTemporaryDir dir;
        dialogs.saveFileName(QStringLiteral("Salvar tráfego"), dir.filePath("trafego.txt"),
                             QStringLiteral("Texto (*.txt);;Todos os arquivos (*)"));
        QVERIFY2(buttons.contains(QStringLiteral("Salvar")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u'|')));
    }

    // Saving the monitor's lines on a full disk says so, and what to do; the system's text
    // follows, and nothing is left behind. A small file system of its own stands for the disk.
    void saveOnAFullDisk() {
        QTemporaryDir dir;
        const QByteArray disk = QFile::encodeName(dir.path());
        if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("no file system can be mounted here (the superuser can)");
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount(path.constData()); }
        } unmount{disk};
        {
            QFile filler(dir.filePath(QStringLiteral("cheio")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        PseudoTerminal pty;
        FormWindow w;
        w.form->MonitorTrafego1->trigger();
        TrafficMonitor *monitor = w.form->monitor();
        QVERIFY(w.connectTo(pty, 0));
        w.form->btApagaTela->click();
        monitor->refresh();
        const QString path = dir.filePath(QStringLiteral("trafego.txt"));
        QVERIFY(!monitor->saveTo(path));
        QCOMPARE(w.dialogs->messages.size(), 1);
        const QString text = w.dialogs->messages[0].text;
        const QString head = QStringLiteral("Não foi possível salvar o tráfego em ") + path +
                             QStringLiteral(": o disco está cheio. Libere espaço ou salve em outra "
                                            "pasta ou unidade.\r\n");
        QCOMPARE(text.left(head.size()), head);
        QVERIFY2(text.size() > head.size(), qPrintable(text)); // the system's text
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("cheio")});
    }
};

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
