#pragma once
// INI files with the conventions of the Windows profile functions: a section starts with its
// name in square brackets, each value is a key=value line, names match in any letter case,
// lines end in CR LF and the text is Windows-1252. A file that starts with a byte order mark is
// read in its encoding (UTF-16 LE or BE, as Notepad's "Unicode" saves it, or UTF-8) and written
// back in it. A write changes one line (or appends one) and keeps every other line byte for byte.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The text of an INI file, held in memory.
class IniDocument {
public:
    enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

    IniDocument() = default;
    explicit IniDocument(const QByteArray &bytes);

    QByteArray toBytes() const;
    // Windows-1252 unless the bytes start with a byte order mark.
    Encoding encoding() const { return m_encoding; }

    // The value of the first such key in the first section of that name, blanks around it and
    // one pair of enclosing quotes removed; nothing when the section or the key is missing.
    std::optional<QString> value(QStringView section, QStringView key) const;

    // Replaces the value in the key's own line; else appends the key after the last line of its
    // section; else appends the section at the end. A line break in the value would start a line
    // of its own, so it is stored as "?". A Windows-1252 file that cannot hold the text becomes
    // UTF-16 LE with its byte order mark, every other line kept in its characters.
    void setValue(QStringView section, QStringView key, QStringView value);

private:
    // Text is held in an 8-bit form the ASCII delimiters parse: Windows-1252 for an ANSI file,
    // UTF-8 otherwise. A UTF-16 line keeps its bytes as read until it is changed.
    struct Line {
        QByteArray text;
        QByteArray end; // "\r\n", "\n", "\r", or empty for a last line without one
        QByteArray original;
        bool changed = false;
    };
    struct Place {
        qsizetype header = -1; // line of the section's header
        qsizetype key = -1;    // line of the key
        qsizetype after = -1;  // where a missing key goes: after the section's last non-blank line
    };
    Place find(QStringView section, QStringView key) const;
    void insertLine(qsizetype at, const QByteArray &text);
    QString decode(QByteArrayView text) const;
    QByteArray encode(QStringView text) const;
    void widen();
    bool wide() const { return m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE; }
    QByteArray toFile(const QByteArray &text) const;

    QList<Line> m_lines;
    Encoding m_encoding = Encoding::Ansi;
    QByteArray m_bom;
    QByteArray m_tail; // an odd last byte of a UTF-16 file, kept at the end
};

// An integer as the settings file holds it: decimal with an optional sign, or hexadecimal after
// "0x" (either case) or "$"; it must fit in 32 bits. Anything else, the empty text included, is
// no integer.
std::optional<qint32> iniInteger(const QString &text);

// One INI file on disk. The file is read when the object is made; writes change the text in
// memory, and updateFile() puts all of them on disk in one replacement.
class IniFile {
public:
    explicit IniFile(const QString &path);

    const QString &fileName() const { return m_path; }

    // Text with a default for a missing section or key; a key with an empty value is empty.
    QString readString(QStringView section, QStringView key, const QString &defaultValue) const;
    // Integer with a default for a missing key and for a value that is no integer.
    qint32 readInteger(QStringView section, QStringView key, qint32 defaultValue) const;
    void writeString(QStringView section, QStringView key, QStringView value);
    // Written in decimal, with a minus sign when negative.
    void writeInteger(QStringView section, QStringView key, qint32 value);

    // Replaces the file atomically (a temporary file beside it, then a rename), so a crash, a
    // kill or a full disk leaves either the old file or the new one, never a part. The new file
    // keeps the owner, group and mode of the old one; a missing file is created. Raises
    // EIniFileException "Unable to write to <full path>" when the file cannot be written, a
    // read-only file (no write permission for anyone) included; the old file then stays as it
    // was.
    void updateFile();

private:
    QString m_path;
    IniDocument m_document;
    // The file exists but could not be read: writing it would lose what it holds.
    bool m_unreadable = false;
};
