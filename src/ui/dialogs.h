#pragma once
// The modal boxes the window shows. Tests put a scripted stand-in in place of the real one.
#include <QMessageBox>
#include <QPointer>
#include <QString>

class Dialogs {
public:
    // The notice on show goes with its owner.
    virtual ~Dialogs();
    // A modal message box with one OK button.
    virtual void message(const QString &text, const QString &caption, QMessageBox::Icon icon);
    // A box with one OK button that waits for nobody: the window goes on answering while it
    // shows (a report of what the line does, which must not hold the operator's way out). One
    // at a time: a notice while one shows takes its place; it opens beside the window it is
    // about, never over its buttons.
    virtual void notice(const QString &text, const QString &caption, QMessageBox::Icon icon);
    // The modal input box: the edited text after OK, the default text after Cancel or any
    // other way of closing it.
    virtual QString inputBox(const QString &caption, const QString &prompt,
                             const QString &defaultText);
    // The modal box that asks for a password, its characters hidden: empty when cancelled.
    virtual QString password(const QString &caption, const QString &prompt);
    // The modal box that asks where to save a file: the chosen path, empty when cancelled.
    virtual QString saveFileName(const QString &caption, const QString &suggested,
                                 const QString &filter);
    // The modal box that asks for a file to read: the chosen path, empty when cancelled.
    virtual QString openFileName(const QString &caption, const QString &start,
                                 const QString &filter);
    // The modal box that asks for a folder: the chosen one, empty when cancelled.
    virtual QString folderName(const QString &caption, const QString &start);
    // Opens a document (a report) in the system's viewer for its kind.
    virtual void openDocument(const QString &path);

private:
    QPointer<QMessageBox> m_notice;
};
