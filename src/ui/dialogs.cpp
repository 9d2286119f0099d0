/*
 * Shows the window's boxes in two ways. Most of them run modally: the call returns once the
 * operator has answered, and hands back the text or path as its result. The notice is the other
 * way: it is shown and left open, and a guarded pointer to it carries over to the next call, which
 * rewrites the open box or makes a new one. Boxes take the active window as parent where one is
 * given, and prompts and message texts are set as plain text.
 */
#include "ui/dialogs.h"

#include "ui/placement.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>

// The box may already be gone, deleted on closing or along with its parent window. The QPointer is
// then null, and deleting null does nothing.
Dialogs::~Dialogs() {
    delete m_notice.data();
}

void Dialogs::message(const QString &text, const QString &caption, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Error texts, port names and stored values are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Dialogs::notice(const QString &text, const QString &caption, QMessageBox::Icon icon) {
    // Null again once a closed box has been deleted, so the next notice builds a new one.
    if (m_notice) {
        // The one on show says the latest; another box would pile up over the window.
        m_notice->setIcon(icon);
        m_notice->setWindowTitle(caption);
        m_notice->setText(text);
        m_notice->raise();
        return;
    }
    QWidget *about = QApplication::activeWindow();
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, about);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (about) {
        // A box not yet shown has no final size; it is laid out here so that placeBeside gets real
        // measures.
        box->adjustSize();
        const QWidget *window = about->window();
        if (const QScreen *screen = window->screen())
            box->move(placeBeside(screen->availableGeometry(), window->frameGeometry(),
                                  box->frameGeometry().size()));
    }
    box->show();
    m_notice = box;
}

QString Dialogs::inputBox(const QString &caption, const QString &prompt,
                          const QString &defaultText) {
    QInputDialog dialog(nullptr);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    // QInputDialog offers no access to its label, so it is searched for among the children; if
    // none is found, the format stays as it was.
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(defaultText);
    // Qt's own button texts, in Portuguese where its translation is installed ("Cancelar").
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        // A longer default is cut to 255 characters in the field, yet Cancel still returns it
        // whole.
        edit->setMaxLength(255);
        edit->selectAll();
    }
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : defaultText;
}

QString Dialogs::password(const QString &caption, const QString &prompt) {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextEchoMode(QLineEdit::Password);
    // A cancelled box and an empty password accepted with OK both give an empty string.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString Dialogs::saveFileName(const QString &caption, const QString &suggested,
                              const QString &filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}

QString Dialogs::openFileName(const QString &caption, const QString &start, const QString &filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, start, filter);
}

QString Dialogs::folderName(const QString &caption, const QString &start) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start);
}

void Dialogs::openDocument(const QString &path) {
    // True only means the system took the request, so the message covers a refusal, not a viewer
    // that fails later.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        message(QStringLiteral("Não foi possível abrir %1: o sistema não tem um programa para "
                               "este tipo de arquivo.")
                    .arg(path),
                QStringLiteral("Abrir relatório"), QMessageBox::Warning);
}
