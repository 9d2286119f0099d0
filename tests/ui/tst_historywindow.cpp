// "Histórico" as the operator uses it, on a bench's history the test writes beside Config.ini:
// the filter, the pages fetched as the list scrolls, a unit's whole history, a report opened
// from its file or made again from the database, the list exported as relatorios.csv, an
// older relatorios.csv imported once, the statistics drawn and exported, the workshop's server
// chosen, and the window's own connections, opened with it and closed with it.
#include "common/formwindow.h"
#include "core/reporttext.h"
#include "history/csvimport.h"
#include "history/databases.h"
#include "history/pgserver.h"
#include "history/query.h"
#include "history/recorder.h"
#include "history/store.h"
#include "settings/settings.h"
#include "ui/barchart.h"
#include "ui/historymodel.h"
#include "ui/historywindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// Two units a day for 20 days back from 2026-03-20; every third unit fails "Acende" and is
// tested again an hour later, and passes.
const QDateTime kLast(QDate(2026, 3, 20), QTime(18, 0));

// Builds a finished guided test in memory with two steps, of which "Limpa Display" passes in any
// case and "Acende" fails when fails is true. Nothing is stored until write() is given the record.
// An empty htmlPath stands for a test that has no report file.
history::TestRecord record(int number, const QString &serie, const QString &modelo,
                           const QDateTime &started, bool fails, const QString &htmlPath = {}) {
    history::TestRecord r;
    // The number is padded to five digits, so 7 gives "teste-00007". Callers pass a different
    // number for each test they put in one history, so that no two records share an id.
    r.id = QStringLiteral("teste-%1").arg(number, 5, 10, QLatin1Char('0'));
    r.report.header = {serie, modelo, QStringLiteral("Ana"), QStringLiteral("Bancada 1"), {}};
    r.report.equipment = QStringLiteral("Display Torre");
    r.report.scriptName = QStringLiteral("Padrão: Display Torre");
    r.report.port = QStringLiteral("/dev/ttyUSB0");
    r.report.version = QStringLiteral("1.0.0.3");
    r.report.started = started;
    r.report.ended = started.addSecs(30);
    for (const QString &name : {QStringLiteral("Limpa Display"), QStringLiteral("Acende")}) {
        guided::StepRecord step;
        step.name = name;
        step.started = started;
        // The verdict hangs on the step's name, so just the second step can fail. Charts of
        // failing steps therefore show "Acende" alone unless a test renames the step.
        step.verdict = fails && name == QStringLiteral("Acende") ? guided::Verdict::Failed
                                                                 : guided::Verdict::Passed;
        r.report.steps << step;
    }
    // The result is worked out from the step verdicts by the program's own function, so the steps
    // have to be filled in first.
    r.report.result = guided::overallResult(r.report.steps, false);
    r.htmlPath = htmlPath;
    return r;
}

// Returns the tests oldest first. A unit's retest comes an hour after its first test and the next
// unit twelve hours after, so list order is time order, which exportCsv() counts on when it reads
// the list backwards. Six units give 6 + 2 = 8 tests, since units 0 and 3 fail first.
QList<history::TestRecord> bench(int units) {
    QList<history::TestRecord> out;
    int number = 0;
    for (int u = 0; u < units; ++u) {
        const QString serie = QStringLiteral("SN-%1").arg(u, 4, 10, QLatin1Char('0'));
        // Even units are DT-200 and odd ones DT-300, so a model's failures can be counted by hand:
        // with 40 units, the odd multiples of 3 are 3, 9, 15, 21, 27, 33 and 39.
        const QString modelo = u % 2 ? QStringLiteral("DT-300") : QStringLiteral("DT-200");
        // Counts back from kLast in half days. With 40 units, unit 39 starts on 20 March at 06:00,
        // unit 38 on 19 March at 18:00 and unit 0 on 28 February at 18:00. The product is taken in
        // 64 bits.
        const QDateTime started = kLast.addSecs(-qint64(units - u) * 12 * 3600);
        const bool fails = u % 3 == 0;
        out << record(++number, serie, modelo, started, fails);
        if (fails)
            out << record(++number, serie, modelo, started.addSecs(3600), false);
    }
    return out;
}

// Fills a history file through a connection of its own and drops that connection before returning,
// so the window later opens the file by itself. The connection's name lacks the window's prefix,
// so windowConnections() would not count it.
bool write(const QString &path, const QList<history::TestRecord> &records) {
    const QString name = QStringLiteral("preparo");
    bool ok = history::openLocal(name, path).ok;
    {
        // The handle lives in this inner block so that it is destroyed before the connection is
        // closed below. Qt wants no QSqlDatabase copy left when a connection is removed. The false
        // asks for the connection as it is, without opening it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // When opening failed, the insert is skipped and false is kept; the connection is still
        // closed afterwards.
        ok = ok && history::insertTests(db, records).write.ok;
    }
    history::closeConnection(name);
    return ok;
}

// Gives an empty string when the file cannot be opened, so a missing report shows up as a failed
// comparison in the caller.
QString text(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Qt keeps the list of connections for the whole process, so this sees those of any history
// window, including one left by an earlier test. The prefix picks out the window's own connections
// from those the tests open to prepare data.
QStringList windowConnections() {
    QStringList names;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(QStringLiteral("historico-janela-")))
            names << name;
    return names;
}

} // namespace

// Each test builds its own FormWindow, with its own configuration path, and so starts from its own
// history. Where a slot has a partner ending in _data, Qt Test runs it once per row of that
// partner, and init() runs before each row.
class TestHistoryWindow : public QObject {
    Q_OBJECT

    struct Opened {
        // Declared first, so the form and its helpers outlive the members below, which point into
        // it or are derived from it.
        FormWindow w;
        // Borrowed from the form, not owned. It stays null until the menu action has been
        // triggered.
        HistoryWindow *window = nullptr;
        QString dbPath;
    };

    // The main window with `records` in historico.db beside its Config.ini, and the history
    // window opened from the menu.
    static std::unique_ptr<Opened> open(const QList<history::TestRecord> &records) {
        // The form comes first because the history file's place is derived from its Config.ini
        // path. Callers check both the returned pointer, null when the records could not be
        // written, and window.
        auto o = std::make_unique<Opened>();
        o->dbPath = history::localPathBeside(o->w.form->configPath());
        if (!records.isEmpty() && !write(o->dbPath, records))
            return nullptr;
        // Triggered after the records are in the file, as the window lists them on opening:
        // filter() reads "54 testes" before it touches a control.
        o->w.form->Historico1->trigger();
        o->window = o->w.form->historyWindow();
        return o;
    }

private slots:
    // Runs before each test and data row, and fails there if an earlier window left a connection
    // open, so that the leak is not mistaken for the next test's own connection.
    void init() { QVERIFY(windowConnections().isEmpty()); }

    void menuOpensTheWindowOnScreen() {
        FormWindow w;
        TForm1 &f = *w.form;
        const QList<QAction *> actions = f.Teste1->actions();
        // Asks for the action right after the guided test's. Were the history action absent from
        // the menu, indexOf would give -1, which cannot equal the other index plus one.
        QCOMPARE(actions.indexOf(f.Historico1), actions.indexOf(f.TesteGuiado1) + 1);
        QCOMPARE(f.Historico1->text(), QStringLiteral("&Histórico…"));
        // Nothing of the history is opened with the program.
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
        // The form makes the window on first use, so the pointer is null until the action is
        // triggered.
        QVERIFY(!f.historyWindow());
        f.Historico1->trigger();
        HistoryWindow *window = f.historyWindow();
        QVERIFY(window && window->isVisible() && window->isWindow());
        QCOMPARE(window->windowTitle(), QStringLiteral("Histórico"));
        QVERIFY(!window->isModal());
        // One connection for the bench's history; the workshop's, where there is one, comes when
        // it is chosen, as workshopServer() checks.
        QCOMPARE(windowConnections().size(), 1);
        // Whole on the screen, and it fits the smallest screen a bench has.
        QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
        // The hint is the smallest size the layout accepts, so a control added to a row can break
        // this limit even when the window still opens well on a large screen.
        QVERIFY(window->minimumSizeHint().width() <= 1366);
        QVERIFY(window->minimumSizeHint().height() <= 768 - 80);
        // Choosing it again brings the same window to the front.
        f.Historico1->trigger();
        QCOMPARE(f.historyWindow(), window);
        // Every control has a name a screen reader says.
        const QList<QWidget *> controls = {window->cbBanco,       window->edSerie,
                                           window->edModelo,      window->edOperador,
                                           window->edBancada,     window->cbResultado,
                                           window->ckDe,          window->edDe,
                                           window->ckAte,         window->edAte,
                                           window->btFiltrar,     window->btLimpar,
                                           window->tabs,          window->tvTestes,
                                           window->btAbrir,       window->btHistoricoSerie,
                                           window->btExportarCsv, window->btImportar,
                                           window->cbPeriodo,     window->btExportarPng,
                                           window->btExportarPdf, window->btFechar,
                                           window->lbContagem,    window->lbEstado,
                                           window->lbPendentes,   window->chModelos,
                                           window->chPeriodos,    window->chPassos};
        // Asks the accessibility interface, not the widget, so a name that Qt derives by itself,
        // such as a button's text, counts as well as one set by hand. A new control in the window
        // should be added to the list above.
        for (QWidget *control : controls)
            QVERIFY2(
                !QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                qPrintable(control->metaObject()->className()));
        // Its connection goes with it.
        window->close();
        // The form lets go of the window some time after close() returns, so the check is repeated
        // while events are processed.
        QTRY_VERIFY(!f.historyWindow());
        QVERIFY(windowConnections().isEmpty());
    }

    // With no records open() writes no database beforehand, so this also covers the first use on a
    // bench whose history file does not exist yet.
    void emptyHistorySaysHowToFillIt() {
        auto o = open({});
        QVERIFY(o && o->window);
        QCOMPARE(o->window->model()->rowCount(), 0);
        QCOMPARE(o->window->lbContagem->text(), QStringLiteral("Nenhum teste encontrado"));
        QVERIFY(o->window->lbEstado->text().contains(QStringLiteral("Importar relatorios.csv")));
        // Opening and exporting both need a listed test, so their buttons are off while the list
        // is empty.
        QVERIFY(!o->window->btAbrir->isEnabled());
        QVERIFY(!o->window->btExportarCsv->isEnabled());
    }

    void filter_data() {
        QTest::addColumn<QString>("serie");
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<int>("resultado"); // index of the box
        // How many days before kLast's date the list starts; -1 leaves the date box unticked. With
        // 1 the list starts on 19 March and holds units 37, 38 and 39 and the retest of 39, which
        // is 3 + 1.
        QTest::addColumn<int>("fromDaysBack");
        QTest::addColumn<int>("expected");
        // 40 units over 20 days, 14 of them tested twice.
        QTest::newRow("nothing") << QString() << QString() << 0 << -1 << 54;
        QTest::newRow("part of a number")
            << QStringLiteral("sn-003") << QString() << 0 << -1 << 10 + 4;
        QTest::newRow("model") << QString() << QStringLiteral("300") << 0 << -1 << 20 + 7;
        QTest::newRow("failed") << QString() << QString() << 2 << -1 << 14;
        QTest::newRow("the last two days") << QString() << QString() << 0 << 1 << 3 + 1;
        QTest::newRow("none") << QStringLiteral("XYZ") << QString() << 0 << -1 << 0;
    }
    // Sets the boxes, applies them with the button and checks the count, then checks row by row
    // that what is listed matches. The right number of wrong tests would pass the count alone.
    void filter() {
        QFETCH(QString, serie);
        QFETCH(QString, modelo);
        QFETCH(int, resultado);
        QFETCH(int, fromDaysBack);
        QFETCH(int, expected);
        auto o = open(bench(40));
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        // The whole history is listed before a filter is applied: 40 first tests and 14 retests.
        QCOMPARE(h.lbContagem->text(), QStringLiteral("54 testes"));
        h.edSerie->setText(serie);
        h.edModelo->setText(modelo);
        h.cbResultado->setCurrentIndex(resultado);
        if (fromDaysBack >= 0) {
            h.ckDe->setChecked(true);
            h.edDe->setDate(kLast.date().addDays(-fromDaysBack));
        }
        h.btFiltrar->click();
        // total() is what the database counts for the filter and rowCount() what has been fetched
        // so far. They agree here because 54 tests fit in one page; pagesComeAsTheListScrolls()
        // covers the case where they differ.
        QCOMPARE(h.model()->total(), qint64(expected));
        QCOMPARE(h.model()->rowCount(), expected);
        QCOMPARE(h.lbContagem->text(), expected == 0 ? QStringLiteral("Nenhum teste encontrado")
                                                     : QStringLiteral("%1 testes").arg(expected));
        QCOMPARE(h.lbContagem->accessibleDescription(), h.lbContagem->text());
        for (int row = 0; row < h.model()->rowCount(); ++row) {
            const history::TestRow &test = h.model()->test(row);
            // The row "part of a number" types "sn-003" in small letters against serials stored as
            // "SN-00…", so the search has to ignore case. An empty filter text is contained in any
            // serial and passes.
            QVERIFY(test.serie.contains(serie, Qt::CaseInsensitive));
            QVERIFY(test.modelo.contains(modelo));
            if (row > 0)
                QVERIFY(h.model()->test(row - 1).started >= test.started);
        }
        QCOMPARE(h.btAbrir->isEnabled(), expected > 0);
        QCOMPARE(h.btExportarCsv->isEnabled(), expected > 0);
    }

    // Typing is followed once it pauses, without a click.
    void typingFilters() {
        // No filter button is clicked in this test. The reload has to come from the key events, so
        // they are sent one by one instead of with setText().
        auto o = open(bench(40));
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.edSerie->setFocus();
        QTest::keyClicks(h.edSerie, QStringLiteral("SN-0039"));
        QTRY_COMPARE(h.model()->total(), qint64(2)); // the unit and its retest
        QCOMPARE(h.model()->test(0).serie, QStringLiteral("SN-0039"));
        QCOMPARE(h.model()->test(1).serie, QStringLiteral("SN-0039"));
    }

    // 650 tests: a page at first, the next ones as the list is scrolled to its end.
    void pagesComeAsTheListScrolls() {
        // Each test starts a minute before the previous one, so newest first is also P-0, P-1 and
        // so on, and a row's number tells which serial it must hold.
        QList<history::TestRecord> many;
        for (int i = 0; i < 650; ++i)
            many << record(i, QStringLiteral("P-%1").arg(i), QStringLiteral("DT-200"),
                           kLast.addSecs(-60 * i), false);
        auto o = open(many);
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        HistoryModel *model = h.model();
        // The total is known from the start, though just one page of rows has been fetched.
        QCOMPARE(model->total(), qint64(650));
        QCOMPARE(model->rowCount(), HistoryModel::kPageSize);
        QVERIFY(model->canFetchMore({}));
        QScrollBar *bar = h.tvTestes->verticalScrollBar();
        // The bar's end moves once the list has laid the new rows out.
        const auto scrolledToTheEnd = [bar] {
            bar->setValue(bar->maximum());
            return true;
        };
        // Pages of 200: the second and third bring 400 and 600 rows, and the last holds the 50
        // that remain.
        for (int fetched : {400, 600, 650})
            QTRY_VERIFY(scrolledToTheEnd() && model->rowCount() == fetched);
        QVERIFY(!model->canFetchMore({}));
        // Looks for gaps and repeats where pages meet: row 199 must be P-199 and row 200 P-200.
        for (int i = 0; i < 650; ++i)
            QCOMPARE(model->test(i).serie, QStringLiteral("P-%1").arg(i));
    }

    void serialHistory_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("the button") << false;
        QTest::newRow("a double click on the number") << true;
    }
    // Starts from a filter by model and part of a number, goes to one unit's whole history by
    // either way, and then back to searching by part. Unit 30 is even and a multiple of 3, so it
    // is a DT-200 with a failed test and a retest.
    void serialHistory() {
        QFETCH(bool, doubleClick);
        QList<history::TestRecord> records = bench(40);
        // A number that holds the other one: not part of its history.
        records << record(900, QStringLiteral("SN-00030"), QStringLiteral("DT-200"), kLast, false);
        auto o = open(records);
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.edModelo->setText(QStringLiteral("DT-200"));
        h.edSerie->setText(QStringLiteral("SN-003"));
        h.btFiltrar->click();
        // The loop runs to the end, so the row kept is the last match. With the newest first, that
        // is the unit's first, failed test, and the history must bring in its later one too.
        int row = -1;
        for (int i = 0; i < h.model()->rowCount(); ++i)
            if (h.model()->test(i).serie == QStringLiteral("SN-0030"))
                row = i;
        QVERIFY(row >= 0);
        const QModelIndex cell = h.model()->index(row, HistoryModel::SerialNumber);
        h.tvTestes->setCurrentIndex(cell);
        if (doubleClick) {
            // The cell may lie outside the visible part of the list, where a click at its position
            // would miss it. visualRect() gives viewport coordinates, which is why the clicks go
            // to the viewport and not to the table.
            h.tvTestes->scrollTo(cell);
            const QPoint at = h.tvTestes->visualRect(cell).center();
            // A person's double click: the first click, then the second press, which Qt
            // delivers as the double click.
            QTest::mouseClick(h.tvTestes->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(h.tvTestes->viewport(), Qt::LeftButton, {}, at);
        } else {
            h.btHistoricoSerie->click();
        }
        QCOMPARE(h.model()->total(), qint64(2));
        // Attempts are numbered in time order but listed newest first, so the retest, attempt 2,
        // is on top.
        QCOMPARE(h.model()->test(0).attempt, 2);
        QCOMPARE(h.model()->test(0).resultado, QStringLiteral("Aprovado"));
        QCOMPARE(h.model()->test(1).attempt, 1);
        QCOMPARE(h.model()->test(1).resultado, QStringLiteral("Reprovado"));
        QVERIFY(h.appliedFilter().serieExact);
        // The model is cleared because a unit's history is not limited by the earlier filter;
        // "DT-200" left in the box would say otherwise.
        QVERIFY(h.edModelo->text().isEmpty());
        QCOMPARE(h.edSerie->text(), QStringLiteral("SN-0030"));
        QVERIFY(h.lbSerie->isVisible());
        QVERIFY(h.lbSerie->text().contains(QStringLiteral("SN-0030")));
        // A double click on the serial number shows the history and must not open the test's
        // report as well.
        QVERIFY(o->w.dialogs->opened.isEmpty());
        // Typing in the number's box searches by part of it again.
        h.edSerie->setFocus();
        QTest::keyClick(h.edSerie, Qt::Key_Backspace);
        h.btFiltrar->click();
        QVERIFY(!h.appliedFilter().serieExact);
        // SN-0030 to SN-0039 and the retests of four of them; SN-00030 holds no "SN-003".
        QCOMPARE(h.model()->total(), qint64(10 + 4));
    }

    void openReport_data() {
        QTest::addColumn<QString>("file"); // made beside Config.ini when not empty
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("fromTheFile");
        QTest::newRow("its file") << QStringLiteral("SN-1.html") << true << true;
        QTest::newRow("its file gone") << QStringLiteral("SN-1.html") << false << false;
        QTest::newRow("no file written") << QString() << false << false;
        // A path in the database that names anything but a report page is not opened.
        QTest::newRow("a program") << QStringLiteral("programa.sh") << true << false;
    }
    // Covers which page reaches the viewer: the stored file, or one made again from the database.
    // The stored path is used only if the file exists and is a report page; in "a program" the
    // file is there and is still passed over.
    void openReport() {
        QFETCH(QString, file);
        QFETCH(bool, fileThere);
        QFETCH(bool, fromTheFile);
        // Not done with open(), because the record must carry a path in the folder of Config.ini,
        // which is known only after the form is built.
        auto o = std::make_unique<Opened>();
        const QString folder = QFileInfo(o->w.form->configPath()).absolutePath();
        const QString path = file.isEmpty() ? QString() : folder + u'/' + file;
        if (fileThere) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Text no generated report would hold, so the page written here cannot be confused
            // with one made again.
            f.write("<html>o arquivo</html>");
        }
        history::TestRecord test =
            record(1, QStringLiteral("SN-1 <b>"), QStringLiteral("DT-200"), kLast, true, path);
        QVERIFY(write(history::localPathBeside(o->w.form->configPath()), {test}));
        o->w.form->Historico1->trigger();
        HistoryWindow &h = *o->w.form->historyWindow();
        QCOMPARE(h.model()->rowCount(), 1);
        // Return is sent with no row chosen by the test, so the window itself must have made the
        // first row current.
        QTest::keyClick(h.tvTestes, Qt::Key_Return);
        QCOMPARE(o->w.dialogs->opened.size(), 1);
        const QString opened = o->w.dialogs->opened.at(0);
        if (fromTheFile) {
            QCOMPARE(opened, path);
            return;
        }
        // In "no file written" path is empty, so this also says that something was opened. The
        // serial "SN-1 <b>" has markup characters, which the page made again must treat just as
        // reportHtml() does.
        QVERIFY(opened != path);
        QVERIFY(opened.endsWith(QStringLiteral(".html")));
        // The report as the guided test wrote it, from what the database holds.
        QCOMPARE(text(opened), reports::reportHtml(test.report));
        QVERIFY(h.lbEstado->text().contains(QStringLiteral("refeito")));
        QFile::remove(opened);
    }

    void exportCsv() {
        QList<history::TestRecord> records = bench(40);
        // The last unit's first test, which failed: a text a spreadsheet would run.
        records[records.size() - 2].report.header.operador = QStringLiteral("=SOMA(1;2) \"x\"");
        auto o = open(records);
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.cbResultado->setCurrentIndex(2); // Reprovado
        h.btFiltrar->click();
        QCOMPARE(h.model()->total(), qint64(14));
        // Cancelled: nothing written.
        h.btExportarCsv->click();
        // The prompt is recorded even though no path was queued for it. The double answers with
        // the next path in savePaths, and with none there the export is cancelled.
        QCOMPARE(o->w.dialogs->savePrompts.size(), 1);
        QVERIFY(o->w.dialogs->savePrompts.at(0).startsWith(QStringLiteral("Exportar CSV|")));
        const QString path = o->w.dir.filePath(QStringLiteral("exportado.csv"));
        o->w.dialogs->savePaths << path;
        h.btExportarCsv->click();
        // The expected file is made with the same functions that write relatorios.csv, so the two
        // formats cannot drift apart. The last column, the report file, is left empty because
        // these tests have none.
        QByteArray expected = reports::csvHeader();
        for (int i = 0; i < records.size(); ++i) {
            // Reads the list from its end to get the newest first, the order the window shows and
            // exports: i = 0 is the last unit's retest, which passed and is left out, and i = 1
            // its failed first test.
            const history::TestRecord &r = records.at(records.size() - 1 - i);
            if (r.report.result == guided::Result::Reprovado)
                expected += reports::csvLine(r.report, QString());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        QVERIFY(h.lbEstado->text().contains(QStringLiteral("14 testes exportado")));
    }

    // Imports the same file twice. The second time must add nothing, so the tests already there
    // have to be recognised, and a line that cannot be read must be reported without stopping the
    // rest.
    void importCsv() {
        auto o = open(bench(4));
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        // Four units, of which 0 and 3 fail and are tested again, make 6 tests; the three imported
        // below bring them to 9.
        QCOMPARE(h.model()->total(), qint64(6));
        const QString csv = o->w.dir.filePath(QStringLiteral("antigo/relatorios.csv"));
        QVERIFY(QDir().mkpath(QFileInfo(csv).absolutePath()));
        QByteArray content = reports::csvHeader();
        for (int i = 0; i < 3; ++i)
            content +=
                reports::csvLine(record(100 + i, QStringLiteral("VELHO-%1").arg(i),
                                        QStringLiteral("DT-100"), kLast.addDays(-100 + i), i == 1)
                                     .report,
                                 QStringLiteral("VELHO-%1.html").arg(i));
        content += "nada;disso;serve\r\n";
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        // One answer for each click of the import button below; the file dialog's double takes
        // them in order.
        o->w.dialogs->openPaths << csv << csv;
        h.btImportar->click();
        QVERIFY(
            o->w.dialogs->openPrompts.at(0).startsWith(QStringLiteral("Importar relatorios.csv|")));
        QCOMPARE(o->w.dialogs->messages.size(), 1);
        const QString said = o->w.dialogs->messages.at(0).text;
        QVERIFY2(said.contains(QStringLiteral("3 importado(s); 0 já estava(m)")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Linha 5: data e hora inválida")), qPrintable(said));
        QCOMPARE(h.model()->total(), qint64(9));
        h.btImportar->click();
        QVERIFY(o->w.dialogs->messages.at(1).text.contains(
            QStringLiteral("0 importado(s); 3 já estava(m)")));
        QCOMPARE(h.model()->total(), qint64(9));
        // An imported test's report file is looked for beside the file it came from.
        h.edSerie->setText(QStringLiteral("VELHO-1"));
        h.btFiltrar->click();
        QCOMPARE(h.model()->test(0).arquivo,
                 QFileInfo(csv).absolutePath() + QStringLiteral("/VELHO-1.html"));
    }

    void statistics() {
        auto o = open(bench(40));
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.edModelo->setText(QStringLiteral("DT-300"));
        h.btFiltrar->click();
        // Drawn when the page is shown.
        QVERIFY(h.chModelos->chart().bars.isEmpty());
        // The charts are read right after this line with no wait, so they have to be drawn while
        // the page is being switched to.
        h.tabs->setCurrentWidget(h.pgEstatisticas);
        const Chart models = h.chModelos->chart();
        // The charts follow the list's filter, so DT-200 has no bar.
        QCOMPARE(models.bars.size(), 1);
        QCOMPARE(models.bars.at(0).label, QStringLiteral("DT-300"));
        // Units 1, 3 ... 39: those divisible by 3 (3, 9, ... 39: 7) fail first.
        QCOMPARE(models.bars.at(0).value, 13.0 / 20.0);
        QCOMPARE(models.bars.at(0).numbers,
                 QStringLiteral("65,0% (13 de 20 unidades) · 27 testes"));
        const Chart days = h.chPeriodos->chart();
        QCOMPARE(days.title, QStringLiteral("Rendimento na primeira passagem por dia"));
        // Odd units start at 06:00, one on each day from 1 to 20 March, and a retest falls at
        // 07:00 on the same day, so 20 units make 20 bars.
        QCOMPARE(days.bars.size(), 20);
        QCOMPARE(days.bars.last().label, QStringLiteral("20/03/2026"));
        const Chart steps = h.chPassos->chart();
        QCOMPARE(steps.bars.size(), 1);
        QCOMPARE(steps.bars.at(0).label, QStringLiteral("Acende"));
        // Counts failed steps, not units. "Acende" failed in the first tests of units 3, 9, 15,
        // 21, 27, 33 and 39 and passed in their retests.
        QCOMPARE(steps.bars.at(0).numbers, QStringLiteral("7 falhas"));
        QVERIFY(h.chPassos->accessibleDescription().contains(QStringLiteral("Acende: 7 falhas")));

        h.cbPeriodo->setCurrentIndex(1);
        // Qt sends activated for a user's choice and not for setCurrentIndex(), so the test emits
        // it to act as the user.
        emit h.cbPeriodo->activated(1);
        QCOMPARE(h.chPeriodos->chart().title,
                 QStringLiteral("Rendimento na primeira passagem por semana"));
        QVERIFY(h.chPeriodos->chart().bars.at(0).label.startsWith(QStringLiteral("Semana de ")));

        // The filter applied again draws them again.
        h.edModelo->setText(QStringLiteral("nenhum"));
        h.btFiltrar->click();
        QVERIFY(h.chModelos->chart().bars.isEmpty());
        QCOMPARE(h.chModelos->chart().note, QStringLiteral("Nenhum teste guiado com este filtro."));
    }

    // No chart grows past 30 bars: the most tested models, the latest days, the steps that
    // fail most; the line under it says so.
    void chartsLeaveOutWhatTheyCannotShow() {
        // Model i has i + 1 tests, i days before kLast, so the charts must cut opposite ends:
        // models and steps keep 10 to 39, while the days keep 0 to 29.
        QList<history::TestRecord> records;
        for (int i = 0; i < 40; ++i) {
            // Model i is tested i + 1 times, on a day of its own, and its step "Passo i" fails.
            for (int n = 0; n <= i; ++n) {
                history::TestRecord r =
                    record(i * 100 + n, QStringLiteral("U-%1-%2").arg(i).arg(n),
                           QStringLiteral("Modelo-%1").arg(i, 2, 10, QLatin1Char('0')),
                           kLast.addDays(-i), true);
                // The verdict was set under the old name and stays failed, so "Passo i" fails i +
                // 1 times. The ids i * 100 + n do not collide, as n is at most 39.
                r.report.steps[1].name = QStringLiteral("Passo %1").arg(i, 2, 10, QLatin1Char('0'));
                records << r;
            }
        }
        auto o = open(records);
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.tabs->setCurrentWidget(h.pgEstatisticas);
        const Chart models = h.chModelos->chart();
        QCOMPARE(models.bars.size(), 30);
        // The cut falls between model 9, with 10 tests, and model 10, with 11. No two models have
        // the same number of tests, so the choice does not rest on how ties are broken.
        QCOMPARE(models.bars.first().label, QStringLiteral("Modelo-10"));
        QCOMPARE(models.bars.last().label, QStringLiteral("Modelo-39"));
        QCOMPARE(models.note, QStringLiteral("Os 30 modelos com mais testes, de 40."));
        const Chart days = h.chPeriodos->chart();
        QCOMPARE(days.bars.size(), 30);
        QCOMPARE(days.bars.last().label, QStringLiteral("20/03/2026"));
        QCOMPARE(days.note, QStringLiteral("As 30 datas mais recentes, de 40."));
        const Chart steps = h.chPassos->chart();
        QCOMPARE(steps.bars.size(), 30);
        // The step with the most failures comes first: "Passo 39" failed 40 times and "Passo 10",
        // the last one kept, 11 times.
        QCOMPARE(steps.bars.first().label, QStringLiteral("Passo 39"));
        QCOMPARE(steps.bars.last().label, QStringLiteral("Passo 10"));
        QCOMPARE(steps.note,
                 QStringLiteral("Os 30 passos que mais falham; outros falharam menos."));
    }

    void exportCharts_data() {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("PNG") << false;
        QTest::newRow("PDF") << true;
    }
    // Opens the file that was written and looks for the charts in it, since a blank picture or
    // page would also count as a saved file.
    void exportCharts() {
        QFETCH(bool, pdf);
        auto o = open(bench(40));
        QVERIFY(o && o->window);
        HistoryWindow &h = *o->window;
        h.tabs->setCurrentWidget(h.pgEstatisticas);
        const QString path = o->w.dir.filePath(pdf ? QStringLiteral("graficos.pdf")
                                                   : QStringLiteral("graficos.png"));
        o->w.dialogs->savePaths << path;
        (pdf ? h.btExportarPdf : h.btExportarPng)->click();
        QVERIFY(o->w.dialogs->savePrompts.at(0).startsWith(pdf ? QStringLiteral("Exportar PDF|")
                                                               : QStringLiteral("Exportar PNG|")));
        // No message means that the window reported no failure to write.
        QVERIFY(o->w.dialogs->messages.isEmpty());
        if (!pdf) {
            const QImage image(path);
            QVERIFY(!image.isNull());
            // Counts the pixels that have exactly the two bar colours, each match adding 1. The
            // limits below are low floors that show bars were painted, not exact areas, so a small
            // change of size does not break the test.
            int yieldBars = 0;
            int failureBars = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    yieldBars += pixel == qRgb(0x2e, 0x7d, 0x32);
                    failureBars += pixel == qRgb(0xc6, 0x28, 0x28);
                }
            QVERIFY(yieldBars > 1000);
            QVERIFY(failureBars > 100);
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first five bytes of any PDF file, checked before pdftotext is looked for, so this
        // much is tested even where the rest is skipped.
        QVERIFY(file.read(5) == "%PDF-");
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext is missing: run scripts/setup.sh");
        QProcess reader;
        // The last "-" makes pdftotext write to standard output. Finding the words there also
        // shows that the charts' text went into the PDF as text and not as part of a picture.
        reader.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(30000));
        const QString words = QString::fromUtf8(reader.readAllStandardOutput());
        for (const QString &wanted :
             {QStringLiteral("Rendimento na primeira passagem por modelo"),
              QStringLiteral("DT-200"), QStringLiteral("Passos que mais falham"),
              QStringLiteral("Acende"), QStringLiteral("14 falhas"), QStringLiteral("20/03/2026")})
            QVERIFY2(words.contains(wanted), qPrintable(wanted + u'\n' + words));
    }

    void pendingResults() {
        FormWindow w;
        history::Service &service = w.form->history();
        w.form->Historico1->trigger();
        HistoryWindow *h = w.form->historyWindow();
        QVERIFY(h->lbPendentes->text().isEmpty());
        // The signal is emitted by hand on the form's own service, so the label can be tested
        // without a server or stored results.
        emit service.pendingChanged(3);
        QCOMPARE(h->lbPendentes->text(), QStringLiteral("3 resultados aguardando o servidor"));
        QCOMPARE(h->lbPendentes->accessibleDescription(), h->lbPendentes->text());
        // Zero clears the label instead of showing "0 resultados".
        emit service.pendingChanged(0);
        QVERIFY(h->lbPendentes->text().isEmpty());
    }

    // With a workshop's server in Config.ini: "Oficina" lists the server's tests, through a
    // connection of the window's own; the bench's history is one choice away.
    void workshopServer() {
        // Declared before the form, so it is destroyed after it, and a connection the window still
        // holds is closed while the server is running.
        PgServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        WorkshopServer workshop;
        workshop.host = QStringLiteral("127.0.0.1");
        // Read after start(), the call that brings the server up.
        workshop.port = server.port();
        workshop.database = QLatin1String(PgServer::kDatabase);
        workshop.user = QLatin1String(PgServer::kUser);
        workshop.sslMode = QStringLiteral("disable");
        {
            const QString name = QStringLiteral("preparo-oficina");
            QVERIFY(history::openServer(name, workshop, QLatin1String(PgServer::kPassword)).ok);
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QVERIFY(history::insertTests(db, bench(10)).write.ok);
            // Lets go of the handle before the connection is closed, for the same reason as the
            // inner block in write().
            db = QSqlDatabase();
            history::closeConnection(name);
        }
        FormWindow w;
        // Written before the menu is used, so that the window finds a server in Config.ini and
        // offers a second choice in the box.
        writeWorkshopServer(w.form->configPath(), workshop);
        QVERIFY(write(history::localPathBeside(w.form->configPath()), bench(2)));
        w.form->Historico1->trigger();
        HistoryWindow &h = *w.form->historyWindow();
        QCOMPARE(h.cbBanco->count(), 2);
        // The bench has 3 tests (unit 0 twice, unit 1 once) and the server 14 (ten units, with 0,
        // 3, 6 and 9 tested again), so the total tells which history is on show.
        QCOMPARE(h.model()->total(), qint64(3));
        QCOMPARE(windowConnections().size(), 1);
        // The server wants the password no file gives: asked, and kept for this connection.
        w.dialogs->passwords << QLatin1String(PgServer::kPassword);
        h.cbBanco->setCurrentIndex(1);
        emit h.cbBanco->activated(1);
        QCOMPARE(w.dialogs->passwordPrompts.size(), 1);
        QVERIFY(w.dialogs->passwordPrompts.at(0).contains(QLatin1String(PgServer::kUser)));
        QCOMPARE(h.source(), HistoryWindow::Source::Workshop);
        QCOMPARE(h.model()->total(), qint64(14));
        // The bench's connection stays open beside the server's.
        QCOMPARE(windowConnections().size(), 2);
        h.tabs->setCurrentWidget(h.pgEstatisticas);
        QCOMPARE(h.chModelos->chart().bars.size(), 2);
        QVERIFY(h.chPassos->chart().bars.size() == 1);
        h.cbBanco->setCurrentIndex(0);
        emit h.cbBanco->activated(0);
        QCOMPARE(h.model()->total(), qint64(3));
        h.close();
        // Both connections have to go, not just the one in use. h is not touched after close(),
        // because the form lets go of the window.
        QTRY_VERIFY(windowConnections().isEmpty());
    }

    // A server that cannot be reached leaves the bench's history on show, and says why.
    void workshopServerAway() {
        FormWindow w;
        WorkshopServer away;
        // A path as host makes PostgreSQL's client look for a Unix socket in that folder. The test
        // does not create the folder, so connecting fails without any network or name lookup.
        away.host = w.dir.filePath(QStringLiteral("sem-servidor"));
        away.user = QStringLiteral("ninguem");
        writeWorkshopServer(w.form->configPath(), away);
        QVERIFY(write(history::localPathBeside(w.form->configPath()), bench(2)));
        w.form->Historico1->trigger();
        HistoryWindow &h = *w.form->historyWindow();
        h.cbBanco->setCurrentIndex(1);
        emit h.cbBanco->activated(1);
        QCOMPARE(h.source(), HistoryWindow::Source::Bench);
        // The box must go back too, or it would name the workshop above the bench's tests.
        QCOMPARE(h.cbBanco->currentIndex(), 0);
        QCOMPARE(h.model()->total(), qint64(3));
        QCOMPARE(w.dialogs->messages.size(), 1);
        QVERIFY(!h.lbEstado->text().isEmpty());
        // The failed attempt must not leave a half-made connection behind; the one counted is the
        // bench's.
        QCOMPARE(windowConnections().size(), 1);
    }
};

// Makes a main() with a QApplication, which the widgets need, and runs the slots. The .moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
