#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

void Dialogs::message(const QString &text, const QString &caption, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Error texts, port names and stored values are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString Dialogs::inputBox(const QString &caption, const QString &prompt,
                          const QString &defaultText) {
    QInputDialog dialog(nullptr);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(defaultText);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : defaultText;
}

QString Dialogs::saveFileName(const QString &caption, const QString &suggested,
                              const QString &filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}
