#pragma once
// "Gravar tráfego em arquivo" in Config.ini, a section of its own so that [Geral] stays as it
// is: [Trafego] Gravar=1, Pasta=<folder>, LimiteMB=10 (the size of a file before the next part).
#include <QString>

namespace trafficsettings {

inline const QString kSection = QStringLiteral("Trafego");
inline const QString kGravar = QStringLiteral("Gravar");
inline const QString kPasta = QStringLiteral("Pasta");
inline const QString kLimiteMB = QStringLiteral("LimiteMB");

struct TrafficFile {
    bool on = false;
    QString folder; // empty: none chosen yet
    qint64 limitMb = 10;
    qint64 limitBytes() const { return limitMb << 20; }
    bool operator==(const TrafficFile &) const = default;
};

// Off, no folder and 10 MB when missing; a limit that is no number from 1 to 4096 is 10.
TrafficFile read(const QString &configPath);
// Writes the three keys in one replacement of the file, every other line kept. Raises
// EIniFileException when the file cannot be written.
void write(const QString &configPath, const TrafficFile &choice);

} // namespace trafficsettings
