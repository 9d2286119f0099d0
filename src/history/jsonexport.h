#pragma once
// The hand-off to a factory's systems: each finished test also written as one JSON file in the
// export folder, the same content as its record in the history (docs/teste.schema.json). A
// system that watches the folder for "*.json" never sees half a file: it is written under
// another name and renamed when whole.
#include "history/record.h"

#include <QJsonObject>
#include <QString>

namespace history {

inline constexpr char kJsonSchemaId[] = "testeserial-teste/1";

QJsonObject toJson(const TestRecord &record);

struct ExportOutcome {
    bool ok = false;
    QString path;
    QString error; // Portuguese, for the operator; empty when ok
};

// "<série>_<aaaa-mm-dd_HHmmss>_<the id's first 8 digits>.json" in the folder, which must exist
// (a share gone is a failure, never a new local folder).
ExportOutcome exportJson(const QString &folder, const TestRecord &record);

} // namespace history
