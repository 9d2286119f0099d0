// The Portuguese lines that go before the system's text when something fails.
#include "core/failuretexts.h"

#include <QTest>

namespace {
// The texts under test come back as UTF-8 std::string; decoding them here lets QCOMPARE compare
// accented letters as characters and print both strings when they differ.
QString text(const std::string &utf8) {
    return QString::fromStdString(utf8);
}
} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data: the _data slot fills a table
// once, then the test slot runs once per row. A new case is usually just a new row.
class TestFailureTexts : public QObject {
    Q_OBJECT
private slots:
    // The cause travels through the table as an int and is cast back to EComPort::Cause in
    // openFailureLines().
    void openFailureLines_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected"); // empty: nothing is added
        // This must stay equal to the message that openFailureLines() gives its EComPort, because
        // the expected texts that are not empty end in it.
        const QString system = QStringLiteral("Unable to open /dev/ttyUSB0: x");
        // The detail is placed inside the sentence as it stands. The advice comes first, ends in
        // CR LF, and the system's text closes the result.
        QTest::newRow("held, program known")
            << int(EComPort::Cause::Held) << "minicom (PID 4242)"
            << "A porta está em uso por minicom (PID 4242): feche esse programa e clique em "
               "Conectar de novo.\r\n" +
                   system;
        QTest::newRow("held, program unknown")
            << int(EComPort::Cause::Held) << ""
            << "A porta está em uso por outro programa: feche-o e clique em Conectar de novo.\r\n" +
                   system;
        QTest::newRow("rate refused")
            << int(EComPort::Cause::SettingRefused) << "velocidade de 250000 bits/s"
            << "A porta existe, mas não aceita a velocidade de 250000 bits/s: escolha outro valor "
               "e clique em Conectar de novo.\r\n" +
                   system;
        // With no detail to name, the sentence falls back to the general "configuração escolhida"
        // instead of leaving a gap after "a".
        QTest::newRow("setting unknown")
            << int(EComPort::Cause::SettingRefused) << ""
            << "A porta existe, mas não aceita a configuração escolhida: escolha outro valor e "
               "clique em Conectar de novo.\r\n" +
                   system;
        // The window's two lines already say these; access denied has its own advice.
        QTest::newRow("missing") << int(EComPort::Cause::Other) << ""
                                 << "";
        // For these causes the result is wholly empty: not even the system's text comes back.
        QTest::newRow("access denied") << int(EComPort::Cause::AccessDenied) << ""
                                       << "";
    }
    void openFailureLines() {
        QFETCH(int, cause);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        const EComPort error("Unable to open /dev/ttyUSB0: x", EComPort::Cause(cause),
                             detail.toStdString());
        QCOMPARE(text(failure::openFailureLines(error)), expected);
    }

    void settings_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("expected");
        // The named texts are made while the table is built, so settings() is a plain comparison.
        // This phrase is the same one the "rate refused" row above passes as its detail, so it has
        // to read well after "não aceita a".
        QTest::newRow("rate") << text(failure::rateSetting(250000))
                              << "velocidade de 250000 bits/s";
        QTest::newRow("7E") << text(failure::frameSetting(7, 'E'))
                            << "7 bits de dados com paridade par";
        QTest::newRow("8O") << text(failure::frameSetting(8, 'O'))
                            << QStringLiteral(u"8 bits de dados com paridade ímpar");
        QTest::newRow("5S") << text(failure::frameSetting(5, 'S'))
                            << QStringLiteral(u"5 bits de dados com paridade espaço");
        QTest::newRow("8N") << text(failure::frameSetting(8, 'N'))
                            << "8 bits de dados com paridade nenhuma";
        QTest::newRow("flow") << text(failure::flowSetting()) << "controle de fluxo";
    }
    void settings() {
        QFETCH(QString, named);
        QFETCH(QString, expected);
        QCOMPARE(named, expected);
    }

    void eventErrorText_data() {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("expected");
        // Only a lost device gets advice, with the port's name from the detail put into the
        // sentence. Another cause leaves the system's text untouched, with no line end added.
        QTest::newRow("device lost")
            << true
            << "A porta COM6 deixou de responder: o cabo ou o adaptador USB foi desconectado. "
               "Reconecte-o e clique em Conectar.\r\nReadFile function failed (win error code: 21)";
        QTest::newRow("other failure") << false << "ReadFile function failed (win error code: 21)";
    }
    void eventErrorText() {
        QFETCH(bool, lost);
        QFETCH(QString, expected);
        const EComPort error("ReadFile function failed (win error code: 21)",
                             lost ? EComPort::Cause::DeviceLost : EComPort::Cause::Other,
                             lost ? "COM6" : "");
        QCOMPARE(text(failure::eventErrorText(error)), expected);
        // Not a port's error at all: its text alone.
        QCOMPARE(text(failure::eventErrorText(EConvertError("'x' is not a valid integer value"))),
                 QStringLiteral("'x' is not a valid integer value"));
    }

    void comDatabaseAndDisk() {
        // The advice precedes the system's message here too, joined by CR LF.
        QCOMPARE(text(failure::comDatabaseRefused("Failed to set data for 'ComDB'")),
                 QStringLiteral("Sem permissão para limpar a lista de portas COM: execute o "
                                "TesteSerial como administrador (botão direito no atalho, "
                                "\"Executar como administrador\").\r\nFailed to set data for "
                                "'ComDB'"));
        // No argument is passed, so this text holds the advice alone, without a system message
        // after it.
        QCOMPARE(text(failure::diskFull()),
                 QStringLiteral("o disco está cheio. Libere espaço ou salve em outra pasta ou "
                                "unidade."));
    }
};

QTEST_GUILESS_MAIN(TestFailureTexts)
#include "tst_failuretexts.moc"
