// Window: start, layout by equipment type, key filters, exit and the error box.
#include "ui/uSerial.h"

#include "history/databases.h"

#include "core/errorbox.h"
#include "ui/cablewindow.h"
#include "ui/dialogs.h"
#include "ui/guidedtest.h"
#include "ui/historywindow.h"
#include "ui/longtestwindow.h"
#include "ui/monitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <cstdio>

void TForm1::FormCreate() {
    ListaPortas();
    setOuterWidth(equipment::kNarrowWidth);
    edMsg1->setItemIndex(0);
    cbBaud->setItemIndex(cbBaud->findData(equipment::types().constFirst().baudRate));
    cbPorta->setItemIndex(0);
    cbParidade->setItemIndex(0);
}

void TForm1::rgTipoClick() {
    const equipment::Type *type = equipmentRow();
    if (!type) {
        emit equipmentTypeChanged();
        return;
    }
    rgModo->setVisible(type->group == equipment::OptionGroup::Mode);
    rgVGA->setVisible(type->group == equipment::OptionGroup::Vga);
    cbBaud->setItemIndex(cbBaud->findData(type->baudRate));
    setOuterWidth(type->windowWidth);
    emit equipmentTypeChanged();
}

QWidget *TForm1::testControl(equipment::Control control) const {
    switch (control) {
    case equipment::Control::Message:
        return btMsg;
    case equipment::Control::ClearDisplay:
        return btApagaTela;
    case equipment::Control::Backlight:
        return btBackLight;
    case equipment::Control::PrintSerial:
        return btSerial;
    case equipment::Control::PrintParallel:
        return btParalela;
    case equipment::Control::Mode:
        return rgModo;
    case equipment::Control::Vga:
        return rgVGA;
    }
    return nullptr;
}

QList<equipment::Control> TForm1::enabledControls(int type) {
    if (const equipment::Type *row = equipment::byNumber(type))
        return row->controls;
    // With no type chosen the commands every type has still go out.
    return {equipment::Control::ClearDisplay, equipment::Control::Message};
}

void TForm1::cbBaudKeyPress(QChar &key) {
    key = QChar(0);
}
void TForm1::cbParidadeKeyPress(QChar &key) {
    key = QChar(0);
}
void TForm1::edNbitKeyPress(QChar &key) {
    key = QChar(0);
}

void TForm1::btFecharClick() {
    close();
}

void TForm1::setOuterWidth(int width) {
    m_outerWidth = width;
    // The frame is known only once the window system has the window; showEvent applies the
    // width again then.
    const int frame = frameGeometry().width() - geometry().width();
    setFixedWidth(width - frame);
}

void TForm1::guard(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &error) {
        showErrorBox(QString::fromStdString(error.what()));
    }
}

void TForm1::showErrorBox(const QString &message) {
    const QString text = errorBoxText(message);
    const QString title = applicationTitle(QApplication::applicationFilePath());
    if (!m_endRequestedBySystem)
        m_dialogs->message(text, title, QMessageBox::Critical);
    // Also when the end came while the box was open: the box is gone unread.
    if (m_endRequestedBySystem)
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
}

void TForm1::showLossBox(const QString &message) {
    const QString text = errorBoxText(message);
    const QString title = applicationTitle(QApplication::applicationFilePath());
    if (m_endRequestedBySystem)
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    else
        m_dialogs->notice(text, title, QMessageBox::Critical);
}

void TForm1::endRequestedBySystem() {
    m_endRequestedBySystem = true;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    if (GuidedTest *guided = m_guided.get())
        guided->endBySystem();
    // A report being written is finished before the program ends.
    if (CableWindow *cable = m_cable.get())
        cable->waitForReport();
    QApplication::quit();
}

void TForm1::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (m_activated)
        return;
    m_activated = true;
    if (m_outerWidth > 0)
        setOuterWidth(m_outerWidth);
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The settings are in the controls before the operator can act.
    btInicia->setFocus();
    guard([this] { FormActivate(); });
    // Results an earlier run left for the workshop's server go once the window is up; the
    // start itself opens nothing of the history.
    QTimer::singleShot(3000, this, [this] {
        if (!m_history && !m_endRequestedBySystem &&
            readWorkshopServer(m_configPath).configured() &&
            QFileInfo::exists(history::localPathBeside(m_configPath)))
            history();
    });
}

void TForm1::closeEvent(QCloseEvent *event) {
    event->accept();
    m_monitor.close();
    // A test under way ends as interrupted, and its report is written before the program ends.
    m_guided.close();
    if (GuidedTest *guided = m_guided.get())
        guided->waitForReport();
    if (CableWindow *cable = m_cable.get())
        cable->waitForReport();
    if (LongTestWindow *longTest = m_longTest.get())
        longTest->finishAll();
    m_historyWindow.close();
    QApplication::quit();
}
