#pragma once
// What "Teste Guiado" keeps in Config.ini: the operator and the bench of the last test
// ([TesteGuiado] Operador, Bancada) and the reports folder chosen ([Relatorios] Pasta); and the
// folders it reads and writes by default, under the data folder the platform gives (beside
// Config.ini, or the user's Documents for an installed copy).
#include <QString>

namespace guidedsettings {

inline const QString kSection = QStringLiteral("TesteGuiado");      // Operador, Bancada
inline const QString kReportSection = QStringLiteral("Relatorios"); // Pasta
inline const QString kOperador = QStringLiteral("Operador");
inline const QString kBancada = QStringLiteral("Bancada");
inline const QString kPasta = QStringLiteral("Pasta");
// The folder a factory's system watches for each finished test as JSON ([Exportacao] Pasta);
// none when empty.
inline const QString kExportSection = QStringLiteral("Exportacao");

// The key's value, empty when missing or the file cannot be read.
QString read(const QString &configPath, const QString &section, const QString &key);
// Writes the one key, every other line kept. Raises EIniFileException when the file cannot be
// written.
void write(const QString &configPath, const QString &section, const QString &key,
           const QString &value);

// The folder chosen with "Pasta dos relatórios…"; empty when none was.
QString chosenReportsFolder(const QString &configPath);
// The chosen folder, or "Relatórios" in the data folder.
QString reportsFolder(const QString &configPath, const QString &dataFolder);
// "Roteiros" in the data folder: the scripts of one's own.
QString scriptsFolder(const QString &dataFolder);

} // namespace guidedsettings
