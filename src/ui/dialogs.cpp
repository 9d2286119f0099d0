#include "ui/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

void Dialogs::message(const QString &text, const QString &caption, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Error texts, port names and stored values are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Dialogs::notice(const QString &text, const QString &caption, QMessageBox::Icon icon) {
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString Dialogs::inputBox(const QString &caption, const QString &prompt,
                          const QString &defaultText) {
    QInputDialog dialog(nullptr);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(defaultText);
    // Qt's own button texts, in Portuguese where its translation is installed ("Cancelar").
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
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
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString Dialogs::saveFileName(const QString &caption, const QString &suggested,
                              const QString &filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}

QString Dialogs::folderName(const QString &caption, const QString &start) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start);
}

void Dialogs::openDocument(const QString &path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        message(QStringLiteral("Não foi possível abrir %1: o sistema não tem um programa para "
                               "este tipo de arquivo.")
                    .arg(path),
                QStringLiteral("Abrir relatório"), QMessageBox::Warning);
}
