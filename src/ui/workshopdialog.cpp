/*
 * Lets the operator edit the workshop server's connection settings and try them before accepting.
 * The constructor fills the widgets from the given settings, and server() and password() read them
 * back, so the edited values live in the widgets alone. A try copies those values, opens and
 * closes a connection on a worker thread, and posts the outcome to the dialog's thread, where
 * showOutcome() ends the try. m_testing spans that whole path and keeps a second try from
 * starting. OK does not depend on a try having succeeded.
 */
#include "ui/workshopdialog.h"

#include "history/databases.h"
#include "history/schema.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

namespace {
// value becomes the item data that server() reads back; text is only what the list shows.
struct Mode {
    const char *value;
    const char *text;
};
// libpq's sslmode values, each told in the technician's words.
constexpr Mode kModes[] = {
    {"disable", "disable: sem TLS"},
    {"allow", "allow: TLS se o servidor exigir"},
    {"prefer", "prefer: TLS quando houver (padrão)"},
    {"require", "require: sempre TLS"},
    {"verify-ca", "verify-ca: TLS, certificado verificado"},
    {"verify-full", "verify-full: TLS, certificado e nome verificados"},
};
} // namespace

WorkshopDialog::WorkshopDialog(const WorkshopServer &server, const QString &password,
                               QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Banco de dados da oficina"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral(
        "Os testes ficam sempre no histórico desta bancada. Com um servidor PostgreSQL da "
        "oficina, cada resultado também é enviado a ele; sem servidor, deixe \"Servidor\" vazio."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    edServidor = new QLineEdit(server.host);
    edServidor->setAccessibleName(QStringLiteral("Servidor"));
    edPorta = new QSpinBox;
    // The range has to come before the value: a new QSpinBox stops at 99, so a port of 5432 set
    // first would be clamped to 99.
    edPorta->setRange(1, 65535);
    edPorta->setValue(server.port);
    edPorta->setAccessibleName(QStringLiteral("Porta"));
    edBanco = new QLineEdit(server.database);
    edBanco->setAccessibleName(QStringLiteral("Banco de dados"));
    edUsuario = new QLineEdit(server.user);
    edUsuario->setAccessibleName(QStringLiteral("Usuário"));
    cbTLS = new QComboBox;
    cbTLS->setAccessibleName(QStringLiteral("TLS"));
    for (const Mode &mode : kModes)
        cbTLS->addItem(QString::fromUtf8(mode.text), QString::fromLatin1(mode.value));
    const int chosen = cbTLS->findData(server.sslMode);
    // findData() gives -1 for a mode that is not in kModes; the list then falls back to prefer
    // instead of standing with nothing selected.
    cbTLS->setCurrentIndex(chosen >= 0 ? chosen : cbTLS->findData(QStringLiteral("prefer")));
    edSenha = new QLineEdit(password);
    edSenha->setEchoMode(QLineEdit::Password);
    edSenha->setAccessibleName(QStringLiteral("Senha"));
    edSenha->setPlaceholderText(QStringLiteral("do arquivo de senhas do PostgreSQL"));
    form->addRow(QStringLiteral("&Servidor:"), edServidor);
    form->addRow(QStringLiteral("&Porta:"), edPorta);
    form->addRow(QStringLiteral("&Banco de dados:"), edBanco);
    form->addRow(QStringLiteral("&Usuário:"), edUsuario);
    form->addRow(QStringLiteral("&TLS:"), cbTLS);
    form->addRow(QStringLiteral("S&enha:"), edSenha);
    layout->addLayout(form);
    auto *note = new QLabel(QStringLiteral(
        "A senha nunca é gravada: vale só até o programa ser fechado. Para não digitá-la, use o "
        "arquivo de senhas do PostgreSQL (pgpass)."));
    note->setWordWrap(true);
    layout->addWidget(note);
    btTestar = new QPushButton(QStringLiteral("Testar &conexão"));
    layout->addWidget(btTestar, 0, Qt::AlignLeft);
    lbEstado = new QLabel;
    lbEstado->setWordWrap(true);
    // An error text may hold characters such as < or &; as plain text they are shown literally
    // instead of being read as markup.
    lbEstado->setTextFormat(Qt::PlainText);
    lbEstado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbEstado->setAccessibleName(QStringLiteral("Estado da conexão"));
    layout->addWidget(lbEstado);
    auto *buttons = new QDialogButtonBox;
    btOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btCancelar = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btTestar, &QPushButton::clicked, this, &WorkshopDialog::test);
    setMinimumWidth(460);
}

// The worker's function captures this, so it has to finish before the dialog goes. Destroying the
// dialog during a try therefore blocks here until the attempt returns; an outcome still queued is
// discarded with the QObject.
WorkshopDialog::~WorkshopDialog() {
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

WorkshopServer WorkshopDialog::server() const {
    WorkshopServer server;
    server.host = edServidor->text().trimmed();
    server.port = edPorta->value();
    server.database = edBanco->text().trimmed();
    server.user = edUsuario->text().trimmed();
    server.sslMode = cbTLS->currentData().toString();
    return server;
}

// Not trimmed like the other text fields, because spaces can be part of a password.
QString WorkshopDialog::password() const {
    return edSenha->text();
}

void WorkshopDialog::test() {
    if (m_testing)
        return;
    const WorkshopServer server = this->server();
    // Both refusals go through showOutcome() too, so testFinished is emitted before test() returns
    // and no thread is started.
    if (!server.configured()) {
        showOutcome(false, QStringLiteral("Informe o servidor (nome ou endereço IP)."));
        return;
    }
    if (server.database.isEmpty() || server.user.isEmpty()) {
        showOutcome(false, QStringLiteral("Informe o banco de dados e o usuário."));
        return;
    }
    m_testing = true;
    btTestar->setEnabled(false);
    lbEstado->setText(QStringLiteral("Conectando a %1:%2…").arg(server.host).arg(server.port));
    const QString password = this->password();
    // m_testing was false, so an earlier worker has already posted its outcome, which is its last
    // step. The wait is short, and it is needed because a QThread must not be deleted while
    // running.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
    // The connection waits for the network: never on the window's thread.
    m_worker = QThread::create([this, server, password] {
        const QString name =
            QStringLiteral("teste-oficina-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const history::Opened opened = history::openServer(name, server, password);
        history::closeConnection(name);
        const QString message =
            opened.ok ? QStringLiteral("Conexão bem-sucedida: as tabelas do histórico estão "
                                       "prontas no banco \"%1\".")
                            .arg(server.database)
                      : opened.error;
        // Widgets may be touched only on their own thread. With this as the context object, the
        // call is queued to the dialog's thread.
        QMetaObject::invokeMethod(this,
                                  [this, ok = opened.ok, message] { showOutcome(ok, message); });
    });
    m_worker->start();
}

// Flag and button are reset before the signal, so a slot on testFinished sees testing() as false
// and can start another try.
void WorkshopDialog::showOutcome(bool ok, const QString &message) {
    m_testing = false;
    btTestar->setEnabled(true);
    lbEstado->setText(message);
    emit testFinished(ok, message);
}
