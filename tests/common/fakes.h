#pragma once
// Stand-ins for what the window gets from outside: a scripted port list and modal boxes that
// record what they were asked to show instead of waiting for a click.
#include "core/errors.h"
#include "serial/portsource.h"
#include "ui/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class ScriptedPorts : public PortSource {
public:
    explicit ScriptedPorts(QStringList names = {}, int failAt = -1)
        : names(std::move(names)), failAt(failAt) {}
    void listPorts(const std::function<void(const ListedPort &)> &append) override {
        ++refills;
        for (int i = 0; i < names.size(); ++i) {
            if (i == failAt)
                throw ERegistryException("Invalid data type for '\\Device\\Serial" +
                                         std::to_string(i) + "'");
            append({names.at(i).toStdString(), descriptions.value(i).toStdString()});
        }
    }
    QStringList names;
    QStringList descriptions; // beside names, by position; missing ones are empty
    int failAt;
    int refills = 0;
};

class RecordingDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
    };
    void message(const QString &text, const QString &caption, QMessageBox::Icon icon) override {
        messages.append({text, caption, icon});
        // What happens while the next modal box waits for its click (once).
        if (auto run = std::exchange(whileMessageShows, nullptr))
            run();
    }
    void notice(const QString &text, const QString &caption, QMessageBox::Icon icon) override {
        notices.append({text, caption, icon});
        // The real box too, for a test that counts the boxes on screen.
        if (showsNotices)
            Dialogs::notice(text, caption, icon);
        if (auto run = std::exchange(whileNoticeShows, nullptr))
            run();
    }
    QString inputBox(const QString &caption, const QString &prompt,
                     const QString &defaultText) override {
        prompts.append(caption + u'|' + prompt + u'|' + defaultText);
        // No scripted answer: the operator cancelled.
        return answers.isEmpty() ? defaultText : answers.takeFirst();
    }
    QString password(const QString &caption, const QString &prompt) override {
        passwordPrompts.append(caption + u'|' + prompt);
        // No scripted answer: the operator cancelled.
        return passwords.isEmpty() ? QString() : passwords.takeFirst();
    }
    QString saveFileName(const QString &caption, const QString &suggested,
                         const QString &filter) override {
        savePrompts.append(caption + u'|' + suggested + u'|' + filter);
        // No scripted answer: the operator cancelled.
        return savePaths.isEmpty() ? QString() : savePaths.takeFirst();
    }
    QString openFileName(const QString &caption, const QString &start,
                         const QString &filter) override {
        openPrompts.append(caption + u'|' + start + u'|' + filter);
        // No scripted answer: the operator cancelled.
        return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
    }
    QString folderName(const QString &caption, const QString &start) override {
        folderPrompts.append(caption + u'|' + start);
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    void openDocument(const QString &path) override { opened.append(path); }
    QStringList texts() const {
        QStringList out;
        for (const auto &m : messages)
            out << m.text;
        return out;
    }
    std::function<void()> whileMessageShows;
    // What happens right after the next box that waits for nobody shows (once).
    std::function<void()> whileNoticeShows;
    bool showsNotices = false;
    QList<Message> messages;
    QList<Message> notices; // boxes that wait for nobody
    QStringList prompts;
    QStringList answers;
    QStringList passwordPrompts;
    QStringList passwords;
    QStringList savePrompts;
    QStringList savePaths;
    QStringList openPrompts;
    QStringList openPaths;
    QStringList folderPrompts;
    QStringList folders;
    QStringList opened;
};
