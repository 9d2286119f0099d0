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

// The UTF-16 code units of a wide file, in the file's byte order.
char16_t unitAt(QByteArrayView bytes, qsizetype at, bool bigEndian) {
    const auto first = char16_t(uchar(bytes.at(at)));
    const auto second = char16_t(uchar(bytes.at(at + 1)));
    return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
}

QByteArray unitsOf(QStringView text, bool bigEndian) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const auto unit = c.unicode();
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}
} // namespace

QString IniDocument::decode(QByteArrayView text) const {
    return m_encoding == Encoding::Ansi ? cp1252::decode(text) : QString::fromUtf8(text);
}

QByteArray IniDocument::encode(QStringView text) const {
    return m_encoding == Encoding::Ansi ? cp1252::encode(text) : text.toUtf8();
}

QByteArray IniDocument::toFile(const QByteArray &text) const {
    if (!wide())
        return text;
    return unitsOf(QString::fromUtf8(text), m_encoding == Encoding::Utf16BE);
}

IniDocument::IniDocument(const QByteArray &bytes) {
    // The marks Windows' profile functions and Notepad know.
    if (bytes.startsWith("\xFF\xFE"))
        m_encoding = Encoding::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        m_encoding = Encoding::Utf16BE;
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        m_encoding = Encoding::Utf8;
    if (!wide()) {
        m_bom = m_encoding == Encoding::Utf8 ? bytes.first(3) : QByteArray();
        const qsizetype size = bytes.size();
        qsizetype start = m_bom.size();
        for (qsizetype i = start; i < size; ++i) {
            const char c = bytes.at(i);
            if (c != '\n' && c != '\r')
                continue;
            const qsizetype endLength =
                c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n' ? 2 : 1;
            m_lines.append({bytes.mid(start, i - start), bytes.mid(i, endLength), {}, false});
            i += endLength - 1;
            start = i + 1;
        }
        if (start < size)
            m_lines.append({bytes.mid(start), {}, {}, false});
        return;
    }
    m_bom = bytes.first(2);
    const bool bigEndian = m_encoding == Encoding::Utf16BE;
    const qsizetype size = bytes.size() - bytes.size() % 2;
    m_tail = bytes.sliced(size);
    auto lineAt = [&](qsizetype from, qsizetype to, QByteArray end) {
        const QByteArray original = bytes.mid(from, to - from);
        QString text(original.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(unitAt(original, 2 * i, bigEndian));
        m_lines.append({text.toUtf8(), std::move(end), original, false});
    };
    qsizetype start = 2;
    for (qsizetype i = start; i < size; i += 2) {
        const char16_t unit = unitAt(bytes, i, bigEndian);
        if (unit != u'\n' && unit != u'\r')
            continue;
        const bool crlf = unit == u'\r' && i + 3 < size && unitAt(bytes, i + 2, bigEndian) == u'\n';
        lineAt(start, i, crlf ? QByteArrayLiteral("\r\n") : QByteArray(1, char(unit)));
        i += crlf ? 2 : 0;
        start = i + 2;
    }
    if (start < size)
        lineAt(start, size, {});
}

QByteArray IniDocument::toBytes() const {
    QByteArray bytes = m_bom;
    for (const Line &line : m_lines) {
        bytes.append(wide() && !line.changed ? line.original : toFile(line.text));
        bytes.append(toFile(line.end));
    }
    return bytes.append(m_tail);
}

IniDocument::Place IniDocument::find(QStringView section, QStringView key) const {
    Place place;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const ParsedLine line = parseLine(m_lines.at(i).text);
        if (line.kind == ParsedLine::Header) {
            // Only the first section of that name counts.
            if (place.header >= 0)
                break;
            if (QString::compare(decode(line.name), section, Qt::CaseInsensitive) == 0) {
                place.header = i;
                place.after = i + 1;
            }
            continue;
        }
        if (place.header < 0)
            continue;
        if (line.kind == ParsedLine::Key &&
            QString::compare(decode(line.name), key, Qt::CaseInsensitive) == 0) {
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
    return decode(value);
}

namespace {
bool fitsCodePage(QStringView text) {
    for (const char32_t c : text.toUcs4())
        if (cp1252::byteFor(c) < 0)
            return false;
    return true;
}
} // namespace

void IniDocument::widen() {
    // Every line read back in the characters it had; the file then starts with FF FE, which
    // Windows' profile functions read and write as UTF-16.
    for (Line &line : m_lines) {
        line.text = cp1252::decode(line.text).toUtf8();
        line.changed = true;
    }
    m_encoding = Encoding::Utf16LE;
    m_bom = QByteArrayLiteral("\xFF\xFE");
}

void IniDocument::setValue(QStringView section, QStringView key, QStringView value) {
    // A value the code page cannot hold would come back as '?': the file turns UTF-16.
    if (m_encoding == Encoding::Ansi &&
        !(fitsCodePage(value) && fitsCodePage(section) && fitsCodePage(key)))
        widen();
    QByteArray encoded = encode(value);
    encoded.replace('\r', '?').replace('\n', '?');
    const Place place = find(section, key);
    if (place.key >= 0) {
        Line &line = m_lines[place.key];
        // The key keeps the spelling the file gives it.
        const QByteArray name = parseLine(line.text).name.toByteArray();
        line.text = name + '=' + encoded;
        line.changed = true;
        return;
    }
    const QByteArray keyLine = encode(key) + '=' + encoded;
    if (place.header >= 0) {
        insertLine(place.after, keyLine);
        return;
    }
    insertLine(m_lines.size(), '[' + encode(section) + ']');
    insertLine(m_lines.size(), keyLine);
}

void IniDocument::insertLine(qsizetype at, const QByteArray &text) {
    static const QByteArray crlf = QByteArrayLiteral("\r\n");
    if (at > 0 && m_lines.at(at - 1).end.isEmpty())
        m_lines[at - 1].end = crlf;
    m_lines.insert(at, {text, crlf, {}, true});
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
        // The flush sees a failure of the last buffered write (a full disk), which QSaveFile's
        // commit misses: it would put an empty file in place of the settings.
        written = file.write(bytes) == bytes.size() && file.flush() && file.commit();
    }
    if (!written) {
        const QString path = QDir::toNativeSeparators(existing.absoluteFilePath());
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(path).toStdString());
    }
}
