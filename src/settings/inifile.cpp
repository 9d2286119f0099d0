#include "settings/inifile.h"

#include "core/cp1252.h"
#include "core/errors.h"
#include "core/intconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "settings/filekeeping.h"

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// What one line is. The delimiters are ASCII, so the encoded bytes can be parsed as they are.
struct ParsedLine {
    enum Kind { Other, Header, Key } kind = Other;
    QByteArrayView name;
    QByteArrayView value;
};

ParsedLine parseLine(QByteArrayView text) {
    const QByteArrayView line = trimmed(text);
    if (line.startsWith('[')) {
        // A header without its closing bracket is no header.
        const qsizetype close = line.indexOf(']');
        if (close < 0)
            return {};
        return {ParsedLine::Header, trimmed(line.sliced(1, close - 1)), {}};
    }
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return {};
    return {ParsedLine::Key, trimmed(line.first(equals)), trimmed(line.sliced(equals + 1))};
}

bool sameName(QByteArrayView stored, QStringView wanted) {
    return QString::compare(cp1252::decode(stored), wanted, Qt::CaseInsensitive) == 0;
}
} // namespace

IniDocument::IniDocument(const QByteArray &bytes) {
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype endLength = c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n' ? 2 : 1;
        m_lines.append({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < size)
        m_lines.append({bytes.mid(start), {}});
}

QByteArray IniDocument::toBytes() const {
    QByteArray bytes;
    for (const Line &line : m_lines)
        bytes.append(line.text).append(line.end);
    return bytes;
}

IniDocument::Place IniDocument::find(QStringView section, QStringView key) const {
    Place place;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const ParsedLine line = parseLine(m_lines.at(i).text);
        if (line.kind == ParsedLine::Header) {
            // Only the first section of that name counts.
            if (place.header >= 0)
                break;
            if (sameName(line.name, section)) {
                place.header = i;
                place.after = i + 1;
            }
            continue;
        }
        if (place.header < 0)
            continue;
        if (line.kind == ParsedLine::Key && sameName(line.name, key)) {
            place.key = i;
            return place;
        }
        // Blank lines at the end of a section keep separating it from the next one.
        if (!trimmed(m_lines.at(i).text).isEmpty())
            place.after = i + 1;
    }
    return place;
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const {
    const Place place = find(section, key);
    if (place.key < 0)
        return std::nullopt;
    QByteArrayView value = parseLine(m_lines.at(place.key).text).value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return cp1252::decode(value);
}

void IniDocument::setValue(QStringView section, QStringView key, QStringView value) {
    QByteArray encoded = cp1252::encode(value);
    encoded.replace('\r', '?').replace('\n', '?');
    const Place place = find(section, key);
    if (place.key >= 0) {
        Line &line = m_lines[place.key];
        // The key keeps the spelling the file gives it.
        const QByteArray name = parseLine(line.text).name.toByteArray();
        line.text = name + '=' + encoded;
        return;
    }
    const QByteArray keyLine = cp1252::encode(key) + '=' + encoded;
    if (place.header >= 0) {
        insertLine(place.after, keyLine);
        return;
    }
    insertLine(m_lines.size(), '[' + cp1252::encode(section) + ']');
    insertLine(m_lines.size(), keyLine);
}

void IniDocument::insertLine(qsizetype at, const QByteArray &text) {
    static const QByteArray crlf = QByteArrayLiteral("\r\n");
    if (at > 0 && m_lines.at(at - 1).end.isEmpty())
        m_lines[at - 1].end = crlf;
    m_lines.insert(at, {text, crlf});
}

std::optional<qint32> iniInteger(const QString &text) {
    // The core conversion also takes leading blanks and a bare "x" before hexadecimal digits;
    // neither is an integer here.
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    if (text.isEmpty() || text.front() == u' ' ||
        (i < text.size() && (text.at(i) == u'x' || text.at(i) == u'X')))
        return std::nullopt;
    return tryStrToInt(text);
}

IniFile::IniFile(const QString &path) : m_path(path) {
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // A folder, a pipe or a device in the file's place reads as no file; opening a pipe would
    // even wait for a writer.
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        return;
    }
    m_document = IniDocument(bytes);
}

QString IniFile::readString(QStringView section, QStringView key,
                            const QString &defaultValue) const {
    return m_document.value(section, key).value_or(defaultValue);
}

qint32 IniFile::readInteger(QStringView section, QStringView key, qint32 defaultValue) const {
    const auto text = m_document.value(section, key);
    if (!text)
        return defaultValue;
    return iniInteger(*text).value_or(defaultValue);
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value) {
    m_document.setValue(section, key, value);
}

void IniFile::writeInteger(QStringView section, QStringView key, qint32 value) {
    m_document.setValue(section, key, QString::number(value));
}

namespace {
// A file that nobody may write to is read-only, for root too, as a file with the read-only
// attribute is on Windows.
bool readOnly(const QFileInfo &existing) {
    return existing.exists() &&
           !(existing.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}
} // namespace

void IniFile::updateFile() {
    const QByteArray bytes = m_document.toBytes();
    const QFileInfo existing(m_path);
    QSaveFile file(m_path);
    bool written = !m_unreadable && !readOnly(existing) && file.open(QIODevice::WriteOnly);
    if (written) {
        keepOwnerAndMode(file.handle(), m_path);
        written = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!written) {
        const QString path = QDir::toNativeSeparators(existing.absoluteFilePath());
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(path).toStdString());
    }
}
