// Qt's own texts in Portuguese on Windows. Run from a copy of the delivered folder (the test
// executable beside testeserial.exe), with Windows' own platform plugin: the program's way of
// loading Qt's translation finds the file the package puts in "translations", and Qt's buttons
// then read "Cancelar", the custom-rate prompt's among them.
#include "ui/dialogs.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
QStringList buttonTexts(QWidget *dialog) {
    QStringList texts;
    for (auto *box : dialog->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : box->buttons())
            texts << button->text().remove(u'&');
    return texts;
}

QInputDialog *openPrompt() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QInputDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}
} // namespace

class TstTranslationsWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Laid out as delivered, on the Windows platform, not a stand-in.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/testeserial.exe")));
    }

    // Qt for Windows takes the folder of its DLLs for its own: there, beside the program, the
    // package's "translations" is the one folder that gives Qt's Portuguese texts.
    void loadsTheFileBesideTheProgram() {
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/translations/qtbase_pt_BR.qm")));
        QVERIFY(installQtTranslations());
    }

    void standardButtonsInPortuguese_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Cancelar");
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << QStringLiteral("Salvar");
        QTest::newRow("Close") << int(QDialogButtonBox::Close) << QStringLiteral("Fechar");
    }
    void standardButtonsInPortuguese() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QDialogButtonBox box{QDialogButtonBox::StandardButton(button)};
        QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text().remove(u'&'), text);
    }

    // The box "Customizado" opens: the window's own input box, on show.
    void customRatePromptInPortuguese() {
        Dialogs dialogs;
        QStringList buttons;
        QString caption;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openPrompt());
            caption = openPrompt()->windowTitle();
            buttons = buttonTexts(openPrompt());
            openPrompt()->reject();
        });
        const QString typed =
            dialogs.inputBox(QStringLiteral("Configuração de baud Rate customizada"),
                             QStringLiteral("Digite a velocidade"), QStringLiteral("28800"));
        QCOMPARE(typed, QStringLiteral("28800"));
        QCOMPARE(caption, QStringLiteral("Configuração de baud Rate customizada"));
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("OK")), qPrintable(buttons.join(u'|')));
        QVERIFY2(!buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u'|')));
    }
};

QTEST_MAIN(TstTranslationsWin)
#include "tst_translations_win.moc"
