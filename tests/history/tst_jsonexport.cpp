// The export folder: one JSON file per test, valid against its documented schema, and never
// seen half-written by a system that polls the folder.
#include "history/jsonexport.h"
#include "historyfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>

class TestJsonExport : public QObject {
    Q_OBJECT
private slots:
    void recordsAreValidAgainstTheSchema();
    void missingFolderIsAFailure();
    void pollingReaderNeverSeesAPartialFile();
    void fileFollowsTheUmask();
};

namespace {

// The files against docs/teste.schema.json with a validator that is not ours.
QString validate(const QStringList &files) {
    QProcess python;
    const QStringList arguments =
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("import json, sys, jsonschema\n"
                                   "schema = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                   "checker = jsonschema.Draft202012Validator(schema, "
                                   "format_checker=jsonschema.FormatChecker())\n"
                                   "for name in sys.argv[2:]:\n"
                                   "    for error in checker.iter_errors(json.load(open(name, "
                                   "encoding='utf-8'))):\n"
                                   "        print(name, error.message)\n"),
                    QStringLiteral(SCHEMA_FILE)} +
        files;
    python.start(QStringLiteral("python3"), arguments);
    if (!python.waitForFinished(60000))
        return QStringLiteral("python3 did not end");
    return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
}

} // namespace

void TestJsonExport::recordsAreValidAgainstTheSchema() {
    QTemporaryDir dir;
    QStringList files;
    history::TestRecord guided = sampleRecord(QStringLiteral("DT200/2026 0042"), 3);
    guided.attempt = 2;
    guided.htmlPath = QStringLiteral("/tmp/r.html");
    history::TestRecord cable = sampleRecord(QStringLiteral("ttyUSB0"), 1);
    cable.kind = history::Kind::CableSelfTest;
    cable.scriptSha256.clear();
    cable.adapterSerial.clear();
    history::CableRow row;
    row.name = QStringLiteral("Dados a 9600 baud");
    row.rate = 9600;
    row.sent = row.received = 1024;
    row.bytesPerSecond = 959.5;
    row.theoretical = 960;
    row.verdict = guided::Verdict::Passed;
    cable.cableRows << row;
    history::TestRecord unended = sampleRecord(QStringLiteral("X"), 0);
    unended.report.ended = {};
    // A device lost in the second of three steps: that step is interrupted, as the window and
    // the report say; the third never started and is pending.
    history::TestRecord lost = sampleRecord(QStringLiteral("Y"), 3);
    lost.report.steps[1].verdict = guided::Verdict::Pending;
    lost.report.steps[2].verdict = guided::Verdict::Pending;
    lost.report.steps[2].started = {};
    lost.report.interruption = QStringLiteral("Dispositivo perdido");
    lost.report.result = guided::Result::Interrompido;
    const QJsonArray lostSteps = history::toJson(lost)[QStringLiteral("passos")].toArray();
    QCOMPARE(lostSteps.at(1)[QStringLiteral("veredito")].toString(),
             QStringLiteral("Interrompido"));
    QCOMPARE(lostSteps.at(2)[QStringLiteral("veredito")].toString(), QStringLiteral("Pendente"));
    for (const history::TestRecord &record : {guided, cable, unended, lost}) {
        const history::ExportOutcome out = history::exportJson(dir.path(), record);
        QVERIFY2(out.ok, qPrintable(out.error));
        files << out.path;
        QFile file(out.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonDocument read = QJsonDocument::fromJson(file.readAll());
        QCOMPARE(read.object(), history::toJson(record));
    }
    // The operator's serial number makes a file name that stays in the folder.
    QCOMPARE(QFileInfo(files[0]).fileName(),
             QStringLiteral("DT200_2026_0042_%1_%2.json")
                 .arg(guided.report.started.toString(QStringLiteral("yyyy-MM-dd_HHmmss")),
                      guided.id.left(8)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    const QString errors = validate(files);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    // The schema is not a rubber stamp: a record with a step's verdict it does not know fails.
    QFile broken(dir.filePath(QStringLiteral("broken.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    QJsonObject object = history::toJson(guided);
    object[QStringLiteral("resultado")] = QStringLiteral("Talvez");
    broken.write(QJsonDocument(object).toJson());
    broken.close();
    QVERIFY(validate({broken.fileName()}).contains(QStringLiteral("Talvez")));
}

void TestJsonExport::missingFolderIsAFailure() {
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("compartilhamento"));
    const history::ExportOutcome out = history::exportJson(gone, sampleRecord(QStringLiteral("A")));
    QVERIFY(!out.ok);
    QCOMPARE(out.error, QStringLiteral("A pasta de exportação \"%1\" não existe ou não está "
                                       "acessível (uma pasta de rede desconectada?).")
                            .arg(QDir::toNativeSeparators(gone)));
    // Never made anew on the local disk.
    QVERIFY(!QFileInfo::exists(gone));
}

void TestJsonExport::pollingReaderNeverSeesAPartialFile() {
    QTemporaryDir dir;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> partial{0};
    // A factory's watcher: every "*.json" it sees, read and parsed at once, again and again.
    std::thread reader([&] {
        while (!stop) {
            const QStringList names =
                QDir(dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
            for (const QString &name : names) {
                QFile file(dir.filePath(name));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                QJsonParseError error;
                QJsonDocument::fromJson(file.readAll(), &error);
                ++reads;
                if (error.error != QJsonParseError::NoError)
                    ++partial;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Big records, so that a write takes long enough to be caught half-way.
        const history::ExportOutcome out =
            history::exportJson(dir.path(), sampleRecord(QStringLiteral("U%1").arg(i), 300));
        QVERIFY2(out.ok, qPrintable(out.error));
    }
    stop = true;
    reader.join();
    QVERIFY(reads > 200);
    QCOMPARE(partial.load(), 0);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 200);
    // Nothing else left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 200);
}

void TestJsonExport::fileFollowsTheUmask() {
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    const history::ExportOutcome out =
        history::exportJson(dir.path(), sampleRecord(QStringLiteral("A")));
    ::umask(previous);
    QVERIFY(out.ok);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(out.path).constData(), &info), 0);
    // Others who share the folder read it.
    QCOMPARE(info.st_mode & 0777, mode_t(0644));
}

QTEST_GUILESS_MAIN(TestJsonExport)
#include "tst_jsonexport.moc"
