/*
 * Lays traffic entries out as text rows in fixed columns and builds the Portuguese sentences for
 * notes and failures. An entry passes through rowCount, which fixes how many rows it needs, and
 * then through row once per index; rows runs that loop for a whole entry. Both split the bytes by
 * kBytesPerRow, so they must keep agreeing on it. No function changes shared state: each result
 * depends only on its arguments and the constants.
 */
#include "core/traffic.h"

#include "core/cp1252.h"

namespace traffic {

namespace {
constexpr int kTimeWidth = 12; // "hh:mm:ss.zzz", or ms since connecting
// Two digits per byte and a blank between neighbours, none after the last: 16 * 3 - 1 = 47.
constexpr int kHexWidth = kBytesPerRow * 3 - 1;
const QString kGap = QStringLiteral("  ");

// Indexed by the byte's own value, so the order matters; controlName checks for values below 0x20
// before looking here.
constexpr const char *kNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

bool undefinedInCp1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

QString time(const Entry &entry, Clock clock) {
    QString text;
    if (clock == Clock::WallClock) {
        text = clockText(entry.clockMs);
    } else if (entry.sinceConnectUs >= 0) {
        // Microseconds shown as milliseconds with three decimals: 1234567 becomes "1234.567".
        text = QString::asprintf("%lld.%03lld", entry.sinceConnectUs / 1000,
                                 entry.sinceConnectUs % 1000);
    } else {
        text = QStringLiteral("-");
    }
    // Padding never cuts, so a longer text would push the row's later columns to the right.
    return text.rightJustified(kTimeWidth);
}

QString direction(Entry::Kind kind) {
    switch (kind) {
    case Entry::Sent:
        return QStringLiteral("TX");
    case Entry::Received:
        return QStringLiteral("RX");
    case Entry::Note:
        return QStringLiteral("--");
    case Entry::Failure:
        break;
    }
    return QStringLiteral("!!");
}

// One line whatever the text holds: a line break would read as a line of its own.
QString oneLine(QString text) {
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

QString stripTrailing(QString text) {
    qsizetype end = text.size();
    // Only plain blanks go; other white space, such as a no-break space, stays.
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    text.truncate(end);
    return text;
}

QString withSource(const QString &what, const QString &source) {
    return source.isEmpty() ? what : what + QStringLiteral(" (") + source + u')';
}
} // namespace

QString controlName(unsigned char byte) {
    if (byte < 0x20)
        return QString::fromLatin1(kNames[byte]);
    if (byte == 0x7F)
        return QStringLiteral("DEL");
    return {};
}

QString readable(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The control test comes first because controlName is empty for other bytes. For example,
        // 1B 41 81 reads as "<ESC>A<81>".
        if (byte < 0x20 || byte == 0x7F)
            out += u'<' + controlName(byte) + u'>';
        else if (undefinedInCp1252(byte))
            out += QString::asprintf("<%02X>", byte);
        else
            out += cp1252::decode(QByteArrayView(&c, 1));
    }
    return out;
}

QString hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

int rowCount(Entry::Kind kind, qsizetype size) {
    if (kind != Entry::Sent && kind != Entry::Received)
        return 1;
    // Rounds up: 17 bytes give (17 + 15) / 16 = 2 rows. Zero bytes give 0, raised to 1 so that an
    // empty entry still has a row.
    return qMax(1, int((size + kBytesPerRow - 1) / kBytesPerRow));
}

int rowCount(const Entry &entry) {
    return rowCount(entry.kind, entry.bytes.size());
}

QString row(const Entry &entry, int index, Clock clock) {
    if (entry.kind == Entry::Note || entry.kind == Entry::Failure)
        return time(entry, clock) + kGap + direction(entry.kind) + kGap + oneLine(entry.text);
    QString head;
    if (index == 0) {
        // Only a sent entry shows its text here; a received one leaves the column blank.
        const QString source = entry.kind == Entry::Sent ? entry.text : QString();
        head = time(entry, clock) + kGap + direction(entry.kind) + kGap +
               source.leftJustified(kSourceWidth) + kGap;
    } else {
        // As wide as the first row's head, 12 + 2 + 2 + 2 + 26 + 2 = 46, so that hex lines up
        // below hex. The 2s stand for the gaps and the direction mark and must follow any change
        // to them.
        head = QString(kTimeWidth + 2 + 2 + 2 + kSourceWidth + 2, u' ');
    }
    if (entry.bytes.isEmpty())
        return head + QString(kHexWidth, u' ') + kGap + QStringLiteral("(nenhum byte)");
    // The last row takes what is left: with 20 bytes, index 1 skips 16 and takes 4. An index
    // beyond the last row would slice outside the data.
    const QByteArrayView part =
        QByteArrayView(entry.bytes)
            .sliced(qsizetype(index) * kBytesPerRow)
            .first(qMin<qsizetype>(kBytesPerRow,
                                   entry.bytes.size() - qsizetype(index) * kBytesPerRow));
    // Padding the hex keeps the reading in its column on a short row. Blanks sent at the row's end
    // drop out of the reading, but their 20s remain in the hex.
    return stripTrailing(head + hex(part).leftJustified(kHexWidth) + kGap + readable(part));
}

QStringList rows(const Entry &entry, Clock clock) {
    QStringList out;
    const int count = rowCount(entry);
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << row(entry, i, clock);
    return out;
}

QString clockText(qint64 clockMs) {
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // The remainder of a negative number is negative in C++, hence the added day: -1 gives
    // 86399999, shown as "23:59:59.999".
    const qint64 ms = (clockMs % kDayMs + kDayMs) % kDayMs;
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                             ms / 1000 % 60, ms % 1000);
}

QString droppedLine(qint64 count) {
    const QString what = count == 1 ? QStringLiteral("1 linha anterior descartada")
                                    : QStringLiteral("%1 linhas anteriores descartadas").arg(count);
    return QString(kTimeWidth, u' ') + kGap + QStringLiteral("--") + kGap + what;
}

QString connectedText(const QString &description) {
    return QStringLiteral("Conectado: ") + description;
}

QString disconnectedText() {
    return QStringLiteral("Desconectado");
}

QString openFailedText(const QString &port, const QString &error) {
    return QStringLiteral("Erro de abertura de ") + port + QStringLiteral(": ") + error;
}

QString writeFailedText(const QString &source, qsizetype size, const QString &error) {
    // The numbers are filled in before source and error are joined on, so a "%1" inside either
    // stays as written.
    return withSource(QStringLiteral("Falha na escrita de %1 %2")
                          .arg(size)
                          .arg(size == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")),
                      source) +
           QStringLiteral(": ") + error;
}

QString writeIncompleteText(const QString &source, qsizetype written, qsizetype size) {
    return withSource(QStringLiteral("Escrita incompleta"), source) +
           QStringLiteral(": %1 de %2 bytes enviados no tempo limite; o resto foi descartado")
               .arg(written)
               .arg(size);
}

QString seconds(qint64 ms) {
    // QString::number writes a point whatever the locale, so the comma is put in by hand: 500
    // gives "0,5".
    return QString::number(double(ms) / 1000.0, 'f', 1).replace(u'.', u',');
}

QString stalledText(const QString &source, qint64 waitedMs) {
    return withSource(QStringLiteral("Envio parado"), source) +
           QStringLiteral(": o equipamento não recebeu nada por %1 s; nenhuma escrita espera "
                          "por ele até que volte a receber")
               .arg(seconds(waitedMs));
}

QString resumedText() {
    return QStringLiteral("O equipamento voltou a receber");
}

QString readFailedText(const QString &error) {
    return QStringLiteral("Falha na leitura: ") + error;
}

QString deviceLostText(const QString &error) {
    return QStringLiteral("Dispositivo perdido: ") + error;
}

QString closeFailedText(const QString &error) {
    return QStringLiteral("Falha ao desconectar: ") + error;
}

} // namespace traffic
