#pragma once
// A test's report files written on a thread of their own (the PDF alone takes a good part of
// a second): the window's thread only hands the report over and hears when the files are
// there.
#include "core/guided.h"
#include "reports/reportwriter.h"

#include <QObject>

#include <memory>
#include <mutex>

class QThread;

namespace engines {

class ReportJob : public QObject {
    Q_OBJECT
public:
    explicit ReportJob(QObject *parent = nullptr);
    // Waits for the files: a report under way is never left half written.
    ~ReportJob() override;

    // Writes the files of the report into the folder; a write still under way finishes first.
    void start(const reports::Folder &folder, const guided::Report &report);
    bool busy() const { return m_busy; }
    // Waits for the files of the write under way; written() has been told when it returns.
    void wait();

signals:
    // On the thread that started the write, once the files are there (or why not).
    void written(const reports::WriteOutcome &outcome);

private:
    void deliver();
    void join();

    // A QThread: the text layout's timers want one.
    std::unique_ptr<QThread> m_thread;
    std::mutex m_lock;
    reports::WriteOutcome m_outcome; // the worker's, under m_lock
    bool m_busy = false;
    quint64 m_generation = 0; // of the write under way or last started
};

} // namespace engines
