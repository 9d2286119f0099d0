#pragma once
// The main window. Handlers keep the names of the window's design and stay thin: they read
// controls, call core, serial, settings and platform, and set controls.
#include "core/equipment.h"
#include "core/errors.h"
#include "serial/adapterwatch.h"
#include "serial/comport.h"
#include "serial/linechoice.h"
#include "serial/portsource.h"
#include "serial/trafficfile.h"
#include "ui/sidewindow.h"
#include "ui/vclwidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <memory>

class CableWindow;
class Dialogs;
namespace history {
class Service;
}
class GuidedTest;
class HistoryWindow;
class LongTestWindow;
class PortBox;
class Reconnector;
class TrafficMonitor;

// What the window needs from outside; tests replace any of it.
struct FormEnvironment {
    std::unique_ptr<PortSource> ports; // default: the system's port source
    std::shared_ptr<Dialogs> dialogs;  // default: real modal boxes
    QString configPath;                // default: Config.ini where platform::settingsFolder() says
    AdapterWatch::Roots adapterRoots;  // default: the system's sysfs and /dev
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(FormEnvironment environment = {}, QWidget *parent = nullptr);
    ~TForm1() override;
    // Loads the fonts the window draws with (the start may do this while it waits for other
    // work); building the window does it otherwise.
    static void loadFonts();

    // Controls, in the order of the window's design.
    QPushButton *btInicia;
    QLabel *Label1;
    TComboBox *cbBaud;
    QLabel *Label2;
    QLineEdit *edNbit;
    QLabel *Label3;
    TComboBox *cbParidade;
    QLabel *Label4;
    QLabel *Label6;
    QPushButton *btMsg;
    QPushButton *btFechar;
    TUpDown *UpDown1;
    TRadioGroup *rgControle;
    TRadioGroup *rgTipo;
    QPushButton *btApagaTela;
    QPushButton *btParalela;
    QPushButton *btSerial;
    TRadioGroup *rgModo;
    TComboBox *cbPorta;
    TComPort *Serial;
    QPushButton *btBackLight;
    TRadioGroup *rgVGA;
    TComboBox *edMsg1;
    QMenuBar *MainMenu1;
    QMenu *Arquivo1;
    QAction *Explorar1;
    QAction *GerenciadorDispositivo1;
    QAction *ListaCOM1;
    QAction *ReconectarAutomaticamente1;
    QMenu *Teste1;
    QAction *TesteGuiado1;
    QAction *Historico1;
    QAction *AutotesteCabo1;
    QAction *TesteProlongado1;
    QAction *BancoDados1;
    QAction *PastaExportacao1;
    QMenu *Exibir1;
    QAction *MonitorTrafego1;
    QAction *GravarTrafego1;
    QAction *PastaTrafego1;

    // Window: start, layout by equipment type, key filters, exit.
    void FormCreate();
    void rgTipoClick();
    void cbBaudKeyPress(QChar &key);
    void cbParidadeKeyPress(QChar &key);
    void edNbitKeyPress(QChar &key);
    void btFecharClick();

    // Connection.
    void btIniciaClick();
    void cbBaudClick();
    // The line stopped taking bytes: said once per stall, in a box that holds nothing up.
    void SerialStalled(qint64 waitedMs);

    // Automatic reconnection: a device gone while connected is waited for, with "Reconectar
    // automaticamente" on, and connected to again with the same settings once it is back.
    void SerialDeviceLost();
    bool waitingForDevice() const;

    // Port list.
    void cbPortaDropDown();

    // Settings file.
    void FormActivate();
    void FormDestroy();

    // Test commands.
    void btMsgClick();
    void btSerialClick();
    void btParalelaClick();
    void btApagaTelaClick();
    void btBackLightClick();
    void rgModoClick();
    void rgVGAClick();

    // Sends what a test control sends, under the source name given (the monitor shows it):
    // item is the mode, the colour scheme, or for the backlight 0 "Apaga" and 1 "Acende".
    void sendTestControl(equipment::Control control, int item, const QString &source);

    // Terminal echo.
    void SerialRxChar(int count);

    // Tools menu.
    void Explorar1Click();
    void GerenciadorDispositivo1Click();
    void ListaCOM1Click();

    // Guided test: opens its window beside this one, or brings it to the front.
    void TesteGuiado1Click();
    // "Histórico": the past tests of the bench's history or of the workshop's server, their
    // reports and statistics. Opens the window, or brings it to the front.
    void Historico1Click();
    // Null while closed.
    HistoryWindow *historyWindow() const;
    // Null until first opened.
    GuidedTest *guidedTest() const;
    // Cable self-test: opens its window, or brings it to the front.
    void AutotesteCabo1Click();
    // Null until first opened.
    CableWindow *cableWindow() const;
    // "Teste prolongado": the bit error rate of one or more ports' loopbacks. Opens its window,
    // or brings it to the front.
    void TesteProlongado1Click();
    // Null until first opened.
    LongTestWindow *longTestWindow() const;

    // The record of every finished test: the bench's history, and the workshop's server when
    // one is set. Made when first needed, never at start.
    history::Service &history();
    bool hasHistory() const { return m_history != nullptr; }
    // "Banco de dados da oficina…": the workshop's server, tried and kept in Config.ini.
    void BancoDados1Click();
    // "Pasta de exportação…": each finished test is also written there as one JSON file, for a
    // factory's system that watches the folder. Kept in Config.ini.
    void PastaExportacao1Click();
    // Empty when none is set.
    QString exportFolder() const;
    // The USB serial number of the adapter behind a port; empty when it has none.
    QString adapterSerial(const QString &port) const;

    // Traffic monitor: opens it beside the window, or brings it to the front.
    void MonitorTrafego1Click();
    // Null until first opened.
    TrafficMonitor *monitor() const;
    // "Gravar tráfego em arquivo": every line of the traffic, as the monitor shows it, into a
    // file a day in the folder chosen (asked for when none was), monitor open or not. The
    // choice is kept in Config.ini; a failure to write turns it off until chosen again.
    void GravarTrafego1Click();
    // "Pasta do tráfego…": the folder of those files.
    void PastaTrafego1Click();
    trafficfile::Recorder &trafficRecorder();
    // The traffic file and the time of day of this moment, for a failed step's report; empty
    // while the traffic is not written.
    QString trafficMark();

    // The equipment type: the selected item of rgTipo, -1 for none.
    int equipmentType() const { return rgTipo->itemIndex(); }
    // The row of the selected type; null for none.
    const equipment::Type *equipmentRow() const { return equipment::byNumber(equipmentType()); }
    // The widget of a test control.
    QWidget *testControl(equipment::Control control) const;
    // What the system says about a port of the list (an adapter's product, maker and serial
    // number); empty for a port the list does not have.
    QString portDescription(const QString &port) const;
    // The settings controls' values; the data bits as far as they read as a number.
    LineChoice lineChoice() const;
    // Sets the window's outer width (frame included); the left edge stays.
    void setOuterWidth(int width);
    // The custom baud rate the prompt last stored; 0 until then.
    qint32 customBaudRate() const { return BaudCustomizado; }
    QString configPath() const { return m_configPath; }

    // Runs a handler; an error that escapes it reaches the standard error box.
    void guard(const std::function<void()> &handler);
    // The system asks the program to end (a shutdown, a logout, kill): the window closes as
    // with the close box, but nobody may be there to click a box any more, so a box already
    // open gives way and the error box goes to standard error from now on.
    void endRequestedBySystem();

signals:
    // Another equipment type was chosen (or none): what is offered for it follows.
    void equipmentTypeChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The test controls a connection enables for a type (number), also for none selected.
    static QList<equipment::Control> enabledControls(int type);
    // The standard error box: text with the period rule, the application title as caption.
    void showErrorBox(const QString &message);
    // The report of a device lost: one box at a time, that waits for nobody.
    void showLossBox(const QString &message);
    void createControls();
    void createMenu();
    void bindEvents();
    enum class OpenOutcome { Opened, Failed, AccessDenied, LeftExclusive };
    OpenOutcome AbrePorta(const LineChoice &choice);
    void ListaPortas();
    void ArquivoConfig(bool Gravar);
    void connectedState();
    void disconnectedState();
    // The traffic file as Config.ini has it, at start.
    void readTrafficFileChoice();
    void keepTrafficFileChoice(bool on, const QString &folder);
    // The server asks for a password: asked once per run, kept in memory only.
    void askServerPassword();

    std::shared_ptr<Dialogs> m_dialogs;
    QString m_configPath;
    qint32 BaudCustomizado = 0;
    QString m_openAdvice; // what "Erro de abertura" adds for the last failed open
    bool m_activated = false;
    bool m_endRequestedBySystem = false;
    int m_outerWidth = 0; // 0: the design's client width
    AdapterWatch::Roots m_adapterRoots;
    PortBox *m_portBox = nullptr;
    Reconnector *m_reconnector = nullptr;
    // Each made by its function on first use (form_monitor.cpp, form_guided.cpp,
    // form_cable.cpp).
    TrafficMonitor *newMonitor();
    GuidedTest *newGuidedTest();
    CableWindow *newCableWindow();
    LongTestWindow *newLongTestWindow();
    HistoryWindow *newHistoryWindow();
    SideWindow<TrafficMonitor> m_monitor{[this] { return newMonitor(); }};
    SideWindow<GuidedTest> m_guided{[this] { return newGuidedTest(); }};
    SideWindow<CableWindow> m_cable{[this] { return newCableWindow(); }};
    SideWindow<LongTestWindow> m_longTest{[this] { return newLongTestWindow(); }};
    SideWindow<HistoryWindow> m_historyWindow{[this] { return newHistoryWindow(); }};
    history::Service *m_history = nullptr;
    bool m_passwordAsked = false;
    // Made on first use; goes after the port has closed, with the lines of its closing.
    std::unique_ptr<trafficfile::Recorder> m_trafficRecorder;
};
