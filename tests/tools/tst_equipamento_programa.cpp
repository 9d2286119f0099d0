// The virtual equipment as a program: its pseudo-terminal opened by path or link as TesteSerial
// opens a port, bytes written to it, and the state read back from --estado or the state file.
#include "common/pty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

namespace {
// Milliseconds. It bounds each single wait, not a whole test, so a test with several waits can
// take several times as long before it fails.
constexpr int esperaMaxima = 10000;

// fromHex skips characters that are not hex digits, so the spaces in the literals only group the
// bytes: "1B4702 1B41" gives five bytes.
QByteArray hex(const char *texto) {
    return QByteArray::fromHex(QByteArray(texto));
}

// One run of the program with --estado: each line of its output is a whole state.
class Execucao {
public:
    // The process starts here without waiting for it. If the start fails, the state goes back to
    // NotRunning and espera returns an empty object, so callers see the failure in the first state
    // they ask for.
    explicit Execucao(const QStringList &argumentos, const QProcessEnvironment &ambiente =
                                                         QProcessEnvironment::systemEnvironment()) {
        m_processo.setProcessEnvironment(ambiente);
        m_processo.setProgram(QStringLiteral(EQUIPAMENTO_VIRTUAL));
        m_processo.setArguments(argumentos);
        m_processo.start();
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, so a run can get here without
    // terminaBem. The kill keeps it from outliving its test, and the wait reaps it.
    ~Execucao() {
        if (m_processo.state() != QProcess::NotRunning) {
            m_processo.kill();
            m_processo.waitForFinished(esperaMaxima);
        }
    }
    QProcess &processo() { return m_processo; }

    // The first state that satisfies the condition, or an empty object if none comes.
    QJsonObject espera(const std::function<bool(const QJsonObject &)> &condicao) {
        // Lines are consumed as they are examined: a state passed over in one call is gone for the
        // next, so successive calls must ask for conditions in the order the program reaches them.
        QElapsedTimer relogio;
        relogio.start();
        while (relogio.elapsed() < esperaMaxima) {
            // Only complete lines are parsed. A line that has arrived in part stays in the buffer
            // until its newline comes.
            while (m_processo.canReadLine()) {
                const QJsonObject e = QJsonDocument::fromJson(m_processo.readLine()).object();
                // A line that is not a JSON object parses to an empty one and is skipped. m_ultimo
                // keeps the last real state, even one that fails the condition, for the failure
                // messages.
                if (!e.isEmpty())
                    m_ultimo = e;
                if (!e.isEmpty() && condicao(e))
                    return e;
            }
            // Checked only after the buffered lines are drained, so a state printed just before
            // the program ended is still found.
            if (m_processo.state() == QProcess::NotRunning)
                break;
            // No event loop runs here, so this call is also what moves the program's output into
            // the buffer. The short slice lets the deadline and the process state be looked at
            // again.
            m_processo.waitForReadyRead(50);
        }
        return {};
    }
    // Consumes the state it returns. The tests call it before touching the port, both to learn the
    // device path and to know that the program is up.
    QJsonObject primeiro() {
        return espera([](const QJsonObject &e) { return e.contains("dispositivo"); });
    }
    const QJsonObject &ultimo() const { return m_ultimo; }

    // Whether the program has said something that holds the text on its standard error.
    bool disse(const QByteArray &texto) {
        // Text is gathered in m_erros across reads and calls, because a message may arrive in
        // pieces and readAllStandardError hands over each byte once.
        QElapsedTimer relogio;
        relogio.start();
        for (;;) {
            // Read before the end of the process is tested, so that what a finished program left
            // on its standard error still counts.
            m_erros += m_processo.readAllStandardError();
            if (m_erros.contains(texto))
                return true;
            if (relogio.elapsed() > esperaMaxima || m_processo.state() == QProcess::NotRunning)
                return false;
            // This waits on standard output, the current read channel. Standard error is collected
            // meanwhile and looked at on the next turn, at most about 50 ms later.
            m_processo.waitForReadyRead(50);
        }
    }

    // terminate sends SIGTERM, whose default action would end the process as a crash. NormalExit
    // with code 0 therefore holds only if the program catches the signal and leaves by its own
    // exit path.
    bool terminaBem() {
        m_processo.terminate();
        return m_processo.waitForFinished(esperaMaxima) &&
               m_processo.exitStatus() == QProcess::NormalExit && m_processo.exitCode() == 0;
    }

private:
    QProcess m_processo;
    QJsonObject m_ultimo;
    QByteArray m_erros;
};

// The port end, opened as a serial program opens it.
class Porta {
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK is
    // what lets le read after a poll that found nothing without hanging.
    explicit Porta(const QString &caminho)
        : m_fd(::open(QFile::encodeName(caminho).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Porta() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool aberta() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // One write must take all the bytes. A short count, or the -1 of an error or a full buffer, is
    // reported as failure and not retried.
    bool escreve(const QByteArray &bytes) {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Returns once at least the wanted number of bytes is in, or with fewer when time runs out. A
    // read takes up to 256 bytes, so the result can also be longer than asked; callers compare the
    // whole of it, and surplus bytes that come along fail the comparison.
    QByteArray le(qsizetype quantos) {
        QByteArray lido;
        QElapsedTimer relogio;
        relogio.start();
        while (lido.size() < quantos && relogio.elapsed() < esperaMaxima) {
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, 50);
            char buf[256];
            // The result of poll is not needed: with nothing to read, the non-blocking read gives
            // -1, and the loop goes on until the deadline.
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                lido.append(buf, n);
        }
        return lido;
    }

private:
    int m_fd;
};

// lstat looks at the link itself, so a link whose device has gone still counts. With stat, a link
// left behind after the program's exit would look absent.
bool ehLink(const QString &caminho) {
    struct stat info {};
    return ::lstat(QFile::encodeName(caminho).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString json(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Hidden and System matter: without them QDir leaves out dot files, devices and dangling links,
// which are the leftovers the tests look for. Sorting by name lets two listings be compared
// directly. A missing folder gives an empty list too.
QStringList conteudo(const QString &pasta) {
    return QDir(pasta).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Something of someone else's where the program is told to write: a regular file, a link to
// one, a device node (made by the test, root only) or a folder. What it is and holds, to see
// that it is left as it was.
struct Alheio {
    QString caminho;
    QString alvo; // the file a link names

    // Sets caminho before anything is made, so estado can be asked even after a failure. An
    // unknown type gives false, which fails the caller's QVERIFY.
    bool cria(const QString &tipo, const QString &pasta, const QString &nome) {
        caminho = QDir(pasta).filePath(nome);
        const QByteArray c = QFile::encodeName(caminho);
        if (tipo == "arquivo comum")
            return escreve(caminho);
        if (tipo == "link para um arquivo") {
            // The link itself holds the bare name, resolved from its own folder, while alvo keeps
            // the full path so that estado can read the file from wherever the test runs.
            alvo = QDir(pasta).filePath("do-usuario.txt");
            return escreve(alvo) && ::symlink("do-usuario.txt", c.constData()) == 0;
        }
        if (tipo == "dispositivo")
            return ::mknod(c.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        if (tipo == "pasta")
            return QDir().mkdir(caminho);
        return false;
    }
    // One string stands for the object, so a before and after comparison covers it all. A regular
    // file of mode 0640 owned by 1000 gives "modo 100640 dono 1000 " and then its text; the
    // leading 100 is the file type, so a change of type shows as well.
    QString estado() const {
        struct stat info {};
        if (::lstat(QFile::encodeName(caminho).constData(), &info) != 0)
            return QStringLiteral("nada");
        QString e = QStringLiteral("modo %1 dono %2 ").arg(info.st_mode, 0, 8).arg(info.st_uid);
        if (S_ISCHR(info.st_mode))
            e += QStringLiteral("dispositivo %1,%2")
                     .arg(major(info.st_rdev))
                     .arg(minor(info.st_rdev));
        else if (S_ISLNK(info.st_mode))
            e += QStringLiteral("link para %1: ").arg(QFile::symLinkTarget(caminho)) + le(alvo);
        else if (S_ISREG(info.st_mode))
            e += le(caminho);
        return e;
    }

private:
    // The file is closed, and so flushed, when f goes out of scope. The text must be on disk
    // before the program starts, since the tests compare it afterwards.
    static bool escreve(const QString &arquivo) {
        QFile f(arquivo);
        return f.open(QIODevice::WriteOnly) && f.write("privado do usuário\n") > 0;
    }
    static QString le(const QString &arquivo) {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};
} // namespace

// Qt Test runs the private slots one by one, and a slot named with _data fills the rows for the
// slot it is named after. Each test starts its own process, and those that need files make them in
// a temporary folder, so no test depends on another.
class TestEquipamentoPrograma : public QObject {
    Q_OBJECT
private slots:
    void linha_data();
    void linha();
    void teclas_data();
    void teclas();
    void linkNoRuntimeDoUsuario();
    void linkDeixadoPorOutraExecucao();
    void segundoDoMesmoTipo();
    void pastaAbertaAOutros();
    void arquivoDeEstado();
    void arquivoDeEstadoSoNoQueEhSeu_data();
    void arquivoDeEstadoSoNoQueEhSeu();
    void linkSoNoQueEhSeu_data();
    void linkSoNoQueEhSeu();
    void nadaFicaDepois_data();
    void nadaFicaDepois();
    void velocidadeDaLinha();
    void opcoesInvalidas_data();
    void opcoesInvalidas();
    void responde_data();
    void responde();
};

void TestEquipamentoPrograma::linha_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QJsonObject>("esperado");
    // A bare LF reaching the equipment as LF shows that the line adds no CR of its own.
    QTest::newRow("torre") << "torre" << QByteArray("Teste\nX") + hex("1B4244")
                           << QJsonObject{{"texto", "     X"}, {"luz", false}};
    // Five bytes of commands and seven of text make 12, the count linha waits for before it looks
    // at the expected keys.
    QTest::newRow("multilinhas") << "multilinhas" << hex("1B4702 1B41") + "Linha\r\n"
                                 << QJsonObject{{"modo", 2}, {"texto", "Linha"}};
    // The text between the two longer sequences goes to impressoSerial and not to the screen. On
    // the screen, "ab" followed by backspace, space and backspace leaves "a". The last three bytes
    // are ones a terminal line could take as interrupt and flow control; finding them in
    // desconhecidos shows that they got through.
    QTest::newRow("terminal") << "terminal"
                              << hex("1B5B3F323468 1B5B3569") + "Teste" + hex("0A0D 1B5B3469") +
                                     "ab" + hex("082008 03 11 13")
                              << QJsonObject{{"impressoSerial", "Teste\n\r"},
                                             {"tela", QJsonArray{"a"}},
                                             {"desconhecidos", QJsonArray{"03", "11", "13"}}};
    // The colours are set before the sequences that move home and erase, so the row also shows
    // that erasing leaves them in force.
    QTest::newRow("vga") << "vga" << hex("1B5B306D 1B5B34326D1B5B33366D 1B5B481B5B4A")
                         << QJsonObject{{"fundo", "verde"}, {"fonte", "ciano"}};
}

void TestEquipamentoPrograma::linha() {
    QFETCH(QString, tipo);
    QFETCH(QByteArray, bytes);
    QFETCH(QJsonObject, esperado);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString link = pasta.filePath(tipo);
    Execucao ev({"--tipo", tipo, "--estado", "--link", link});

    // The first state must come before the link is checked: by the time it is printed, the link
    // has to exist and name the device.
    const QJsonObject inicio = ev.primeiro();
    QVERIFY2(!inicio.isEmpty(), ev.processo().readAllStandardError().constData());
    QCOMPARE(inicio["tipo"].toString(), tipo);
    QCOMPARE(inicio["bytes"].toInteger(), 0);
    const QString dispositivo = inicio["dispositivo"].toString();
    QVERIFY(dispositivo.startsWith("/dev/"));
    QCOMPARE(inicio["link"].toString(), link);
    QVERIFY(ehLink(link));
    QCOMPARE(QFileInfo(link).symLinkTarget(), dispositivo);

    {
        Porta porta(link);
        QVERIFY(porta.aberta());
        QVERIFY(::isatty(porta.fd()));
        QVERIFY(porta.escreve(bytes));
        // The count is of all bytes since the start, so equality with the size sent picks the
        // state in which the whole sequence has been taken in, however many reads it was split
        // into.
        const QJsonObject e =
            ev.espera([&](const QJsonObject &e) { return e["bytes"].toInteger() == bytes.size(); });
        QVERIFY2(!e.isEmpty(), qPrintable(json(ev.ultimo())));
        // Only the keys listed in the row are compared; the rest of the state is free to differ.
        for (auto it = esperado.begin(); it != esperado.end(); ++it)
            QVERIFY2(e[it.key()] == it.value(), qPrintable(it.key() + ": " + json(e)));
        QVERIFY(e["seq"].toInteger() > inicio["seq"].toInteger());
    }
    // TesteSerial closes the port and opens it again: the line is still there.
    {
        // The first Porta is closed by now. Waiting for size + 1 shows that the count carries on
        // over the reopening and does not start again from zero.
        Porta porta(link);
        QVERIFY(porta.aberta());
        QVERIFY(porta.escreve("Z"));
        QVERIFY(!ev.espera([&](const QJsonObject &e) {
                       return e["bytes"].toInteger() == bytes.size() + 1;
                   }).isEmpty());
    }

    // The link is removed on the way out, so its absence can be checked only after the process has
    // finished.
    QVERIFY(ev.terminaBem());
    QVERIFY2(!ehLink(link), "o link fica depois da saída");
}

void TestEquipamentoPrograma::teclas_data() {
    QTest::addColumn<bool>("pelaFifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("entrada padrão") << false;
}

void TestEquipamentoPrograma::teclas() {
    QFETCH(bool, pelaFifo);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString fifo = pasta.filePath("teclas");
    QStringList argumentos{"--tipo", "terminal", "--estado", "--sem-link"};
    if (pelaFifo)
        argumentos << "--teclas-fifo" << fifo;
    Execucao ev(argumentos);
    // The state also marks the moment from which the FIFO must exist; looking for it sooner would
    // race with the program's start.
    const QJsonObject inicio = ev.primeiro();
    QVERIFY(!inicio.isEmpty());
    QCOMPARE(inicio["link"].toString(), QString());
    // With --sem-link the device path in the state is the only way in. The port is open before any
    // key is sent.
    Porta porta(inicio["dispositivo"].toString());
    QVERIFY(porta.aberta());

    // Sent exactly as typed: no key is taken or translated on the way.
    const QByteArray teclas = QByteArray("ab\r") + hex("1B 7F 03 11 13 00 0A");
    if (pelaFifo) {
        QVERIFY(QFileInfo(fifo).exists());
        QFile f(fifo);
        // Opening a FIFO for writing waits until something has it open for reading, so this
        // returns only once the program is listening.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(teclas), teclas.size());
        f.close();
    } else {
        QCOMPARE(ev.processo().write(teclas), teclas.size());
        QVERIFY(ev.processo().waitForBytesWritten(esperaMaxima));
    }
    // Compared as hex so that a failure shows the control bytes in readable form.
    QCOMPARE(porta.le(teclas.size()).toHex(' '), teclas.toHex(' '));
    QVERIFY(!ev.espera([&](const QJsonObject &e) {
                   return e["teclasEnviadas"].toInteger() == teclas.size();
               }).isEmpty());

    // What TesteSerial echoes comes back on the screen.
    QVERIFY(porta.escreve("abCR"));
    // The screen must hold this text and nothing else: the "ab" sent as keys earlier must not
    // appear, since keys go out on the line and are not drawn locally.
    QVERIFY(!ev.espera([](const QJsonObject &e) {
                   return e["tela"].toArray() == QJsonArray{"abCR"};
               }).isEmpty());
    QVERIFY(ev.terminaBem());
    if (pelaFifo)
        QVERIFY2(!QFileInfo::exists(fifo), "a FIFO criada pelo programa fica depois da saída");
}

void TestEquipamentoPrograma::linkNoRuntimeDoUsuario() {
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // Without --link the program chooses the place itself, under this variable. Pointing it at a
    // temporary folder gives the test a known path and keeps the user's real folder out of it.
    ambiente.insert("XDG_RUNTIME_DIR", runtime.path());
    Execucao ev({"--tipo", "vga", "--estado"}, ambiente);
    const QJsonObject inicio = ev.primeiro();
    const QString link = runtime.filePath("testeserial/vga");
    QCOMPARE(inicio["link"].toString(), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), inicio["dispositivo"].toString());
    // The folder may give neither read nor write to group or others. The mask leaves the execute
    // bits unchecked.
    QCOMPARE(QFileInfo(runtime.filePath("testeserial")).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(ev.terminaBem());
    QVERIFY(!ehLink(link));
    QCOMPARE(conteudo(runtime.filePath("testeserial")), QStringList());
}

void TestEquipamentoPrograma::linkDeixadoPorOutraExecucao() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString link = pasta.filePath("torre");
    // A link can be made to a name that does not exist. The dangling link has the form left by a
    // run that was killed, and the program is expected to replace it.
    QVERIFY(QFile::link("/dev/pts/velho-inexistente", link));
    Execucao ev({"--tipo", "torre", "--estado", "--link", link});
    const QJsonObject inicio = ev.primeiro();
    QCOMPARE(inicio["link"].toString(), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), inicio["dispositivo"].toString());
    QVERIFY(ev.terminaBem());
}

void TestEquipamentoPrograma::segundoDoMesmoTipo() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString link = pasta.filePath("torre");
    Execucao primeiro({"--tipo", "torre", "--estado", "--link", link});
    const QString dispositivo = primeiro.primeiro()["dispositivo"].toString();
    QCOMPARE(QFileInfo(link).symLinkTarget(), dispositivo);
    {
        // The inner scope makes the second run start and end entirely while the first is alive. It
        // must work without a link and say on its standard error which path it could not have.
        Execucao segundo({"--tipo", "torre", "--estado", "--link", link});
        const QJsonObject e = segundo.primeiro();
        QVERIFY(!e.isEmpty());
        QCOMPARE(e["link"].toString(), QString());
        QVERIFY(e["dispositivo"].toString() != dispositivo);
        QVERIFY(segundo.processo().readAllStandardError().contains(link.toLocal8Bit()));
        QVERIFY(segundo.terminaBem());
    }
    // Checked after the second run has left: its clean-up must not remove the first one's link.
    QCOMPARE(QFileInfo(link).symLinkTarget(), dispositivo);
    QVERIFY(primeiro.terminaBem());
}

void TestEquipamentoPrograma::pastaAbertaAOutros() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString aberta = pasta.filePath("aberta");
    QVERIFY(QDir().mkdir(aberta));
    // The mode is set by chmod because the one given at creation is cut by the umask. In a folder
    // that anyone can write to, the program must run without a link.
    QVERIFY(::chmod(QFile::encodeName(aberta).constData(), 0777) == 0);
    Execucao ev({"--tipo", "torre", "--estado", "--link", aberta + "/torre"});
    const QJsonObject e = ev.primeiro();
    QVERIFY(!e.isEmpty());
    QCOMPARE(e["link"].toString(), QString());
    QVERIFY(!ehLink(aberta + "/torre"));
    QVERIFY(ev.terminaBem());
}

void TestEquipamentoPrograma::arquivoDeEstado() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString arquivo = pasta.filePath("estado.json");
    // Execucao is not used here: without --estado the output is plain text, and states are read
    // from the file alone.
    QProcess processo;
    processo.start(EQUIPAMENTO_VIRTUAL,
                   {"--tipo", "multilinhas", "--sem-link", "--arquivo-estado", arquivo});
    // Without a terminal on its output it names the device on the first line.
    QVERIFY(processo.waitForReadyRead(esperaMaxima));
    // The first read may bring only part of the line, so a second wait is allowed before it is
    // taken.
    QVERIFY(processo.canReadLine() || processo.waitForReadyRead(esperaMaxima));
    const QString dispositivo = QString::fromLocal8Bit(processo.readLine()).trimmed();
    QVERIFY(dispositivo.startsWith("/dev/"));
    {
        // The port is closed right after the write, so the bytes must be processed even though the
        // writer has gone.
        Porta porta(dispositivo);
        QVERIFY(porta.aberta());
        QVERIFY(porta.escreve(hex("1B4703 1B41") + "Modo 3"));
    }
    QJsonObject e;
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < esperaMaxima && e["texto"].toString() != "Modo 3") {
        // The file is opened by name on each turn, so a new file put in the old one's place is
        // seen. A file that is missing or does not parse gives an empty object, and the loop goes
        // on.
        QFile f(arquivo);
        if (f.open(QIODevice::ReadOnly))
            e = QJsonDocument::fromJson(f.readAll()).object();
        QTest::qWait(20);
    }
    QCOMPARE(e["texto"].toString(), QString("Modo 3"));
    QCOMPARE(e["modo"].toInt(), 3);
    QCOMPARE(e["dispositivo"].toString(), dispositivo);
    processo.terminate();
    QVERIFY(processo.waitForFinished(esperaMaxima));
    QCOMPARE(processo.exitCode(), 0);
}

// The state file takes the place of a regular file or of nothing; anything else at that name
// (a link, whatever it names, or a device) is left alone and the program does not start.
void TestEquipamentoPrograma::arquivoDeEstadoSoNoQueEhSeu_data() {
    QTest::addColumn<QString>("lugar");
    QTest::addColumn<bool>("gravado");
    QTest::newRow("nada") << "nada" << true;
    QTest::newRow("arquivo comum, modo e dono mantidos") << "arquivo comum" << true;
    QTest::newRow("link para um arquivo") << "link para um arquivo" << false;
    QTest::newRow("dispositivo") << "dispositivo" << false;
    QTest::newRow("pasta") << "pasta" << false;
}

void TestEquipamentoPrograma::arquivoDeEstadoSoNoQueEhSeu() {
    QFETCH(QString, lugar);
    QFETCH(bool, gravado);
    if (lugar == "dispositivo" && ::geteuid() != 0)
        QSKIP("só root cria um dispositivo");
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    Alheio alheio;
    // Set by hand because cria is not called for "nada"; estado then reports that nothing is
    // there.
    alheio.caminho = pasta.filePath("estado.json");
    if (lugar != "nada") {
        QVERIFY(alheio.cria(lugar, pasta.path(), "estado.json"));
        if (lugar == "arquivo comum") {
            // A mode and, when root, an owner that a newly made file would hardly have by chance,
            // so that keeping them can be told from creating the file anew. They are set before
            // the snapshot is taken.
            QVERIFY(::chmod(QFile::encodeName(alheio.caminho).constData(), 0640) == 0);
            if (::geteuid() == 0)
                QVERIFY(::chown(QFile::encodeName(alheio.caminho).constData(), 1000, 1000) == 0);
        }
    }
    const QString antes = alheio.estado();
    const QStringList entradas = conteudo(pasta.path());

    Execucao ev({"--tipo", "torre", "--estado", "--sem-link", "--arquivo-estado", alheio.caminho});
    // Refusal means exit code 1, unlike the 2 of a wrong option, with the path named on standard
    // error. The folder must list the same names as before, so an attempt may leave no temporary
    // file either.
    if (!gravado) {
        QVERIFY(ev.processo().waitForFinished(esperaMaxima));
        QCOMPARE(ev.processo().exitCode(), 1);
        QVERIFY(ev.processo().readAllStandardError().contains(QFile::encodeName(alheio.caminho)));
        QCOMPARE(alheio.estado(), antes);
        QCOMPARE(conteudo(pasta.path()), entradas);
        return;
    }
    const QJsonObject inicio = ev.primeiro();
    QVERIFY(!inicio.isEmpty());
    {
        Porta porta(inicio["dispositivo"].toString());
        QVERIFY(porta.escreve("Ok"));
        QVERIFY(!ev.espera([](const QJsonObject &e) { return e["texto"] == "Ok"; }).isEmpty());
    }
    QJsonObject e;
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < esperaMaxima && e["texto"].toString() != "Ok") {
        QFile f(alheio.caminho);
        if (f.open(QIODevice::ReadOnly))
            e = QJsonDocument::fromJson(f.readAll()).object();
        QTest::qWait(20);
    }
    QCOMPARE(e["texto"].toString(), QString("Ok"));
    QVERIFY(ev.terminaBem());
    struct stat info {};
    // lstat and not stat, so that a link put in the file's place would be noticed.
    QVERIFY(::lstat(QFile::encodeName(alheio.caminho).constData(), &info) == 0);
    QVERIFY(S_ISREG(info.st_mode));
    if (lugar == "arquivo comum") {
        // The mask drops the file type and keeps the permission bits, so 0100640 compares as 0640.
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        if (::geteuid() == 0)
            QCOMPARE(info.st_uid, uid_t(1000));
    }
    // Only the file itself: nothing written beside it stays.
    QCOMPARE(conteudo(pasta.path()), QStringList{"estado.json"});
}

// The link takes the place of nothing but a link an earlier run left: the program starts
// without a link, and whatever has the name stays as it was, during the run and after.
void TestEquipamentoPrograma::linkSoNoQueEhSeu_data() {
    QTest::addColumn<QString>("lugar");
    QTest::newRow("arquivo comum") << "arquivo comum";
    QTest::newRow("link para um arquivo") << "link para um arquivo";
    QTest::newRow("dispositivo") << "dispositivo";
    QTest::newRow("pasta") << "pasta";
    // Here the link's own name is free and only the lock's name, the link's plus ".trava", is
    // taken. That alone must be enough for the program to go without a link.
    QTest::newRow("a trava é um arquivo alheio") << "trava";
}

void TestEquipamentoPrograma::linkSoNoQueEhSeu() {
    QFETCH(QString, lugar);
    if (lugar == "dispositivo" && ::geteuid() != 0)
        QSKIP("só root cria um dispositivo");
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString link = pasta.filePath("torre");
    Alheio alheio;
    if (lugar == "trava")
        QVERIFY(alheio.cria("arquivo comum", pasta.path(), "torre.trava"));
    else
        QVERIFY(alheio.cria(lugar, pasta.path(), "torre"));
    const QString antes = alheio.estado();
    const QStringList entradas = conteudo(pasta.path());

    Execucao ev({"--tipo", "torre", "--estado", "--link", link});
    const QJsonObject inicio = ev.primeiro();
    QVERIFY(!inicio.isEmpty());
    QCOMPARE(inicio["link"].toString(), QString());
    // caminho is whatever stands in the way, so in the "trava" row the message must name the lock
    // and not the link. disse waits, since the message may arrive after the first state.
    QVERIFY(ev.disse(QFile::encodeName(alheio.caminho)));
    QCOMPARE(alheio.estado(), antes);
    QCOMPARE(conteudo(pasta.path()), entradas);
    QVERIFY(ev.terminaBem());
    // The second comparison is for the clean-up at exit, which must not remove a name the program
    // never took.
    QCOMPARE(alheio.estado(), antes);
    QCOMPARE(conteudo(pasta.path()), entradas);
}

// However the program ends short of a kill, neither its link nor the lock beside it stays.
void TestEquipamentoPrograma::nadaFicaDepois_data() {
    QTest::addColumn<QString>("fim");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT (Ctrl+C no painel)") << "SIGINT";
    QTest::newRow("SIGHUP") << "SIGHUP";
    QTest::newRow("Ctrl+] no teclado do terminal") << "Ctrl+]";
}

void TestEquipamentoPrograma::nadaFicaDepois() {
    QFETCH(QString, fim);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString link = pasta.filePath("terminal");
    PseudoTerminal teclado;
    QVERIFY(teclado.isValid());
    QProcess processo;
    // Must come before start. With the pseudo-terminal as its standard input the program has a
    // real keyboard; in the other rows it gets the pipe QProcess makes.
    if (fim == "Ctrl+]")
        processo.setStandardInputFile(teclado.slavePath());
    processo.start(EQUIPAMENTO_VIRTUAL, {"--tipo", "terminal", "--estado", "--link", link});
    QVERIFY(processo.waitForReadyRead(esperaMaxima));
    QVERIFY(ehLink(link));
    // The lock is seen here while the program runs, so the empty listing at the end proves a
    // removal and not that it was never made. The order is that of conteudo, by name.
    QCOMPARE(conteudo(pasta.path()), (QStringList{"terminal", "terminal.trava"}));

    if (fim == "Ctrl+]") {
        // Ctrl+] is the code of "]", 5D, with only its low five bits kept: 1D.
        teclado.write("\x1D");
    } else {
        const int sinal = fim == "SIGTERM" ? SIGTERM : fim == "SIGINT" ? SIGINT : SIGHUP;
        QVERIFY(::kill(pid_t(processo.processId()), sinal) == 0);
    }
    QVERIFY(processo.waitForFinished(esperaMaxima));
    // A signal left to its default action would give CrashExit, so this shows that each one is
    // caught and turned into an orderly end.
    QCOMPARE(processo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(processo.exitCode(), 0);
    QCOMPARE(conteudo(pasta.path()), QStringList());
}

void TestEquipamentoPrograma::velocidadeDaLinha() {
    Execucao ev({"--tipo", "torre", "--estado", "--sem-link"});
    Porta porta(ev.primeiro()["dispositivo"].toString());
    QVERIFY(porta.aberta());
    termios t{};
    // The current settings are read first so that only the speeds change when they are written
    // back.
    QVERIFY(::tcgetattr(porta.fd(), &t) == 0);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    QVERIFY(::tcsetattr(porta.fd(), TCSANOW, &t) == 0);
    // No byte is written in this test, so a change of speed alone must bring out a new state.
    QVERIFY(!ev.espera([](const QJsonObject &e) {
                   return e["velocidade"].toInteger() == 19200;
               }).isEmpty());
    QVERIFY(ev.terminaBem());
}

void TestEquipamentoPrograma::opcoesInvalidas_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::newRow("sem tipo") << QStringList{"--estado"};
    QTest::newRow("tipo desconhecido") << QStringList{"--tipo", "impressora"};
    QTest::newRow("tipo em maiúsculas") << QStringList{"--tipo", "Torre"};
    QTest::newRow("teclado num display")
        << QStringList{"--tipo", "torre", "--teclas-fifo", "/nao/existe"};
    QTest::newRow("retrocesso desconhecido")
        << QStringList{"--tipo", "terminal", "--retrocesso", "ctrl-h"};
    QTest::newRow("resposta sem pergunta") << QStringList{"--tipo", "torre", "--responde", "=OK"};
    // The doubled backslash is for C++; the program receives V\?=OK, in which \? is not an escape
    // it accepts.
    QTest::newRow("resposta com escape inválido")
        << QStringList{"--tipo", "torre", "--responde", "V\\?=OK"};
}

void TestEquipamentoPrograma::opcoesInvalidas() {
    QFETCH(QStringList, argumentos);
    QProcess processo;
    // Added to every row so that a run that wrongly started would make no link. Such a run would
    // not end by itself, and the wait below would fail.
    processo.start(EQUIPAMENTO_VIRTUAL, argumentos << "--sem-link");
    QVERIFY(processo.waitForFinished(esperaMaxima));
    QCOMPARE(processo.exitCode(), 2);
    QVERIFY(!processo.readAllStandardError().isEmpty());
    QVERIFY(processo.readAllStandardOutput().isEmpty());
}

void TestEquipamentoPrograma::responde_data() {
    QTest::addColumn<QString>("tipo");
    QTest::newRow("torre") << "torre";
    QTest::newRow("terminal") << "terminal";
}

void TestEquipamentoPrograma::responde() {
    QFETCH(QString, tipo);
    // The program receives the backslashes as text, such as V?\r=OK 1.2\r\n, and decodes them
    // itself; the port must then carry the real control bytes.
    Execucao ev({"--tipo", tipo, "--estado", "--sem-link", "--responde", "V?\\r=OK 1.2\\r\\n",
                 "--responde", "\\x05=\\x06"});
    const QJsonObject inicio = ev.primeiro();
    QVERIFY2(!inicio.isEmpty(), ev.processo().readAllStandardError().constData());
    QCOMPARE(inicio["respostas"].toInteger(), 0);
    Porta porta(inicio["dispositivo"].toString());
    QVERIFY(porta.aberta());

    // The question cut in two writes, as a slow line delivers it.
    QVERIFY(porta.escreve("V"));
    // Waiting for the count to reach 1 ensures that the first piece was read on its own. Without
    // it, both writes could arrive together and the split would not be tested.
    QVERIFY(!ev.espera([](const QJsonObject &e) { return e["bytes"].toInteger() == 1; }).isEmpty());
    QVERIFY(porta.escreve("?\r"));
    // Six characters of text plus CR and LF make the eight bytes asked for.
    QCOMPARE(porta.le(8), QByteArray("OK 1.2\r\n"));
    QVERIFY(
        !ev.espera([](const QJsonObject &e) { return e["respostas"].toInteger() == 1; }).isEmpty());
    // Bytes that are no question get no answer: the next bytes read are the ENQ's answer alone.
    QVERIFY(porta.escreve("V!\r"));
    QVERIFY(porta.escreve(hex("05")));
    // If "V!\r" had been answered, those bytes would come ahead of the 06 and the comparison would
    // fail.
    QCOMPARE(porta.le(1).toHex(), QByteArray("06"));
    const QJsonObject e = ev.espera([](const QJsonObject &e) {
        // One byte, then two, three and one make 7, and two of the messages were questions. Both
        // counts must meet in the same state.
        return e["respostas"].toInteger() == 2 && e["bytes"].toInteger() == 7;
    });
    QVERIFY2(!e.isEmpty(), qPrintable(json(ev.ultimo())));
    QVERIFY(ev.terminaBem());
}

// The main made here uses a QCoreApplication, so the tests need no display. The .moc include below
// is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEquipamentoPrograma)
#include "tst_equipamento_programa.moc"
