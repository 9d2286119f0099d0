// The report's texts: file names that stay in their folder whatever the serial number holds,
// HTML where typed text stays text, CSV lines that stay one line of their own columns.
#include "core/reporttext.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// Takes one sample report, changes a field or the steps and checks what reaches the file name, the
// HTML, the print version and the CSV line. sampleReport() returns a new report at each call, so
// no slot sees the changes of another. The CSV is tested in both directions: csvLine() writes what
// parseCsv() must read back. The fixed time lets the slots compare dates in names and lines letter
// by letter.
const QDateTime kTime(QDate(2026, 12, 16), QTime(13, 41, 43));

// One step passes and one fails, and other slots rely on that: the HTML must say 1 de 2 and the
// CSV line must end with 1 and 2 before the file name. Change the steps here and those texts
// change too.
guided::Report sampleReport() {
    guided::Report report;
    // The header is filled by position, so the values must follow the order of the struct's
    // fields.
    report.header = {QStringLiteral("SN-001"), QStringLiteral("XYZ-200"), QStringLiteral("Maria"),
                     QStringLiteral("B3"), QStringLiteral("Nada")};
    report.scriptName = QStringLiteral("Padrão: Display Torre");
    report.equipment = QStringLiteral("Display Torre");
    report.version = QStringLiteral("1.0.0.3");
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.settings = QStringLiteral("9600 8N1");
    report.started = kTime;
    report.ended = kTime.addSecs(95);
    report.result = guided::Result::Reprovado;
    guided::StepRecord clear;
    clear.name = QStringLiteral("Limpa Display");
    clear.verdict = guided::Verdict::Passed;
    clear.started = kTime;
    clear.durationMs = 1500;
    // An unprintable byte followed by a letter: the HTML must show it as 1B 41 (ESC A).
    clear.sent = QByteArray::fromHex("1B41");
    guided::StepRecord version;
    version.name = QStringLiteral("Versão");
    version.verdict = guided::Verdict::Failed;
    // The quotes in the reason are there on purpose, as they have to appear as &quot; in the page.
    version.reason = QStringLiteral("Tempo esgotado (2000 ms) esperando \"OK\"");
    version.sent = "V?\r";
    version.received = "ERR\r\n";
    version.details = {QStringLiteral("Teclas não vistas: F1")};
    report.steps = {clear, version};
    return report;
}

// Matches the device names Windows keeps for itself, in upper or lower case and as the whole stem.
// COM and LPT take a single digit, so COM10 is an ordinary name.
bool isReserved(const QString &stem) {
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(stem).hasMatch();
}
} // namespace

class TestReportText : public QObject {
    Q_OBJECT
private slots:
    void safeFileStem_data();
    void safeFileStem();
    void reportFileBase();
    void htmlEscapesTypedText_data();
    void htmlEscapesTypedText();
    void htmlContent();
    void printHtml();
    void passedStepsSayWhatWasNotTested_data();
    void passedStepsSayWhatWasNotTested();
    void csvField_data();
    void csvField();
    void csvRoundTrip();
    void parseCsvTolerant();
};

void TestReportText::safeFileStem_data() {
    QTest::addColumn<QString>("serie");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "SN-001_a"
                           << "SN-001_a";
    // A run of characters that may not stay becomes one underscore, and those at the start are
    // dropped: ../../ vanishes and the slash before passwd turns into _.
    QTest::newRow("path up, Unix") << "../../etc/passwd"
                                   << "etc_passwd";
    QTest::newRow("path up, Windows") << "..\\..\\Windows\\win.ini"
                                      << "Windows_win_ini";
    QTest::newRow("absolute path") << "/tmp/x"
                                   << "tmp_x";
    QTest::newRow("drive") << "C:\\x"
                           << "C_x";
    // When nothing usable is left, a fixed stem takes its place, so the file name does not begin
    // with the date's separator.
    QTest::newRow("only dots") << "..."
                               << "sem-serie";
    QTest::newRow("dot") << "."
                         << "sem-serie";
    QTest::newRow("empty") << ""
                           << "sem-serie";
    QTest::newRow("spaces only") << "   "
                                 << "sem-serie";
    QTest::newRow("CON") << "CON"
                         << "_CON";
    QTest::newRow("con lower case") << "con"
                                    << "_con";
    // With the dot replaced the stem is NUL_txt, no longer a device name, so it needs no
    // underscore in front.
    QTest::newRow("NUL with extension") << "NUL.txt"
                                        << "NUL_txt";
    // The device name shows up only once the spaces are gone, so the check has to come after the
    // cleaning. The same holds for the trailing dot in the next row.
    QTest::newRow("PRN with spaces") << " PRN "
                                     << "_PRN";
    QTest::newRow("AUX trailing dot") << "AUX."
                                      << "_AUX";
    QTest::newRow("COM1") << "COM1"
                          << "_COM1";
    QTest::newRow("lpt9") << "lpt9"
                          << "_lpt9";
    QTest::newRow("COM10 is no device") << "COM10"
                                        << "COM10";
    QTest::newRow("trailing dots and spaces") << "abc. . "
                                              << "abc";
    QTest::newRow("quotes") << "\"quoted\" 'x'"
                            << "quoted_x";
    QTest::newRow("semicolon") << "a;b"
                               << "a_b";
    QTest::newRow("line breaks") << "a\r\nb\n"
                                 << "a_b";
    QTest::newRow("markup") << "<script>alert(1)</script>"
                            << "script_alert_1_script";
    QTest::newRow("wildcards and pipes") << "a*b?c|d:e"
                                         << "a_b_c_d_e";
    // The character is put in with QChar(0), as a zero inside a plain C string would end the text
    // there.
    QTest::newRow("NUL character") << QStringLiteral("a") + QChar(0) + "b"
                                   << "a_b";
    // A leading hyphen is dropped, since a command line could take such a name for an option.
    QTest::newRow("option-like") << "-rf"
                                 << "rf";
    // Letters with accents keep their base letter and do not become underscores.
    QTest::newRow("accents dropped") << QString::fromUtf8("Série Ñ-01") << "Serie_N-01";
    QTest::newRow("no Latin letters") << QString::fromUtf8("日本") << "sem-serie";
    QTest::newRow("very long") << QString(500, u'A') << QString(reports::kMaxStemLength, u'A');
    // The slash becomes an underscore at the very place of the cut, and a separator at the end is
    // dropped, so one character fewer than the limit remains. The 59 is written out and goes with
    // a limit of 60: change kMaxStemLength and this row must change too.
    QTest::newRow("long, cut at a separator")
        << QString(reports::kMaxStemLength - 1, u'B') + "/C" << QString(59, u'B');
}

void TestReportText::safeFileStem() {
    QFETCH(QString, serie);
    QFETCH(QString, expected);
    const QString stem = reports::safeFileStem(serie);
    QCOMPARE(stem, expected);
    // The first character may be an underscore but not a hyphen, and no dot is allowed anywhere.
    // The rows are held to this as well as to their expected text.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
    QVERIFY(safe.match(stem).hasMatch());
    QVERIFY(stem.size() <= reports::kMaxStemLength + 1);
    QVERIFY(!isReserved(stem));
}

void TestReportText::reportFileBase() {
    // The time is written without colons, which Windows does not allow in file names.
    QCOMPARE(reports::reportFileBase(QStringLiteral("AB/12"), kTime),
             QStringLiteral("AB_12_2026-12-16_134143"));
    QCOMPARE(reports::reportFileBase(QStringLiteral(".."), kTime),
             QStringLiteral("sem-serie_2026-12-16_134143"));
}

void TestReportText::htmlEscapesTypedText_data() {
    QTest::addColumn<QString>("field");
    // These names are also the keys of the table in the slot. A name missing there stops the test
    // at the check of target; only step detail is handled apart.
    for (const char *field : {"serie", "modelo", "operador", "bancada", "observacoes", "script",
                              "equipment", "port", "settings", "adapter", "interruption",
                              "step name", "step note", "step reason", "step detail", "version"})
        QTest::newRow(field) << QString::fromLatin1(field);
}

void TestReportText::htmlEscapesTypedText() {
    QFETCH(QString, field);
    // The text tries to close the cell, the row and the table and to open a heading. The &amp; at
    // its end shows whether text that looks escaped already is escaped once more, as it should be
    // to appear as typed.
    const QString hostile =
        QStringLiteral("<script>alert(\"x\")</script></td></tr></table><h1 id=x>&amp;");
    guided::Report report = sampleReport();
    QString *target = nullptr;
    // This reference and the pointers below point into report itself. The list of steps must not
    // grow before the text is written through them, or they would be left dangling.
    guided::StepRecord &step = report.steps.first();
    const QHash<QString, QString *> fields = {
        {"serie", &report.header.serie},
        {"modelo", &report.header.modelo},
        {"operador", &report.header.operador},
        {"bancada", &report.header.bancada},
        {"observacoes", &report.header.observacoes},
        {"script", &report.scriptName},
        {"equipment", &report.equipment},
        {"port", &report.port},
        {"settings", &report.settings},
        {"adapter", &report.adapter},
        {"interruption", &report.interruption},
        {"step name", &step.name},
        {"step note", &step.note},
        {"step reason", &step.reason},
        {"version", &report.version},
    };
    // The details are a list of texts, not a single QString, so they do not fit the table of
    // pointers.
    if (field == QStringLiteral("step detail")) {
        step.details << hostile;
    } else {
        target = fields.value(field);
        // value() gives a null pointer for an unknown key, which must not be written through.
        QVERIFY(target);
        *target = hostile;
    }
    const QString html = reports::reportHtml(report);
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // Looks for the heading with its attribute, so a plain <h1> in the page would not trip it.
    QVERIFY(!html.contains(QStringLiteral("<h1 id")));
    // The whole text must be there in escaped form: leaving it out of the page would pass the two
    // checks above but lose what was typed.
    QVERIFY(
        html.contains(QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&lt;/"
                                     "td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;h1 id=x&gt;&amp;amp;")));
    // The page's own structure is untouched: as many rows open as close.
    QCOMPARE(html.count(QStringLiteral("<tr>")), html.count(QStringLiteral("</tr>")));
    // Counted without the closing bracket, so that tables with attributes are included.
    QCOMPARE(html.count(QStringLiteral("<table")), html.count(QStringLiteral("</table>")));
}

void TestReportText::htmlContent() {
    guided::Report report = sampleReport();
    // A line break typed in the notes must show as one in the page, where a bare newline would be
    // just a space.
    report.header.observacoes = QStringLiteral("linha 1\nlinha 2");
    const QString html = reports::reportHtml(report);
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(html.contains(QStringLiteral("Resultado: Reprovado")));
    QVERIFY(html.contains(QStringLiteral("linha 1<br>linha 2")));
    // Sent and received bytes appear as hex with a readable form beside it: V, ? and a carriage
    // return give 56 3F 0D (V? CR). The reason is looked up with its quotes escaped.
    for (const QString &text :
         {QStringLiteral("SN-001"), QStringLiteral("XYZ-200"), QStringLiteral("Maria"),
          QStringLiteral("B3"), QStringLiteral("1.0.0.3"), QStringLiteral("/dev/ttyUSB0"),
          QStringLiteral("9600 8N1"), QStringLiteral("Limpa Display"), QStringLiteral("Versão"),
          QStringLiteral("Passou"), QStringLiteral("Falhou"), QStringLiteral("1B 41 (ESC A)"),
          QStringLiteral("56 3F 0D (V? CR)"), QStringLiteral("45 52 52 0D 0A (ERR CR LF)"),
          QStringLiteral("Tempo esgotado (2000 ms) esperando &quot;OK&quot;"),
          QStringLiteral("Teclas não vistas: F1"), QStringLiteral("16/12/2026 13:41:43"),
          QStringLiteral("1 de 2")})
        QVERIFY2(html.contains(text), qPrintable(text));
    // Nothing is fetched from elsewhere: the file prints as it is.
    QVERIFY(!html.contains(QStringLiteral("src=")));
    QVERIFY(!html.contains(QStringLiteral("href=")));
}

// What goes to paper: the footer in the page's margin instead of the text, a run without spaces
// too long to be a word with places to break, the settings broken only after a comma; the
// HTML file keeps the text as typed.
void TestReportText::printHtml() {
    guided::Report report = sampleReport();
    // 100 letters without a space, far more than the 30 allowed in one piece further down, so it
    // has to be broken.
    const QString run = QString(100, u'A');
    report.steps[0].note = QStringLiteral("antes ") + run + QStringLiteral(" depois");
    report.settings = QStringLiteral("115200 baud, 8N1, sem controle de fluxo");
    const QString file = reports::reportHtml(report);
    const QString print = reports::reportPrintHtml(report);
    const QString footer = reports::reportFooterText(report);
    QVERIFY(footer.startsWith(QStringLiteral("TesteSerial ") + report.version));
    // The footer is compared in escaped form, the way it has to stand in a page.
    QVERIFY(file.contains(footer.toHtmlEscaped()));
    QVERIFY(!print.contains(footer.toHtmlEscaped()));
    QVERIFY(!print.contains(QStringLiteral("rodape\">")));
    QVERIFY(print.contains(QStringLiteral("<thead>")));

    // The same report gives both pages: the run must be whole in the file and must not be whole in
    // print.
    QVERIFY(file.contains(run));
    QVERIFY(!print.contains(run));
    // U+200B is a space of no width: it shows nothing but lets a line break there. The pattern
    // asks for at least one of them within the run.
    const QRegularExpression pieces(QStringLiteral("antes (A+(?:\\x{200B}A+)+) depois"));
    const QRegularExpressionMatch match = pieces.match(print);
    QVERIFY2(match.hasMatch(), qPrintable(print));
    const QStringList parts = match.captured(1).split(QChar(0x200B));
    // Joined again, the pieces must give the run itself, so no letter is lost or doubled by the
    // breaking.
    QCOMPARE(parts.join(QString()), run);
    // At 30 letters a piece at most, the run of 100 falls into four pieces or more.
    for (const QString &part : parts)
        QVERIFY(part.size() <= 30);
    // A word of ordinary length stays whole.
    QVERIFY(print.contains(QStringLiteral("depois")));

    QVERIFY(file.contains(report.settings));
    // Spaces inside an item become non-breaking and the one after a comma stays plain, so a line
    // can end after 8N1, but not between sem and controle.
    QVERIFY(print.contains(
        QStringLiteral("115200&nbsp;baud, 8N1, sem&nbsp;controle&nbsp;de&nbsp;fluxo")));
}

void TestReportText::passedStepsSayWhatWasNotTested_data() {
    QTest::addColumn<QList<int>>("verdicts"); // guided::Verdict of each step
    QTest::addColumn<QString>("expected");
    using V = guided::Verdict;
    QTest::newRow("all passed") << QList<int>{int(V::Passed), int(V::Passed)} << "2 de 2";
    // A failed step was tested, so it lowers the first number and adds nothing in brackets.
    QTest::newRow("one failed") << QList<int>{int(V::Passed), int(V::Failed)} << "1 de 2";
    // Eight passed and four skipped: the total stays 12, and the four are named as not tested.
    QTest::newRow("4 not tested") << QList<int>{int(V::Passed),  int(V::Passed),  int(V::Passed),
                                                int(V::Passed),  int(V::Passed),  int(V::Passed),
                                                int(V::Passed),  int(V::Passed),  int(V::Skipped),
                                                int(V::Skipped), int(V::Skipped), int(V::Skipped)}
                                  << "8 de 12 (4 não testados)";
    // A step still pending counts as not tested, like a skipped one, and a single one takes the
    // singular form.
    QTest::newRow("one never reached")
        << QList<int>{int(V::Passed), int(V::Failed), int(V::Pending)} << "1 de 3 (1 não testado)";
    // A report without steps gives plain zeros and no brackets.
    QTest::newRow("none") << QList<int>{} << "0 de 0";
}

// A count short of the whole beside "Aprovado" says why: the steps not tested are counted apart,
// in the report's header as in the cable self-test's window.
void TestReportText::passedStepsSayWhatWasNotTested() {
    QFETCH(QList<int>, verdicts);
    QFETCH(QString, expected);
    guided::Report report = sampleReport();
    // The sample's own two steps would be counted along with those of the row.
    report.steps.clear();
    for (const int verdict : verdicts) {
        guided::StepRecord step;
        step.name = QStringLiteral("Passo");
        step.verdict = guided::Verdict(verdict);
        report.steps << step;
    }
    QCOMPARE(reports::passedStepsText(report.steps), expected);
    // The page must carry the same text in its own row, so the header and the function cannot
    // drift apart.
    QVERIFY(reports::reportHtml(report).contains(
        QStringLiteral("<th>Passos aprovados</th><td>%1</td>").arg(expected)));
}

void TestReportText::csvField_data() {
    QTest::addColumn<QString>("serie");
    QTest::addColumn<QString>("written"); // the second field of the line

    QTest::newRow("plain") << "SN-1"
                           << "SN-1";
    // The semicolon separates the columns, so a field that holds one is put in quotes.
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\"";
    // Inside a quoted field each quote is doubled, and a pair of quotes goes around the whole.
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    // Each break character becomes one space, so \r\n leaves two and a lone \n leaves one.
    QTest::newRow("line breaks") << "x\r\ny\nz"
                                 << "x  y z";
    QTest::newRow("tab") << "x\ty"
                         << "x y";
    // A spreadsheet would calculate a field that begins with such a sign. The apostrophe in front
    // makes it text.
    QTest::newRow("formula =") << "=1+1"
                               << "'=1+1";
    QTest::newRow("formula +") << "+1"
                               << "'+1";
    QTest::newRow("formula -") << "-1"
                               << "'-1";
    QTest::newRow("formula @") << "@SUM(A1)"
                               << "'@SUM(A1)";
    // The apostrophe is put in first and the quoting comes after, so it ends up inside the outer
    // quotes.
    QTest::newRow("formula with semicolon") << "=HYPERLINK(\"x\";\"y\")"
                                            << "\"'=HYPERLINK(\"\"x\"\";\"\"y\"\")\"";
    // A typed apostrophe gets a second one, so that the reader can take one away and still give
    // back what was typed.
    QTest::newRow("leading apostrophe") << "'x"
                                        << "''x";
    // The tab turns into a space first. The field then begins with a space, not with =, and gets
    // no apostrophe.
    QTest::newRow("formula after a tab") << "\t=1"
                                         << " =1";
    QTest::newRow("accents") << QString::fromUtf8("Série") << QString::fromUtf8("Série");
}

void TestReportText::csvField() {
    QFETCH(QString, serie);
    QFETCH(QString, written);
    guided::Report report = sampleReport();
    report.header.serie = serie;
    const QByteArray line = reports::csvLine(report, QStringLiteral("SN_x.html"));
    QVERIFY(line.endsWith("\r\n"));
    // One line feed and one carriage return in all: the pair at the end, with none left over from
    // a field.
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(line.count('\r'), 1);
    QVERIFY(line.startsWith("2026-12-16 13:41:43;" + written.toUtf8() + ";XYZ-200;"));
    // One step passed of the two in the sample, with the file name as the last column.
    QVERIFY(line.endsWith(";Reprovado;1;2;SN_x.html\r\n"));
}

void TestReportText::csvRoundTrip() {
    guided::Report report = sampleReport();
    // Formula signs, apostrophes, separators, quotes and accents: texts that csvLine() has to
    // alter or quote, and that parseCsv() must restore.
    const QStringList hostile = {
        QStringLiteral("=1+1;\"x\""),  QStringLiteral("'abc"), QStringLiteral("@a"),
        QStringLiteral("a;b;c"),       QStringLiteral("\"\""), QStringLiteral("-"),
        QString::fromUtf8("Operação"),
    };
    QByteArray file = reports::csvHeader();
    // The UTF-8 byte order mark opens the file. It comes with the header alone, so the lines added
    // later must not carry one.
    QCOMPARE(file.left(3), QByteArray("\xEF\xBB\xBF"));
    QVERIFY(file.endsWith("\r\n"));
    for (const QString &text : hostile) {
        report.header.serie = text;
        report.header.operador = text;
        // Puts a line break in every row, so the line numbers below hold only if no break gets
        // into the file.
        report.header.bancada = text + QStringLiteral("\r\nquebra");
        file += reports::csvLine(report, QStringLiteral("f.html"));
    }
    const QList<reports::CsvRow> rows = reports::parseCsv(file);
    QCOMPARE(rows.size(), hostile.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const reports::CsvRow &row = rows.at(i);
        QCOMPARE(row.line, int(i) + 2);
        QCOMPARE(row.fields.size(), int(reports::CsvColumnCount));
        QCOMPARE(row.field(reports::ColDateTime), QStringLiteral("2026-12-16 13:41:43"));
        // The added apostrophe is gone again: 'abc is written as ''abc and read as 'abc.
        QCOMPARE(row.field(reports::ColSerialNumber), hostile.at(i));
        QCOMPARE(row.field(reports::ColOperator), hostile.at(i));
        // Breaks are the one thing not restored: the two spaces written for \r\n stay.
        QCOMPARE(row.field(reports::ColBench), hostile.at(i) + QStringLiteral("  quebra"));
        QCOMPARE(row.field(reports::ColModel), QStringLiteral("XYZ-200"));
        QCOMPARE(row.field(reports::ColEquipment), QStringLiteral("Display Torre"));
        QCOMPARE(row.field(reports::ColScript), QStringLiteral("Padrão: Display Torre"));
        QCOMPARE(row.field(reports::ColPort), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(row.field(reports::ColResult), QStringLiteral("Reprovado"));
        QCOMPARE(row.field(reports::ColPassedSteps), QStringLiteral("1"));
        QCOMPARE(row.field(reports::ColSteps), QStringLiteral("2"));
        QCOMPARE(row.field(reports::ColFile), QStringLiteral("f.html"));
    }
}

void TestReportText::parseCsvTolerant() {
    // No BOM, LF only, a quoted field with a line break, a short row, a blank line.
    const QByteArray content = "Data/hora;x\n"
                               "2026-01-01 10:00:00;\"A\nB\";m\n"
                               "\n"
                               "2026-01-02 10:00:00;\"C;\"\"D\"\"\"\r\n"
                               "2026-01-03 10:00:00";
    const QList<reports::CsvRow> rows = reports::parseCsv(content);
    QCOMPARE(rows.size(), 3);
    // The parser has to accept a break inside quotes, although csvLine() writes none.
    QCOMPARE(rows.at(0).field(reports::ColSerialNumber), QStringLiteral("A\nB"));
    QCOMPARE(rows.at(0).field(reports::ColModel), QStringLiteral("m"));
    QCOMPARE(rows.at(0).line, 2);
    QCOMPARE(rows.at(1).field(reports::ColSerialNumber), QStringLiteral("C;\"D\""));
    QCOMPARE(rows.at(1).line, 5);
    // The last row counts even though no line end follows it.
    QCOMPARE(rows.at(2).field(reports::ColDateTime), QStringLiteral("2026-01-03 10:00:00"));
    // A row may have fewer columns than expected: asking for a missing one gives an empty text,
    // not an access past the end of the list.
    QCOMPARE(rows.at(2).field(reports::ColFile), QString());
    QCOMPARE(reports::parseCsv(QByteArray()).size(), 0);
    // The header, mark included, is not a row, so a file with nothing else in it has none.
    QCOMPARE(reports::parseCsv(reports::csvHeader()).size(), 0);
}

// The texts need no window, so the test runs with a QCoreApplication. The moc include must stay
// after the class it was made from.
QTEST_GUILESS_MAIN(TestReportText)
#include "tst_reporttext.moc"
