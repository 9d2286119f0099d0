#pragma once
// One finished test as the history keeps it: the report's value as the window made it, and
// what only the record adds (its id, where and with what it ran, the attempt of the unit).
#include "core/guided.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace history {

enum class Kind { Guided, CableSelfTest, LongLineTest };
// "guiado", "cabo", "prolongado": as the database stores them.
QString kindName(Kind kind);
Kind kindFromName(const QString &name);

// A row of the cable self-test with its counts.
struct CableRow {
    QString name;
    qint32 rate = 0;
    bool control = false; // a control line, not data
    qint64 sent = 0;
    qint64 received = 0;
    qint64 lost = 0;
    qint64 changed = 0;
    qint64 extra = 0;
    qint64 lineErrors = 0;
    double bytesPerSecond = 0;
    double theoretical = 0;
    guided::Verdict verdict = guided::Verdict::Pending;
    QString reason;
};

struct TestRecord {
    QString id; // made on the bench, unique everywhere: the key across benches and the server
    Kind kind = Kind::Guided;
    guided::Report report;
    QString scriptSha256; // hex; empty for a built-in script
    QString computer;     // the host's name
    QString adapterSerial;
    QString htmlPath; // the report's file, empty when it was not written
    int attempt = 0;  // of this serial number, from 1; 0 until recorded
    QList<CableRow> cableRows;
};

// A record of the report with a new id and this computer's name.
TestRecord newRecord(Kind kind, const guided::Report &report);

// "guided::Verdict" as the database stores it: "Pendente", "Passou", "Falhou", "Pulado".
guided::Verdict verdictFromText(const QString &text);
guided::Result resultFromText(const QString &text);

// The name of a report's file from its path, whichever system wrote the path.
QString reportFileName(const QString &path);

} // namespace history
