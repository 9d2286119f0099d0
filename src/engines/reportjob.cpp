#include "engines/reportjob.h"

#include <QThread>

namespace engines {

ReportJob::ReportJob(QObject *parent) : QObject(parent) {}

ReportJob::~ReportJob() {
    join();
}

void ReportJob::join() {
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void ReportJob::start(const reports::Folder &folder, const guided::Report &report) {
    wait();
    m_busy = true;
    const quint64 generation = ++m_generation;
    m_thread.reset(QThread::create([this, folder, report, generation] {
        const reports::WriteOutcome outcome = reports::writeReport(folder, report);
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_outcome = outcome;
        }
        // Dropped with this object when it goes first: its destructor waited for the files.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // A write already waited for (and told) is not told twice.
                if (generation == m_generation)
                    deliver();
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

void ReportJob::wait() {
    if (!m_busy)
        return;
    join();
    deliver();
}

void ReportJob::deliver() {
    if (!m_busy)
        return;
    join();
    m_busy = false;
    reports::WriteOutcome outcome;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        outcome = std::move(m_outcome);
    }
    emit written(outcome);
}

} // namespace engines
