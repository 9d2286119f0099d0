// "Banco de dados da oficina…" and the password, in the main window, against a real
// PostgreSQL the test starts.
#include "common/formwindow.h"
#include "history/historyfixture.h"
#include "history/pgserver.h"
#include "history/recorder.h"
#include "settings/inifile.h"
#include "ui/workshopdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Drives the workshop database dialog and the main window's history service against one PostgreSQL
// server that is started once and shared by the tests. The dialog is tried alone with good and bad
// credentials, then through the main window's menu, and last it is bypassed by writing the
// settings straight to the configuration file. The two window tests send a record and query the
// server itself for the row, then check that the password did not reach the configuration file.
class TestWorkshopWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // When this check fails, Qt Test runs none of the test functions, so they can rely on the
        // port of a running server.
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // No password file: every password here is typed.
        qputenv("PGPASSFILE", QByteArray("/nonexistent/pgpass"));
    }

    // Each expected text is a fragment of the status label, and its first word also encodes the
    // outcome: only the success row starts with "Conexão".
    void dialogTriesTheServer_data() {
        QTest::addColumn<bool>("rightPort");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("right") << true << QString::fromLatin1(PgServer::kPassword)
                               << "Conexão bem-sucedida";
        QTest::newRow("wrong password") << true << "errada"
                                        << "recusou o usuário";
        QTest::newRow("no password") << true << ""
                                     << "pede uma senha";
        QTest::newRow("nobody there") << false << "x"
                                      << "não respondeu";
    }
    void dialogTriesTheServer() {
        QFETCH(bool, rightPort);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        WorkshopDialog dialog(WorkshopServer{}, QString());
        dialog.show();
        dialog.edServidor->setText(QStringLiteral("127.0.0.1"));
        dialog.edPorta->setValue(rightPort ? m_server.port() : PgServer::freePort());
        dialog.edBanco->setText(QString::fromLatin1(PgServer::kDatabase));
        dialog.edUsuario->setText(QString::fromLatin1(PgServer::kUser));
        // findData gives -1 for a value the combo lacks, which would clear the selection instead
        // of turning TLS off.
        dialog.cbTLS->setCurrentIndex(dialog.cbTLS->findData(QStringLiteral("disable")));
        dialog.edSenha->setText(password);
        // The spy has to exist before the click, or a result emitted at once would be missed.
        QSignalSpy done(&dialog, &WorkshopDialog::testFinished);
        dialog.btTestar->click();
        // The window answers while the connection is tried.
        QVERIFY(dialog.testing() || !done.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QVERIFY2(dialog.lbEstado->text().contains(expected), qPrintable(dialog.lbEstado->text()));
        // The signal's first argument is the success flag: "Conexão bem-sucedida" requires true,
        // while "não respondeu" requires false.
        QCOMPARE(done.at(0).at(0).toBool(), expected.startsWith(QStringLiteral("Conexão")));
    }

    void menuKeepsTheServerNeverThePassword() {
        FormWindow f;
        // Queued before the trigger because the modal dialog holds up this function; the timer
        // fires in the dialog's own event loop and fills it in. A failed QVERIFY here leaves only
        // the lambda.
        QTimer::singleShot(0, this, [this] {
            auto *dialog = qobject_cast<WorkshopDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The surrounding spaces are deliberate: the host read back below must come out
            // trimmed.
            dialog->edServidor->setText(QStringLiteral(" 127.0.0.1 "));
            dialog->edPorta->setValue(m_server.port());
            dialog->edBanco->setText(QString::fromLatin1(PgServer::kDatabase));
            dialog->edUsuario->setText(QString::fromLatin1(PgServer::kUser));
            dialog->cbTLS->setCurrentIndex(dialog->cbTLS->findData(QStringLiteral("disable")));
            dialog->edSenha->setText(QString::fromLatin1(PgServer::kPassword));
            dialog->btOK->click();
        });
        f.form->BancoDados1->trigger();
        const WorkshopServer kept = readWorkshopServer(f.form->configPath());
        QCOMPARE(kept.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(kept.port, m_server.port());
        QCOMPARE(kept.user, QString::fromLatin1(PgServer::kUser));
        QCOMPARE(kept.sslMode, QStringLiteral("disable"));
        QFile config(f.form->configPath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(!config.readAll().contains(PgServer::kPassword));

        // The password typed there serves this run: a test goes to the server.
        QVERIFY(f.form->hasHistory());
        const history::TestRecord record = sampleRecord(QStringLiteral("MENU-1"));
        f.form->history().record(record);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server.number(
                QStringLiteral("SELECT COUNT(*) FROM testes WHERE id = '%1'").arg(record.id)),
            1, 30000);
        // Checked apart from the row count, since the row being on the server does not by itself
        // show that the local queue has emptied.
        QTRY_COMPARE(f.form->history().pending(), 0);
        // No prompt may have appeared, as the password typed in the dialog is reused.
        QVERIFY(f.dialogs->passwordPrompts.isEmpty());
    }

    void passwordIsAskedOnceAndKeptInMemory() {
        FormWindow f;
        WorkshopServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = m_server.port();
        server.database = QString::fromLatin1(PgServer::kDatabase);
        server.user = QString::fromLatin1(PgServer::kUser);
        server.sslMode = QStringLiteral("disable");
        // Saved before history() is called, and with no password set, so the service can get it
        // only by asking.
        writeWorkshopServer(f.form->configPath(), server);
        f.dialogs->passwords << QString::fromLatin1(PgServer::kPassword);

        history::Service &service = f.form->history();
        service.record(sampleRecord(QStringLiteral("SENHA-1")));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server.number(QStringLiteral("SELECT COUNT(*) FROM testes WHERE serie = 'SENHA-1'")),
            1, 30000);
        QTRY_COMPARE(service.pending(), 0);
        // Compared once the queue is empty, so repeated prompts during the delivery would be
        // counted too.
        QCOMPARE(f.dialogs->passwordPrompts.size(), 1);
        QVERIFY2(f.dialogs->passwordPrompts.at(0).contains(QStringLiteral("\"bancada\"")),
                 qPrintable(f.dialogs->passwordPrompts.at(0)));
        QFile config(f.form->configPath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(!config.readAll().contains(PgServer::kPassword));
    }

private:
    PgServer m_server;
};

// Supplies a main() with a QApplication, which the widgets need; the moc include follows because
// the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestWorkshopWindow)
#include "tst_workshopwindow.moc"
