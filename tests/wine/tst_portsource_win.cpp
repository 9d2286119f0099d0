// The Windows port source against a real registry (Wine's): the ports Windows publishes in
// HARDWARE\DEVICEMAP\SERIALCOMM, in the order the registry gives them, every value as stored.
#include "core/errors.h"
#include "serial/portsource.h"

#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {
const wchar_t *const serialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A value as a program writes it: through the ANSI API, or the Unicode one when wide.
struct Value {
    // For a value that is not wide, writeValues turns the name into the local 8-bit code page
    // before it is written.
    std::wstring name;
    DWORD type;
    // The bytes handed to the registry with exactly this size, so a string ends in a zero only if
    // the zero is in here.
    QByteArray data;
    bool wide = false;
};

// Names reported before an ERegistryException are kept and returned with its text in error,
// because the list lives outside the try. Without an exception error is left untouched; with a
// null error the exception is swallowed.
QStringList listed(QString *error = nullptr) {
    QStringList names;
    try {
        systemPortSource()->listPorts([&](const ListedPort &port) {
            // The registry names the ports only.
            QVERIFY(port.description.empty());
            names << QString::fromStdString(port.name);
        });
    } catch (const ERegistryException &e) {
        if (error)
            *error = QString::fromStdString(e.what());
    }
    return names;
}

// Gives an empty list both for a missing key and for a key without values.
QList<Value> readValues() {
    QList<Value> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, serialComm, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        // Both lengths go in as capacities and come back as the sizes used, so they are set again
        // on each turn. The name's is in characters and comes back without its ending zero; the
        // data's is in bytes.
        DWORD nameLength = 16384;
        BYTE data[4096];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS)
            break;
        // Marked wide because it was read through the Unicode API: writeValues then puts the same
        // bytes back with no code page conversion.
        values.append({std::wstring(name, nameLength), type,
                       QByteArray(reinterpret_cast<const char *>(data), int(size)), true});
    }
    RegCloseKey(key);
    return values;
}

// Replaces the key with one that holds exactly these values (the key is volatile, like the
// one Windows makes at start); no key at all when present is false.
bool writeValues(const QList<Value> &values, bool present = true) {
    // Starting from no key keeps one row's values out of the next. The results are ignored, since
    // the key may not exist.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, serialComm);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, serialComm);
    if (!present)
        return true;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, serialComm, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // After the first failed write the remaining values are skipped, but the key is still closed.
    bool ok = true;
    for (const Value &v : values) {
        const auto *data = reinterpret_cast<const BYTE *>(v.data.constData());
        const QByteArray name = QString::fromStdWString(v.name).toLocal8Bit();
        // The ANSI call converts string data to UTF-16 on its way in; the Unicode call stores the
        // bytes as they are.
        ok = ok &&
             (v.wide ? RegSetValueExW(key, v.name.c_str(), 0, v.type, data, DWORD(v.data.size()))
                     : RegSetValueExA(key, name.constData(), 0, v.type, data,
                                      DWORD(v.data.size()))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

// The ending zero is counted by default: "COM5" gives 5 bytes, or 4 when terminated is false.
QByteArray text(const char *ansi, bool terminated = true) {
    return QByteArray(ansi, int(qstrlen(ansi) + (terminated ? 1 : 0)));
}

// Counts the ending zero, at two bytes a character: L"COM12" gives (5 + 1) * 2 = 12 bytes.
QByteArray utf16(const wchar_t *text) {
    return QByteArray(reinterpret_cast<const char *>(text), int((wcslen(text) + 1) * 2));
}

// Splitting an empty string would give a list with one empty name, so an unset variable is turned
// into an empty list here.
QStringList fromEnvironment(const char *name) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QStringList() : value.split(u',');
}
} // namespace

// Lets QTest carry the list in a data column; it has to stand outside the namespace and after
// Value is complete.
Q_DECLARE_METATYPE(QList<Value>)

class TstPortSourceWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Slots run in the order declared: this one needs the ports the harness mapped, so it comes
    // before the rows that replace the key.
    void listsThePortsWineMapped();
    void readsTheValuesAsStored_data();
    void readsTheValuesAsStored();

private:
    // The key's values before the first test, written back after the last.
    QList<Value> m_saved;
};

void TstPortSourceWin::initTestCase() {
    m_saved = readValues();
}

void TstPortSourceWin::cleanupTestCase() {
    QVERIFY(writeValues(m_saved));
}

// The harness named pseudo-terminals as COM ports in Wine's registry and restarted Wine; it
// passes what `reg query` lists there, in its order, and the ports it named.
void TstPortSourceWin::listsThePortsWineMapped() {
    const QStringList expected = fromEnvironment("TESTESERIAL_EXPECTED_PORTS");
    const QStringList mapped = fromEnvironment("TESTESERIAL_MAPPED_PORTS");
    if (mapped.isEmpty())
        QSKIP("run through tests/wine/test_portsource.py, which maps the ports");
    QString error;
    const QStringList ports = listed(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ports, expected);
    for (const QString &port : mapped)
        QVERIFY2(ports.contains(port), qPrintable(port + QStringLiteral(" is not listed")));
}

void TstPortSourceWin::readsTheValuesAsStored_data() {
    QTest::addColumn<QList<Value>>("values");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("error");
    QTest::newRow("no serial port: no key")
        << QList<Value>{} << false << QStringList{} << QString();
    QTest::newRow("key without values") << QList<Value>{} << true << QStringList{} << QString();
    QTest::newRow("duplicates and empty names kept, unsorted")
        << QList<Value>{{L"\\Device\\Serial0", REG_SZ, text("COM9")},
                        {L"\\Device\\Serial1", REG_SZ, text("COM2")},
                        {L"\\Device\\Serial2", REG_SZ, text("COM9")},
                        {L"\\Device\\Serial3", REG_SZ, text("")}}
        << true << QStringList{"COM9", "COM2", "COM9", ""} << QString();
    QTest::newRow("written by a Unicode driver")
        << QList<Value>{{L"\\Device\\VCP0", REG_SZ, utf16(L"COM12"), true}} << true
        << QStringList{"COM12"} << QString();
    QTest::newRow("expandable text stays as stored")
        << QList<Value>{{L"\\Device\\Serial0", REG_EXPAND_SZ, text("%PORT%")}} << true
        << QStringList{"%PORT%"} << QString();
    // The length is given because the constructor would otherwise stop at the first zero: 4 + 1 +
    // 4 + 1 = 10 bytes.
    QTest::newRow("cut at the first zero byte")
        << QList<Value>{{L"\\Device\\Serial0", REG_SZ, QByteArray("COM3\0COM4\0", 10)}} << true
        << QStringList{"COM3"} << QString();
    QTest::newRow("stored without its zero byte")
        << QList<Value>{{L"\\Device\\Serial0", REG_SZ, text("COM5", false)}} << true
        << QStringList{"COM5"} << QString();
    // COM3 is stored after the number, so its absence from the result shows that the listing stops
    // at the error.
    QTest::newRow("a number among the names: the names before it, then the error")
        << QList<Value>{{L"\\Device\\Serial0", REG_SZ, text("COM1")},
                        {L"\\Device\\Serial1", REG_DWORD, QByteArray("\x05\0\0\0", 4)},
                        {L"\\Device\\Serial2", REG_SZ, text("COM3")}}
        << true << QStringList{"COM1"}
        << QStringLiteral("Invalid data type for '\\Device\\Serial1'");
}

void TstPortSourceWin::readsTheValuesAsStored() {
    QFETCH(QList<Value>, values);
    QFETCH(bool, present);
    QFETCH(QStringList, ports);
    QFETCH(QString, error);
    QVERIFY(writeValues(values, present));
    QString raised;
    // listed fills raised, so the ports are compared first.
    QCOMPARE(listed(&raised), ports);
    QCOMPARE(raised, error);
}

QTEST_GUILESS_MAIN(TstPortSourceWin)
#include "tst_portsource_win.moc"
