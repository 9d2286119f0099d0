// The window's design: every control with its place, size, font, text, items, tab order and
// start state, and the binding of the handlers by name.
#include "ui/uSerial.h"

#include "core/failuretexts.h"
#include "platform/platform.h"
#include "serial/portsource.h"
#include "settings/settingvalues.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/pictures.h"
#include "ui/portbox.h"
#include "ui/reconnector.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>

#include <limits>

namespace {
const QString kCaption =
    QStringLiteral("Teste de Terminais e Displays RS-232: Desconectado - Versão 1.0.0.3");
constexpr int kClientWidth = 653;
constexpr int kClientHeight = 360;

QFont designFont(int points, bool bold) {
    QFont font(QStringLiteral("Sans Serif"), points);
    font.setFamilies(sansSerifFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    // Captions were laid out for a narrower font; a slightly condensed face keeps them whole.
    font.setStretch(QFont::SemiCondensed);
    return font;
}

template <typename W>
W *place(W *widget, int left, int top, int width, int height, int points, bool bold) {
    widget->setGeometry(left, top, width, height);
    // Most controls have the window's font already; setting it again would still make a combo
    // box build its list's popup.
    if (const QFont font = designFont(points, bold); widget->font() != font)
        widget->setFont(font);
    return widget;
}

QPushButton *button(QWidget *parent, const QString &caption, int left, int top, int width,
                    int height, int points) {
    auto *b = place(new QPushButton(caption, parent), left, top, width, height, points, true);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const QString &text, int left, int top, int width) {
    auto *l = place(new QLabel(text, parent), left, top, width, 13, 8, true);
    l->setTextFormat(Qt::PlainText);
    // Labels size themselves to their text: the platform's font is wider than the design's.
    l->adjustSize();
    l->move(left, top);
    return l;
}

template <typename Value> QStringList texts(const settingvalues::Items<Value> &items) {
    QStringList list;
    for (const auto &item : items)
        list << item.first;
    return list;
}

TComboBox *combo(QWidget *parent, QLabel *caption, const QStringList &items, int left, int top,
                 int width) {
    auto *box = place(new TComboBox(parent), left, top, width, 21, 8, false);
    box->addItems(items);
    box->setItemIndex(-1);
    box->setAccessibleName(caption->text());
    caption->setBuddy(box);
    return box;
}

// Each item carries its value, which the connection reads.
template <typename Value>
TComboBox *combo(QWidget *parent, QLabel *caption, const settingvalues::Items<Value> &items,
                 int left, int top, int width) {
    auto *box = combo(parent, caption, texts(items), left, top, width);
    for (int i = 0; i < items.size(); ++i)
        box->setItemData(i, QVariant::fromValue(items.at(i).second));
    return box;
}

TRadioGroup *group(QWidget *parent, const QString &caption, const QStringList &items, int left,
                   int top, int width, int height) {
    auto *g = place(new TRadioGroup(caption, items, parent), left, top, width, height, 8, true);
    g->setAccessibleName(caption);
    return g;
}
} // namespace

void TForm1::loadFonts() {
    useInstalledApplicationFont();
    // QLineEdit lays its text out once in the application's font before it takes its own.
    for (const QFont &font :
         {designFont(8, false), designFont(8, true), designFont(10, true), QApplication::font()})
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Conectar"));
}

TForm1::TForm1(FormEnvironment environment, QWidget *parent)
    : QMainWindow(parent), m_dialogs(std::move(environment.dialogs)),
      m_configPath(environment.configPath), m_adapterRoots(std::move(environment.adapterRoots)) {
    if (!environment.ports)
        environment.ports = systemPortSource();
    if (!m_dialogs)
        m_dialogs = std::make_shared<Dialogs>();
    if (m_configPath.isEmpty())
        m_configPath = QString::fromStdString(platform::settingsFolder(
                           QApplication::applicationDirPath().toStdString())) +
                       QStringLiteral("/Config.ini");

    setWindowTitle(kCaption);
    setFont(designFont(8, false));
    // Fixed single border: system menu, minimise and close; no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    createControls();
    m_portBox = new PortBox(*cbPorta, std::move(environment.ports), this);
    m_reconnector = new Reconnector(*Serial, m_adapterRoots, this);
    createMenu();
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    bindEvents();
    guard([this] { FormCreate(); });
}

TForm1::~TForm1() {
    guard([this] { FormDestroy(); });
    // The port closes only after the settings are written.
    Serial->close();
}

void TForm1::createControls() {
    auto *client = new QWidget(this);
    setCentralWidget(client);
    client->setFixedSize(kClientWidth, kClientHeight);

    btInicia = button(client, QStringLiteral("Conectar"), 16, 120, 113, 33, 10);
    Label1 = label(client, QStringLiteral("Porta COM"), 232, 9, 62);
    Label2 = label(client, QStringLiteral("Baud Rate"), 232, 46, 61);
    cbBaud = combo(client, Label2, settingvalues::baudItems(), 232, 59, 96);
    Label3 = label(client, QStringLiteral("Nº de Bits"), 232, 116, 58);
    edNbit = place(new QLineEdit(client), 232, 132, 32, 21, 8, false);
    // The settings file may hold any text here; none of it is cut on the way in or out.
    edNbit->setMaxLength(std::numeric_limits<int>::max());
    edNbit->setAccessibleName(Label3->text());
    Label3->setBuddy(edNbit);
    Label4 = label(client, QStringLiteral("Paridade"), 232, 82, 51);
    cbParidade = combo(client, Label4, settingvalues::parityItems(), 232, 95, 88);
    Label6 = label(client, QStringLiteral("Mensagem"), 16, 211, 61);
    btMsg = button(client, QStringLiteral("Envia Mensagem"), 16, 255, 130, 25, 8);
    btFechar = button(client, QStringLiteral("Sair"), 16, 152, 113, 33, 10);
    UpDown1 = new TUpDown(edNbit, 7, 8, 8, client);
    UpDown1->setGeometry(264, 132, 14, 21);
    UpDown1->setAccessibleName(Label3->text());
    rgControle = group(client, QStringLiteral("Controle de Fluxo"),
                       texts(settingvalues::flowItems()), 232, 161, 169, 94);
    QStringList typeNames;
    for (const equipment::Type &type : equipment::types())
        typeNames << type.name;
    rgTipo = group(client, QStringLiteral("Tipo de Equipamento"), typeNames, 16, 8, 161, 105);
    btApagaTela = button(client, QStringLiteral("Limpa Display"), 16, 285, 130, 25, 8);
    btParalela = button(client, QStringLiteral("Imprime na Paralela"), 232, 309, 130, 25, 8);
    btSerial = button(client, QStringLiteral("Imprime na Serial"), 232, 277, 130, 25, 8);
    rgModo = group(client, QStringLiteral("Multilinhas"),
                   {QStringLiteral("Modo 0"), QStringLiteral("Modo 1"), QStringLiteral("Modo 2"),
                    QStringLiteral("Modo 3")},
                   432, 16, 97, 97);
    // Wide enough for Linux device paths, its right edge on the middle column's (401).
    cbPorta = combo(client, Label1, {}, 232, 25, 169);
    Serial = new TComPort(this);
    btBackLight = button(client, QStringLiteral("Apaga"), 16, 317, 130, 25, 8);
    rgVGA = group(client, QStringLiteral("Fonte/Fundo"),
                  {QStringLiteral("Reset Conf."), QStringLiteral("Fundo Preto - Fonte Branco"),
                   QStringLiteral("Fundo Branco - Fonte Azul"),
                   QStringLiteral("Fundo Verde - Fonte Preto")},
                  432, 16, 209, 118);
    edMsg1 = combo(client, Label6,
                   {QStringLiteral("Teste de Escrita CrLf"), QStringLiteral("Teste de Escrita")},
                   16, 224, 161);

    // Start state of the design: type 0 selected before any handler is bound.
    rgTipo->setItemIndex(0);
    rgControle->setItemIndex(0);
    for (auto *b : {btMsg, btApagaTela, btBackLight, btSerial, btParalela})
        b->setEnabled(false);
    rgModo->hide();
    rgVGA->hide();

    // Tab order 0 to 16.
    QList<QWidget *> order = {btInicia, btFechar, cbPorta, edNbit, cbBaud, cbParidade};
    auto addGroup = [&order](TRadioGroup *g) {
        for (int i = 0; i < g->count(); ++i)
            order << g->itemWidget(i);
    };
    addGroup(rgControle);
    addGroup(rgTipo);
    order << btApagaTela << btMsg << btSerial << btParalela;
    addGroup(rgModo);
    order << btBackLight;
    addGroup(rgVGA);
    order << edMsg1;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void TForm1::createMenu() {
    // The menu stays in the window, whose fixed height counts it, also where the desktop has a
    // global menu bar; Qt then also skips asking the session bus whether there is one.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    MainMenu1 = menuBar();
    Arquivo1 = MainMenu1->addMenu(QStringLiteral("&Arquivo"));
    // The pictures are read when the menu first shows them.
    Explorar1 = Arquivo1->addAction(menuPicture(QStringLiteral(":/menu/explorar")),
                                    QStringLiteral("&Explorar"));
    GerenciadorDispositivo1 = Arquivo1->addAction(menuPicture(QStringLiteral(":/menu/gerenciador")),
                                                  QStringLiteral("&Gerenciador Dispositivo"));
    ListaCOM1 = Arquivo1->addAction(menuPicture(QStringLiteral(":/menu/listacom")),
                                    QStringLiteral("&Limpa Lista COM"));
    Arquivo1->addSeparator();
    ReconectarAutomaticamente1 = Arquivo1->addAction(QStringLiteral("&Reconectar automaticamente"));
    ReconectarAutomaticamente1->setObjectName(QStringLiteral("ReconectarAutomaticamente1"));
    ReconectarAutomaticamente1->setCheckable(true);
    Teste1 = MainMenu1->addMenu(QStringLiteral("&Teste"));
    TesteGuiado1 = Teste1->addAction(QStringLiteral("Teste &Guiado…"));
    TesteGuiado1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    Historico1 = Teste1->addAction(QStringLiteral("&Histórico…"));
    AutotesteCabo1 = Teste1->addAction(QStringLiteral("&Autoteste do Cabo…"));
    TesteProlongado1 = Teste1->addAction(QStringLiteral("Teste &prolongado…"));
    Teste1->addSeparator();
    BancoDados1 = Teste1->addAction(QStringLiteral("&Banco de dados da oficina…"));
    PastaExportacao1 = Teste1->addAction(QStringLiteral("Pasta de e&xportação…"));
    Exibir1 = MainMenu1->addMenu(QStringLiteral("&Exibir"));
    MonitorTrafego1 = Exibir1->addAction(QStringLiteral("&Monitor de Tráfego"));
    MonitorTrafego1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    Exibir1->addSeparator();
    GravarTrafego1 = Exibir1->addAction(QStringLiteral("&Gravar tráfego em arquivo"));
    GravarTrafego1->setObjectName(QStringLiteral("GravarTrafego1"));
    GravarTrafego1->setCheckable(true);
    PastaTrafego1 = Exibir1->addAction(QStringLiteral("&Pasta do tráfego…"));
}

void TForm1::bindEvents() {
    connect(btInicia, &QPushButton::clicked, this, [this] { guard([this] { btIniciaClick(); }); });
    connect(btFechar, &QPushButton::clicked, this, [this] { guard([this] { btFecharClick(); }); });
    connect(btMsg, &QPushButton::clicked, this, [this] { guard([this] { btMsgClick(); }); });
    connect(btApagaTela, &QPushButton::clicked, this,
            [this] { guard([this] { btApagaTelaClick(); }); });
    connect(btBackLight, &QPushButton::clicked, this,
            [this] { guard([this] { btBackLightClick(); }); });
    connect(btSerial, &QPushButton::clicked, this, [this] { guard([this] { btSerialClick(); }); });
    connect(btParalela, &QPushButton::clicked, this,
            [this] { guard([this] { btParalelaClick(); }); });
    rgTipo->onClick = [this] { guard([this] { rgTipoClick(); }); };
    rgModo->onClick = [this] { guard([this] { rgModoClick(); }); };
    rgVGA->onClick = [this] { guard([this] { rgVGAClick(); }); };
    cbBaud->onClick = [this] { guard([this] { cbBaudClick(); }); };
    cbPorta->onDropDown = [this] { guard([this] { cbPortaDropDown(); }); };
    new KeyFilter(cbBaud, [this](QChar &key) { cbBaudKeyPress(key); });
    new KeyFilter(cbParidade, [this](QChar &key) { cbParidadeKeyPress(key); });
    new KeyFilter(edNbit, [this](QChar &key) { edNbitKeyPress(key); });
    new EnterPressesButton(this);
    connect(Explorar1, &QAction::triggered, this, [this] { guard([this] { Explorar1Click(); }); });
    connect(GerenciadorDispositivo1, &QAction::triggered, this,
            [this] { guard([this] { GerenciadorDispositivo1Click(); }); });
    connect(ListaCOM1, &QAction::triggered, this, [this] { guard([this] { ListaCOM1Click(); }); });
    connect(TesteGuiado1, &QAction::triggered, this,
            [this] { guard([this] { TesteGuiado1Click(); }); });
    connect(Historico1, &QAction::triggered, this,
            [this] { guard([this] { Historico1Click(); }); });
    connect(AutotesteCabo1, &QAction::triggered, this,
            [this] { guard([this] { AutotesteCabo1Click(); }); });
    connect(TesteProlongado1, &QAction::triggered, this,
            [this] { guard([this] { TesteProlongado1Click(); }); });
    connect(BancoDados1, &QAction::triggered, this,
            [this] { guard([this] { BancoDados1Click(); }); });
    connect(PastaExportacao1, &QAction::triggered, this,
            [this] { guard([this] { PastaExportacao1Click(); }); });
    connect(MonitorTrafego1, &QAction::triggered, this,
            [this] { guard([this] { MonitorTrafego1Click(); }); });
    connect(GravarTrafego1, &QAction::triggered, this,
            [this] { guard([this] { GravarTrafego1Click(); }); });
    connect(PastaTrafego1, &QAction::triggered, this,
            [this] { guard([this] { PastaTrafego1Click(); }); });
    Serial->onRxChar = [this](int count) { SerialRxChar(count); };
    Serial->onEventError = [this](const EError &error) {
        const bool reconnects = ReconectarAutomaticamente1->isChecked();
        const QString text = QString::fromStdString(failure::eventErrorText(error, reconnects));
        const auto *port = dynamic_cast<const EComPort *>(&error);
        if (!port || port->cause() != EComPort::Cause::DeviceLost) {
            showErrorBox(text);
            return;
        }
        // The port is let go (or waited for) before the loss is told, and the report holds
        // nothing up: the technician may be at the equipment, and "Desconectar" must stay
        // within reach. A device lost again while it shows says so in the same box.
        guard([this] { SerialDeviceLost(); });
        showLossBox(text);
    };
    // A device gone (an adapter pulled out) ends the connection as "Desconectar" does, so
    // that one click connects again once it is back.
    Serial->onDeviceLost = [this] { guard([this] { SerialDeviceLost(); }); };
    Serial->onStalled = [this](qint64 waitedMs) { SerialStalled(waitedMs); };
    connect(m_reconnector, &Reconnector::reconnected, this, [this](const QString &port) {
        guard([this, &port] {
            if (cbPorta->text() != port)
                cbPorta->setText(port);
            connectedState();
        });
    });
    connect(m_reconnector, &Reconnector::failed, this, &TForm1::showErrorBox);
}
