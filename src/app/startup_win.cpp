// Windows gives Qt its fonts without a configuration to read first, and Qt asks no session bus
// there: nothing of the system's to start early. But the history's SQL drivers are loaded now,
// on the window's thread and before any port is open: under Wine, a driver library first loaded
// while the serial line's thread waits on the port never finishes loading (the loader stays
// locked), which froze the program at its first recorded test.
#include "app/startup.h"

#include <QSqlDatabase>

EarlyStart::EarlyStart() = default;

void EarlyStart::startSystemWork() {
    for (const QString &driver : {QStringLiteral("QSQLITE"), QStringLiteral("QPSQL")}) {
        const QString name = QStringLiteral("carga-") + driver;
        QSqlDatabase::addDatabase(driver, name);
        QSqlDatabase::removeDatabase(name);
    }
}
