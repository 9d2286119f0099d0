// Report files on disk: both files whole under a name no other report has, the history line
// appended whole even with another bench appending at once, and nothing left when the folder
// refuses.
#include "core/reporttext.h"
#include "engines/scripts.h"
#include "reports/reportwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// Fixed, so the tests can spell out file names: 16 December 2026 at 13:41:43 appears in them as
// "2026-12-16_134143".
const QDateTime kTime(QDate(2026, 12, 16), QTime(13, 41, 43));

// Builds the same report on each call with the same serial, so a test can write one and compare
// the file with the text made from a second call. The serial matters most to the file tests, since
// it begins the file name.
guided::Report sampleReport(const QString &serie = QStringLiteral("SN-001")) {
    guided::Report report;
    // Filled by position, so a field added to or moved within the header struct shifts these
    // values without any error from the compiler.
    report.header = {serie, QStringLiteral("XYZ-200"), QStringLiteral("Maria"),
                     QStringLiteral("B3"), QString()};
    report.scriptName = QStringLiteral("Padrão: Display Torre");
    report.equipment = QStringLiteral("Display Torre");
    report.version = QStringLiteral("1.0.0.3");
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.settings = QStringLiteral("9600 8N1");
    report.started = kTime;
    report.ended = kTime.addSecs(60);
    report.result = guided::Result::Aprovado;
    guided::StepRecord step;
    step.name = QStringLiteral("Limpa Display");
    step.verdict = guided::Verdict::Passed;
    step.started = kTime;
    step.sent = QByteArray::fromHex("1B41");
    // Copied from the first step, so verdict, start time and sent bytes are the same in both. The
    // bytes 1B 41 are what the PDF test looks for as "1B 41 (ESC A)".
    guided::StepRecord second = step;
    second.name = QStringLiteral("Acende luz");
    second.note = QStringLiteral("A luz acende fraca");
    report.steps = {step, second};
    return report;
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing the result
// with known bytes therefore catches a missing file, but an empty result alone does not prove that
// the file exists.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry, hidden ones (temporary files) included.
QStringList entries(const QString &folder) {
    // QDir::Name sorts by character code, capitals first, which is why the expected lists put
    // "SN-001..." before "relatorios.csv". A folder that does not exist also gives an empty list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The "-" sends the text to standard output instead of a file. A program that does not start, runs
// past 60 seconds or exits with an error gives an empty string, so the caller then fails on the
// first word it looks for.
QString pdfText(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether the system keeps a program out of a folder without write permission (root and
// Windows do not).
bool permissionsHold(const QString &readOnlyFolder) {
    // Tries the permission by creating a file, since the permission bits alone do not tell what
    // root may do.
    QFile probe(QDir(readOnlyFolder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    // The folder has to be empty again, as its contents are what a caller checks.
    probe.remove();
    return false;
}

// The helper beside this test.
QString csvAppender() {
    // With a folder list given, the search stays in that folder and leaves PATH out, so a program
    // of the same name installed elsewhere is not picked up. The result is empty when the helper
    // was not built, and the caller checks for that.
    return QStandardPaths::findExecutable(QStringLiteral("csvappender"),
                                          {QCoreApplication::applicationDirPath()});
}

// A script that loads without error. Its name matters in loadScripts, where another file repeats
// it in small letters to be refused as a duplicate.
const QByteArray kGoodScript = "nome: Exemplo - Display Torre\ntipo: Display Torre\npasso: a\n"
                               "envia hex: 1B 41\npergunta: Limpou?\n";

// Replaces whatever the file held. QVERIFY and QCOMPARE return from this function alone: a failure
// here marks the test as failed, but the calling test still runs on. The file closes on return, so
// the bytes are on disk for the next step.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table of
// rows for the slot it is named after, which then runs once per row. The tests work in temporary
// folders of their own, so none relies on files left by another.
class TestReportWriter : public QObject {
    Q_OBJECT
private slots:
    void writesHtmlPdfAndCsv();
    void sameSerialAndTimeNeverOverwrite();
    void hostileSerialStaysInFolder_data();
    void hostileSerialStaysInFolder();
    void unwritableFolder();
    void csvFailureTakesBackTheFiles();
    void csvLineAfterATornLine();
    void concurrentAppends();
    void saveReportAs();
    void saveReportAsFails();
    void loadScripts();
    void filesFollowTheUmask_data();
    void filesFollowTheUmask();
    void chosenFolderGoneIsAFailure();
    void csvLockedByAnotherProgram();
    void scriptsFolderWithAFifo();
    void pdfPagesReadWhole_data();
    void pdfPagesReadWhole();
    void fileSystemRefuses_data();
    void fileSystemRefuses();
};

void TestReportWriter::writesHtmlPdfAndCsv() {
    // pdftotext (poppler-utils, scripts/setup.sh) reads the PDF's text; the Windows build's
    // run under Wine has none.
    const bool readPdf = QSysInfo::kernelType() != QStringLiteral("winnt");
    // On Linux a missing pdftotext fails the test instead of skipping it, so the checks on the
    // PDF's text cannot drop out unnoticed.
    QVERIFY2(!readPdf || !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing");
    QTemporaryDir temp;
    // Does not exist yet, so writeReport has to create it, and the accent takes a name outside
    // ASCII through each path.
    const QString folder = temp.filePath(QString::fromUtf8("Relatórios"));
    const reports::WriteOutcome outcome = reports::writeReport(folder, sampleReport());
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(outcome.error.isEmpty());
    QCOMPARE(outcome.htmlPath, folder + QStringLiteral("/SN-001_2026-12-16_134143.html"));
    QCOMPARE(outcome.pdfPath, folder + QStringLiteral("/SN-001_2026-12-16_134143.pdf"));

    const QByteArray html = contents(outcome.htmlPath);
    // Compared byte for byte, so nothing that changes between two calls, such as the moment of
    // writing, may enter the HTML.
    QCOMPARE(html, reports::reportHtml(sampleReport()).toUtf8());

    const QByteArray pdf = contents(outcome.pdfPath);
    QVERIFY(pdf.startsWith("%PDF-"));
    // Trimmed because a line end may follow the PDF's closing marker.
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    // Stays empty where pdftotext cannot run; the loop below then passes each word through its
    // !readPdf test.
    const QString text = readPdf ? pdfText(outcome.pdfPath) : QString();
    for (const QString &expected : {QStringLiteral("Relatório de teste"), QStringLiteral("SN-001"),
                                    QStringLiteral("Limpa Display"), QStringLiteral("Acende luz"),
                                    QStringLiteral("Aprovado"), QStringLiteral("1B 41 (ESC A)"),
                                    // Each column wide enough for its heading: no word broken.
                                    QStringLiteral("Observação"), QStringLiteral("Resultado")})
        QVERIFY2(!readPdf || text.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + text));

    const QByteArray csv = contents(folder + QStringLiteral("/relatorios.csv"));
    // A new history file is the header and one line, and that line names the HTML file without its
    // folder.
    QCOMPARE(csv, reports::csvHeader() +
                      reports::csvLine(sampleReport(), "SN-001_2026-12-16_134143.html"));
    // The exact list also shows that no temporary file was left, since entries() includes hidden
    // ones.
    QCOMPARE(entries(folder), (QStringList{"SN-001_2026-12-16_134143.html",
                                           "SN-001_2026-12-16_134143.pdf", "relatorios.csv"}));
}

void TestReportWriter::sameSerialAndTimeNeverOverwrite() {
    QTemporaryDir temp;
    const QString folder = temp.path();
    guided::Report first = sampleReport();
    first.header.operador = QStringLiteral("primeiro");
    guided::Report second = sampleReport();
    second.header.operador = QStringLiteral("segundo");

    const reports::WriteOutcome a = reports::writeReport(folder, first);
    QVERIFY2(a.ok, qPrintable(a.error));
    // Read before the second report is written, so that the later comparison would show any change
    // to the first one's files.
    const QByteArray firstHtml = contents(a.htmlPath);
    const QByteArray firstPdf = contents(a.pdfPath);
    const reports::WriteOutcome b = reports::writeReport(folder, second);
    QVERIFY2(b.ok, qPrintable(b.error));
    QCOMPARE(b.htmlPath, folder + QStringLiteral("/SN-001_2026-12-16_134143-2.html"));
    QCOMPARE(b.pdfPath, folder + QStringLiteral("/SN-001_2026-12-16_134143-2.pdf"));
    QCOMPARE(contents(a.htmlPath), firstHtml);
    QCOMPARE(contents(a.pdfPath), firstPdf);
    QVERIFY(contents(b.htmlPath).contains("segundo"));

    // A PDF alone under the next name (its HTML deleted by hand) still takes the name.
    QVERIFY(QFile::remove(folder + QStringLiteral("/SN-001_2026-12-16_134143-2.html")));
    // At this point "-2.pdf" exists without "-2.html". A name counts as free when neither file has
    // it, so the pair goes to "-3"; looking at the HTML alone would have overwritten the PDF of
    // the second report.
    const reports::WriteOutcome c = reports::writeReport(folder, second);
    QVERIFY2(c.ok, qPrintable(c.error));
    QCOMPARE(c.htmlPath, folder + QStringLiteral("/SN-001_2026-12-16_134143-3.html"));

    const QByteArray csv = contents(folder + QStringLiteral("/relatorios.csv"));
    // The byte order mark belongs to the header, so a count of one shows that the later reports
    // were appended without writing the header again.
    QCOMPARE(csv.count("\xEF\xBB\xBF"), 1);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QList<reports::CsvRow> rows = reports::parseCsv(csv);
    // Three reports give three rows, the header not counted. The second row still names "-2.html"
    // although that file was deleted: the history is appended to, not rebuilt from the folder.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).field(reports::ColFile), QStringLiteral("SN-001_2026-12-16_134143.html"));
    QCOMPARE(rows.at(1).field(reports::ColFile), QStringLiteral("SN-001_2026-12-16_134143-2.html"));
    QCOMPARE(rows.at(2).field(reports::ColFile), QStringLiteral("SN-001_2026-12-16_134143-3.html"));
}

// Serials that would do harm if used as a file name unchanged: paths that lead out of the folder,
// a device name reserved by Windows, characters that mean something to HTML, CSV or the file
// system, and a length beyond what file systems accept.
void TestReportWriter::hostileSerialStaysInFolder_data() {
    QTest::addColumn<QString>("serie");
    QTest::newRow("path up") << "../../fora";
    QTest::newRow("absolute") << "/tmp/fora";
    QTest::newRow("Windows path") << "..\\..\\fora";
    QTest::newRow("device") << "CON";
    QTest::newRow("dots") << "..";
    QTest::newRow("markup and separators") << "<b>\"x\";\r\n";
    QTest::newRow("very long") << QString(5000, u'9');
}

void TestReportWriter::hostileSerialStaysInFolder() {
    QFETCH(QString, serie);
    QTemporaryDir temp;
    // Two levels deep on purpose: from a/b, the serial "../../fora" would lead to the top of the
    // temporary folder, where the listing below would show it.
    const QString folder = temp.filePath(QStringLiteral("a/b"));
    const reports::WriteOutcome outcome = reports::writeReport(folder, sampleReport(serie));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(entries(temp.path()), QStringList{"a"});
    QCOMPARE(entries(temp.filePath("a")), QStringList{"b"});
    const QStringList files = entries(folder);
    // The HTML, the PDF and the history file. A serial with a separator in it must not add a
    // folder or split the name into more files.
    QCOMPARE(files.size(), 3);
    QCOMPARE(QFileInfo(outcome.htmlPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QCOMPARE(QFileInfo(outcome.pdfPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(files.contains(QFileInfo(outcome.htmlPath).fileName()));
    // Sets the bound for the serial of 5000 digits, which has to be shortened before it becomes a
    // name.
    QVERIFY(QFileInfo(outcome.htmlPath).fileName().size() < 100);
    const QList<reports::CsvRow> rows =
        reports::parseCsv(contents(folder + QStringLiteral("/relatorios.csv")));
    // The serial with quotes, a semicolon and a line end must still make one row, with its fields
    // in their places, so that the file column reads back as the name on disk.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().field(reports::ColFile), QFileInfo(outcome.htmlPath).fileName());
}

// A folder that cannot be made (a file stands in its path: refused to root as well).
void TestReportWriter::unwritableFolder() {
    QTemporaryDir temp;
    // An ordinary file where the path needs a folder. Creating "arquivo/Relatórios" then fails for
    // each user, whatever the permissions.
    writeFile(temp.filePath(QStringLiteral("arquivo")), "x");
    const QString folder = temp.filePath(QString::fromUtf8("arquivo/Relatórios"));
    const reports::WriteOutcome outcome = reports::writeReport(folder, sampleReport());
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.htmlPath.isEmpty());
    QVERIFY(outcome.pdfPath.isEmpty());
    // What it means in Portuguese first, then the system's own words.
    const QStringList lines = outcome.error.split(u'\n');
    // The screen message is two lines joined by a line feed: the explanation and the system's
    // text. A third line, or a missing one, fails here.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString::fromUtf8("Não foi possível gravar o relatório em ") +
                              QDir::toNativeSeparators(folder) +
                              QStringLiteral(": um arquivo ocupa o nome de uma pasta do caminho."));
    QVERIFY2(!lines.at(1).isEmpty(), qPrintable(outcome.error));
    // The failed attempt must neither leave anything beside the blocking file nor, by the next
    // check, change that file's content.
    QCOMPARE(entries(temp.path()), QStringList{"arquivo"});
    QCOMPARE(contents(temp.filePath(QStringLiteral("arquivo"))), QByteArray("x"));

    const QString readOnly = temp.filePath(QStringLiteral("somente-leitura"));
    QVERIFY(QDir().mkpath(readOnly));
    // Reading and entering stay allowed, so creating a file is the one thing refused. Where the
    // system does not enforce this, permissionsHold skips the part below.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    if (permissionsHold(readOnly)) {
        const reports::WriteOutcome refused = reports::writeReport(readOnly, sampleReport());
        // Given back before the checks, because a failing check returns at once and a file left
        // inside could then not be deleted with the temporary folder.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!refused.ok);
        QVERIFY(refused.error.contains(QStringLiteral("Verifique")));
        QCOMPARE(entries(readOnly), QStringList());
    }
}

// The CSV refuses after both files were written: neither stays.
void TestReportWriter::csvFailureTakesBackTheFiles() {
    QTemporaryDir temp;
    // A folder under the history file's name makes opening it for writing fail, for root too,
    // while the HTML and PDF can still be written.
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("relatorios.csv")));
    const reports::WriteOutcome outcome = reports::writeReport(temp.path(), sampleReport());
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QDir::toNativeSeparators(temp.path())),
             qPrintable(outcome.error));
    QCOMPARE(entries(temp.path()), QStringList{"relatorios.csv"});
}

// A line someone left without its end (a bench that lost power) does not swallow the next.
void TestReportWriter::csvLineAfterATornLine() {
    QTemporaryDir temp;
    const QString csv = temp.filePath(QStringLiteral("relatorios.csv"));
    // The last line stops in the middle of a field and has no line end.
    writeFile(csv, reports::csvHeader() + "2026-01-01 00:00:00;cortad");
    const reports::WriteOutcome outcome = reports::writeReport(temp.path(), sampleReport());
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const QList<reports::CsvRow> rows = reports::parseCsv(contents(csv));
    // The torn line counts as one row and the new report as the other. Had the report been joined
    // to the torn line there would be one row, and the serial would not be in its column.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).field(reports::ColSerialNumber), QStringLiteral("SN-001"));
    QCOMPARE(contents(csv).count("\xEF\xBB\xBF"), 1);
}

void TestReportWriter::concurrentAppends() {
    QTemporaryDir temp;
    const QString csv = temp.filePath(QStringLiteral("relatorios.csv"));
    // A line is a little over 8000 bytes: "A;0;", the padding, ";A" and the line end come to 8008.
    // Two writers of 200 lines make about 3.2 million bytes, enough for their writes to meet many
    // times.
    constexpr int kLines = 200;
    QProcess a;
    QProcess b;
    const QString appender = csvAppender();
    QVERIFY2(!appender.isEmpty(), "csvappender is built beside this test");
    // Both are started before either is waited for, or they would run one after the other and
    // prove nothing. The file does not exist yet, so they also compete to create it.
    a.start(appender, {csv, QStringLiteral("A"), QString::number(kLines)});
    b.start(appender, {csv, QStringLiteral("B"), QString::number(kLines)});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    QByteArray content = contents(csv);
    QVERIFY(content.startsWith(reports::csvHeader()));
    // Both writers may find the file new, yet one header may be written: checking for an empty
    // file and writing the header have to happen under the same lock.
    QCOMPARE(content.count("\xEF\xBB\xBF"), 1);
    content.remove(0, reports::csvHeader().size());
    QVERIFY(content.endsWith("\r\n"));
    // Takes off the last line feed, or split would return an empty entry at the end. The carriage
    // returns stay, so the last field of a line is expected as "A\r" or "B\r".
    content.chop(1);
    const QList<QByteArray> lines = content.split('\n');
    QCOMPARE(lines.size(), 2 * kLines);
    const QByteArray padding(8000, 'x');
    QList<int> next = {0, 0}; // each writer's lines come in its own order
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(';');
        QCOMPARE(fields.size(), 4);
        // Anything other than "A" counts as writer 1 here; the next line then refuses a tag that
        // is neither.
        const int writer = fields.at(0) == "A" ? 0 : 1;
        QVERIFY(fields.at(0) == "A" || fields.at(0) == "B");
        // Expects this writer's next number and moves it on. A lost, repeated or reordered line
        // shows up as a difference, while the two writers may alternate in any way.
        QCOMPARE(fields.at(1).toInt(), next[writer]++);
        QCOMPARE(fields.at(2), padding);
        QCOMPARE(fields.at(3), fields.at(0) + "\r");
    }
    QCOMPARE(next, (QList<int>{kLines, kLines}));
}

void TestReportWriter::saveReportAs() {
    QTemporaryDir temp;
    const QString html = temp.filePath(QStringLiteral("meu relatório.html"));
    // Here the target exists already. Unlike writeReport, which looks for a free name,
    // saveReportAs replaces the file it is given.
    writeFile(html, "antigo");
    const reports::WriteOutcome outcome = reports::saveReportAs(html, sampleReport());
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.htmlPath, html);
    // The PDF takes the HTML's path with the ending changed.
    QCOMPARE(outcome.pdfPath, temp.filePath(QStringLiteral("meu relatório.pdf")));
    QCOMPARE(contents(html), reports::reportHtml(sampleReport()).toUtf8());
    QVERIFY(contents(outcome.pdfPath).startsWith("%PDF-"));
    // No "relatorios.csv" in the list: saving a copy adds nothing to the history.
    QCOMPARE(entries(temp.path()), (QStringList{QStringLiteral("meu relatório.html"),
                                                QStringLiteral("meu relatório.pdf")}));
}

void TestReportWriter::saveReportAsFails() {
    QTemporaryDir temp;
    writeFile(temp.filePath(QStringLiteral("arquivo")), "x");
    const reports::WriteOutcome outcome =
        reports::saveReportAs(temp.filePath(QStringLiteral("arquivo/r.html")), sampleReport());
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.startsWith(QString::fromUtf8("Não foi possível gravar o relatório")),
             qPrintable(outcome.error));
    QCOMPARE(entries(temp.path()), QStringList{"arquivo"});
}

void TestReportWriter::loadScripts() {
    QTemporaryDir temp;
    writeFile(temp.filePath(QStringLiteral("a.txt")), kGoodScript);
    writeFile(temp.filePath(QStringLiteral("b.txt")), "nome: B\ntipo: 9\n");
    // Two cases in one: the ending in capitals must still be found, and the name equals that of
    // a.txt once case is ignored.
    writeFile(temp.filePath(QStringLiteral("C.TXT")),
              "nome: exemplo - display torre\ntipo: 0\npasso: x\nespera: 1\n");
    writeFile(temp.filePath(QStringLiteral("d.txt")), "nome: D\ntipo: 3\npasso: x\nespera: 1\n");
    writeFile(temp.filePath(QStringLiteral("leia-me.md")), "nada");
    // One byte over the limit, so a file of exactly kMaxScriptBytes is not what this case covers.
    writeFile(temp.filePath(QStringLiteral("e.txt")),
              QByteArray(engines::kMaxScriptBytes + 1, '#'));
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("pasta.txt")));

    const QList<roteiro::ScriptOrError> loaded = engines::loadScripts(temp.path());
    // The five are a, b, C, d and e, in the order of their names without regard to case; the .md
    // file and the folder called "pasta.txt" are passed over without an error. The checks below
    // rely on these positions.
    QCOMPARE(loaded.size(), 5);
    QVERIFY(std::holds_alternative<guided::Script>(loaded.at(0)));
    QCOMPARE(std::get<guided::Script>(loaded.at(0)).name,
             QStringLiteral("Exemplo - Display Torre"));
    QCOMPARE(std::get<guided::Script>(loaded.at(0)).file, QStringLiteral("a.txt"));

    const auto *bad = std::get_if<roteiro::ScriptError>(&loaded.at(1));
    QVERIFY(bad);
    QCOMPARE(bad->file, QStringLiteral("b.txt"));
    QCOMPARE(bad->line, 2);
    QVERIFY(bad->reason.startsWith(QStringLiteral("tipo de equipamento desconhecido")));

    const auto *duplicate = std::get_if<roteiro::ScriptError>(&loaded.at(2));
    QVERIFY(duplicate);
    QCOMPARE(duplicate->file, QStringLiteral("C.TXT"));
    // The file that comes later in the order is the one refused, and its message names the file
    // that already has the name.
    QVERIFY2(duplicate->reason.contains(QStringLiteral("a.txt")), qPrintable(duplicate->reason));

    // An error in one file stops none of the others.
    QVERIFY(std::holds_alternative<guided::Script>(loaded.at(3)));
    // The type may be given as a number, as here, or by its name, as in kGoodScript.
    QCOMPARE(std::get<guided::Script>(loaded.at(3)).equipmentType, 3);

    const auto *large = std::get_if<roteiro::ScriptError>(&loaded.at(4));
    QVERIFY(large);
    QCOMPARE(large->file, QStringLiteral("e.txt"));
    QVERIFY(large->reason.startsWith(QStringLiteral("arquivo grande demais")));

    // A folder that does not exist is an empty list, not an error.
    QCOMPARE(engines::loadScripts(temp.filePath(QStringLiteral("nenhuma"))).size(), 0);

    // A built-in script's name is taken as well.
    QTemporaryDir builtin;
    // Differs from the built-in "Padrão: Display Torre" in case alone, and in the letter "Ã" too,
    // so the comparison has to fold letters outside ASCII.
    writeFile(
        builtin.filePath(QStringLiteral("p.txt")),
        QString::fromUtf8("nome: PADRÃO: Display Torre\ntipo: 0\npasso: x\nespera: 1\n").toUtf8());
    const QList<roteiro::ScriptOrError> taken = engines::loadScripts(builtin.path());
    QCOMPARE(taken.size(), 1);
    QVERIFY(std::holds_alternative<roteiro::ScriptError>(taken.first()));

    // Root reads whatever the permissions say, and Windows keeps a file readable.
    QFile::setPermissions(temp.filePath(QStringLiteral("d.txt")), {});
    // Tries to open the file first and checks the message only if that fails. The file keeps
    // position 3 in the list, now as an error.
    if (!QFile(temp.filePath(QStringLiteral("d.txt"))).open(QIODevice::ReadOnly)) {
        const QList<roteiro::ScriptOrError> again = engines::loadScripts(temp.path());
        const auto *unreadable = std::get_if<roteiro::ScriptError>(&again.at(3));
        QVERIFY(unreadable);
        QVERIFY(unreadable->reason.startsWith(QString::fromUtf8("não foi possível ler")));
    }
}

// The numbers are octal. A new file's mode is 0666 without the bits of the mask: 027 takes write
// from the group and everything from others, which leaves 0640.
void TestReportWriter::filesFollowTheUmask_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("027") << 027 << 0640;
    QTest::newRow("002") << 002 << 0664;
}

void TestReportWriter::filesFollowTheUmask() {
#ifdef Q_OS_WIN
    QSKIP("Windows gives a new file its folder's access rules");
#else
    QFETCH(int, mask);
    QFETCH(int, mode);
    QTemporaryDir temp;
    // The mask belongs to the whole process, so it is set just around the write and put back
    // before the first check that could return early.
    const mode_t before = ::umask(mode_t(mask));
    const reports::WriteOutcome outcome = reports::writeReport(temp.path(), sampleReport());
    ::umask(before);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    for (const QString &path :
         {outcome.htmlPath, outcome.pdfPath, temp.filePath(QStringLiteral("relatorios.csv"))}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Keeps the nine permission bits and drops the file type. A file made by way of a private
        // temporary one, without its mode being adjusted, would show 0600 here.
        QCOMPARE(int(st.st_mode & 0777), mode);
    }
#endif
}

void TestReportWriter::chosenFolderGoneIsAFailure() {
    QTemporaryDir temp;
    const QString gone = temp.filePath(QStringLiteral("compartilhamento/relatorios"));
    // The second value says whether a missing folder is an error (true) or is to be created
    // (false).
    const reports::WriteOutcome refused =
        reports::writeReport(reports::Folder{gone, true}, sampleReport());
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(QStringLiteral("não está disponível")),
             qPrintable(refused.error));
    // Not even the parent may appear. Creating the path of a share that is not connected would put
    // the reports on the local disk, where nobody looks for them.
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("compartilhamento"))));
    // The default folder is made when missing.
    const reports::WriteOutcome made =
        reports::writeReport(reports::Folder{gone, false}, sampleReport());
    QVERIFY2(made.ok, qPrintable(made.error));
    QVERIFY(QFileInfo::exists(made.htmlPath));
}

void TestReportWriter::csvLockedByAnotherProgram() {
#ifdef Q_OS_WIN
    QSKIP("the lock is held with util-linux's flock, a Linux program");
#else
    QTemporaryDir temp;
    const QString csv = temp.filePath(QStringLiteral("relatorios.csv"));
    // Creates the history file with one line, so that flock has a file to lock and the later
    // comparison has content to protect.
    QVERIFY(reports::writeReport(temp.path(), sampleReport(QStringLiteral("ANTES"))).ok);
    const QByteArray before = contents(csv);
    // Another program holds the file's lock, and keeps it.
    QProcess holder;
    holder.start(QStringLiteral("flock"), {csv, QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("echo preso; sleep 120")});
    // flock runs the command once it has the lock, so the word arriving here proves that the lock
    // is held. Without this wait the report could be written first.
    QVERIFY(holder.waitForReadyRead(10000));
    // The holder sleeps for 120 seconds, so writeReport has to give up waiting for the lock by
    // itself and report it.
    const reports::WriteOutcome outcome =
        reports::writeReport(temp.path(), sampleReport(QStringLiteral("DEPOIS")));
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QStringLiteral("bloqueado por outro programa")),
             qPrintable(outcome.error));
    QCOMPARE(contents(csv), before);
    // Nothing of the report is left beside the CSV that does not name it.
    QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("DEPOIS*")}, QDir::Files).size(), 0);
#endif
}

void TestReportWriter::scriptsFolderWithAFifo() {
#ifdef Q_OS_WIN
    QSKIP("Windows has no FIFO in a folder");
#else
    QTemporaryDir temp;
    QVERIFY(::mkfifo(QFile::encodeName(temp.filePath(QStringLiteral("fila.txt"))).constData(),
                     0600) == 0);
    // The link leads to the same FIFO: a check on the link itself would let it through, so what it
    // points to has to be examined.
    QVERIFY(QFile::link(temp.filePath(QStringLiteral("fila.txt")),
                        temp.filePath(QStringLiteral("link.txt"))));
    QFile good(temp.filePath(QStringLiteral("bom.txt")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write("nome: Bom\ntipo: Display Torre\npasso: a\nenvia hex: 00\n");
    good.close();
    // Nobody writes to the FIFO: an open that waited for a writer would never return.
    const QList<roteiro::ScriptOrError> loaded = engines::loadScripts(temp.path());
    QStringList errors;
    QStringList scripts;
    // Sorts the results into two lists. The good script must load although two entries beside it
    // are refused.
    for (const roteiro::ScriptOrError &entry : loaded) {
        if (const auto *error = std::get_if<roteiro::ScriptError>(&entry))
            errors << roteiro::errorText(*error);
        else
            scripts << std::get<guided::Script>(entry).name;
    }
    QCOMPARE(scripts, QStringList{QStringLiteral("Bom")});
    QCOMPARE(errors.size(), 2);
    for (const QString &error : errors)
        QVERIFY2(error.contains(QStringLiteral("não é um arquivo comum")), qPrintable(error));
#endif
}

// The slots defined further down still belong to the tests: main needs just the class declaration
// above. The .moc file is included because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestReportWriter)
#include "tst_reportwriter.moc"

namespace {
// The PDF's text page by page, laid out as printed (pdftotext -layout).
QStringList pdfPages(const QByteArray &pdf) {
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("r.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    // Writes out what is still buffered, or pdftotext could read a PDF without its end.
    file.close();
    QProcess process;
    // Keeps the columns side by side, so that the table's heading comes out as one row in the
    // order printed.
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // The font's ligatures ("fi") read as their letters.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput())
                            .normalized(QString::NormalizationForm_KC)
                            .split(u'\f');
    // pdftotext ends each page with a form feed, so three pages split into four parts. Just that
    // last part is dropped; an empty page before it stays and can still fail a test.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast(); // after the last page's form feed
    return pages;
}

// A report long enough for several pages, whose rows are many lines high.
guided::Report longReport(int steps, int noteWords, const QString &settings) {
    guided::Report report = sampleReport();
    report.settings = settings;
    report.adapter = QStringLiteral("FT232R USB UART - FTDI - A50285BI");
    report.steps.clear();
    for (int i = 1; i <= steps; ++i) {
        guided::StepRecord step;
        // The number makes each step findable on its own: name, first word and last word of the
        // note all carry it.
        step.name = QStringLiteral("Passo numero %1").arg(i);
        // Each third step fails (3, 6, 9 and so on), so that both verdicts occur in the table.
        step.verdict = i % 3 ? guided::Verdict::Passed : guided::Verdict::Failed;
        step.started = kTime.addSecs(i);
        step.durationMs = 1500;
        QStringList words;
        for (int w = 0; w < noteWords; ++w)
            words << QStringLiteral("desenquadramento%1").arg(w);
        // For step 3 with two words the note is "inicio3 desenquadramento0 desenquadramento1
        // fim3". The two ends show on which page the row begins and on which it stops.
        step.note =
            QStringLiteral("inicio%1 ").arg(i) + words.join(u' ') + QStringLiteral(" fim%1").arg(i);
        step.sent = QByteArray::fromHex("1B41");
        report.steps << step;
    }
    return report;
}
} // namespace

// The number of steps sets how many rows there are, the number of words how high each one is.
// Notes of 200 words or more are treated by the test as longer than a page, the others as fitting
// on one.
void TestReportWriter::pdfPagesReadWhole_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("noteWords");
    QTest::addColumn<QString>("settings");
    QTest::newRow("many short rows")
        << 80 << 2 << QStringLiteral("9600 baud, 8N1, sem controle de fluxo");
    QTest::newRow("tall rows") << 30 << 40
                               << QStringLiteral("115200 baud, 8E2, controle de fluxo Rts / Cts");
    QTest::newRow("one step, a note of pages")
        << 1 << 900 << QStringLiteral("9600 baud, 7O1, controle de fluxo Xon / Xoff");
    // The table ending at each height of the last page.
    for (int steps = 20; steps <= 28; ++steps)
        QTest::addRow("%d steps", steps)
            << steps << 12 << QStringLiteral("1200 baud, 8N1, sem controle de fluxo");
}

// Every page of the PDF reads on its own: the steps table's heading on each page the table
// is on, each row whole on one page, no word cut at a line's end, the port's settings on one
// line, and no page that holds nothing but the footer.
void TestReportWriter::pdfPagesReadWhole() {
    QFETCH(int, steps);
    QFETCH(int, noteWords);
    QFETCH(QString, settings);
    if (QSysInfo::kernelType() == QStringLiteral("winnt"))
        QSKIP("pdftotext runs on Linux only");
    const guided::Report report = longReport(steps, noteWords, settings);
    const QStringList pages = pdfPages(reports::reportPdf(report));
    QVERIFY(!pages.isEmpty());
    const QString all = pages.join(u'\n');

    // A step's row is on the page of its name, the note's first and its last word.
    const auto pageOf = [&pages](const QString &word) {
        // The word boundaries keep "fim1" from being found in "fim12". The search returns the
        // first page that matches, or -1 when none does.
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(word));
        for (qsizetype p = 0; p < pages.size(); ++p) {
            if (pages.at(p).contains(whole))
                return p;
        }
        return qsizetype(-1);
    };
    // -1 means that no step has been found yet; the first step then sets it. Together with
    // lastStepPage it gives the range of pages that must show the heading.
    qsizetype firstStepPage = -1;
    qsizetype lastStepPage = 0;
    for (int i = 1; i <= steps; ++i) {
        const qsizetype namePage = pageOf(QStringLiteral("numero %1").arg(i));
        QVERIFY2(namePage >= 0, qPrintable(QStringLiteral("step %1 missing").arg(i)));
        if (firstStepPage < 0)
            firstStepPage = namePage;
        const qsizetype endPage = pageOf(QStringLiteral("fim%1").arg(i));
        QCOMPARE(pageOf(QStringLiteral("inicio%1").arg(i)), namePage);
        // A note longer than a page goes on to the next; any other row is on one page.
        if (noteWords < 200)
            QCOMPARE(endPage, namePage);
        else
            QVERIFY(endPage > namePage);
        lastStepPage = endPage;
    }
    // With a single page, the checks on page breaks would pass without testing anything.
    QVERIFY(pages.size() > 1);
    const QRegularExpression heading(
        QStringLiteral("#\\s+Passo\\s+Resultado\\s+Início\\s+Duração\\s+Observação"));
    for (qsizetype p = firstStepPage; p <= lastStepPage; ++p)
        QVERIFY2(
            pages.at(p).contains(heading),
            qPrintable(QStringLiteral("no heading on page %1:\n%2").arg(p + 1).arg(pages.at(p))));

    // No word cut: each word of each note whole. A page that starts inside a row's note also
    // holds, clipped away, the line above it (QTextLayout draws it): at most one more a page.
    qsizetype words = 0;
    for (int w = 0; w < noteWords; ++w) {
        // Each word occurs once in each step's note, so 30 steps give at least 30 matches. A word
        // broken at a line's end matches neither half and lowers the count.
        const qsizetype count =
            all.count(QRegularExpression(QStringLiteral("\\bdesenquadramento%1\\b").arg(w)));
        QVERIFY2(count >= steps, qPrintable(QStringLiteral("word %1: %2 times").arg(w).arg(count)));
        words += count;
    }
    // With short notes the total must be exact: 30 steps of 40 words give 1200. The one step of
    // 900 words may reach 900 plus one for each page after the first.
    QVERIFY(words <= qsizetype(steps) * noteWords + (noteWords >= 200 ? pages.size() - 1 : 0));

    // Between the words of the settings just an ordinary or a no-break space is accepted, so a
    // line break inside them fails. The copy is there because replace changes the string it is
    // called on.
    QVERIFY2(all.contains(QRegularExpression(QStringLiteral("Configuração da porta\\s+") +
                                             QString(settings)
                                                 .replace(u'/', QStringLiteral("\\/"))
                                                 .replace(u' ', QStringLiteral("[ \\x{a0}]")))),
             qPrintable(all.left(3000)));

    for (qsizetype p = 0; p < pages.size(); ++p) {
        QStringList lines = pages.at(p).split(u'\n', Qt::SkipEmptyParts);
        // Lines of blanks, which the layout mode can produce, would otherwise count as content and
        // hide a page that has nothing but the footer.
        lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
        const bool onlyFooter =
            lines.size() <= 2 && lines.join(u' ').contains(QStringLiteral("relatório gerado em"));
        QVERIFY2(!onlyFooter,
                 qPrintable(QStringLiteral("page %1 holds only the footer").arg(p + 1)));
    }
}

void TestReportWriter::fileSystemRefuses_data() {
    QTest::addColumn<QString>("mountOptions");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("systemText");
    // A file system of 16 KiB, too small for the report the helper writes.
    QTest::newRow("disk full") << "size=16k"
                               << "o disco está cheio; libere espaço ou escolha outra pasta"
                               << "No space left on device";
    QTest::newRow("read-only") << "ro"
                               << "o disco da pasta só permite leitura"
                               << "Read-only file system";
}

// A report folder on a file system that is full or read-only, made for the test in a mount
// namespace of its own: the message says what that means, then the system's words.
void TestReportWriter::fileSystemRefuses() {
    QFETCH(QString, mountOptions);
    QFETCH(QString, reason);
    QFETCH(QString, systemText);
    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        QSKIP("Linux mount namespaces");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString writer = QStandardPaths::findExecutable(QStringLiteral("writereport"),
                                                          {QCoreApplication::applicationDirPath()});
    QVERIFY(!writer.isEmpty());
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("disco"));
    QVERIFY(QDir().mkpath(folder));
    QProcess probe;
    // Tries once whether mounting is allowed at all. With -r the user appears as root inside a new
    // user namespace, and with -m the mounts are private to the process and vanish when it ends,
    // so nothing needs undoing.
    probe.start(unshare, {QStringLiteral("-rm"), QStringLiteral("mount"), QStringLiteral("-t"),
                          QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), folder});
    if (unshare.isEmpty() || !probe.waitForFinished(30000) || probe.exitCode() != 0)
        QSKIP("this system lets no user mount a file system of its own (unshare -rm)");

    QProcess run;
    // The word "sh" after the script becomes $0, so the options are $1, the folder $2 and the
    // helper $3. Passed this way, a path with spaces stays whole. exec puts the helper in the
    // shell's place, so the exit code read below is its own.
    run.start(unshare, {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs -o \"$1\" tmpfs \"$2\" && exec \"$3\" "
                                       "\"$2\" 60"),
                        QStringLiteral("sh"), mountOptions, folder, writer});
    QVERIFY(run.waitForFinished(60000));
    const QString error = QString::fromUtf8(run.readAllStandardOutput());
    // 1 is the exit code expected from the helper when the report is refused; 0 would mean that
    // the report was written after all.
    QCOMPARE(run.exitCode(), 1);
    const QStringList lines = error.split(u'\n');
    // The helper's output has to be the message alone: a line feed at its end would already make a
    // third part.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString::fromUtf8("Não foi possível gravar o relatório em ") + folder +
                              QStringLiteral(": ") + reason + u'.');
    QVERIFY2(lines.at(1).contains(systemText), qPrintable(error));
    // Nothing of the report is left on the real disk under the mount.
    QCOMPARE(entries(folder), QStringList());
}
