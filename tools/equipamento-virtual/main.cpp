// equipamento-virtual: one piece of serial equipment (tower display, multi-line display,
// RS-232 terminal or VGA converter) on a pseudo-terminal, so TesteSerial can be tried with no
// hardware at hand.
#include "arquivo.h"
#include "equipamento.h"
#include "linha.h"
#include "painel.h"
#include "resposta.h"
#include "sistema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The handler writes each signal's number into [1] and the main loop polls [0]. Both stay at -1 if
// the pipe can't be made, and poll skips a negative descriptor.
int pipeDeSinais[2] = {-1, -1};

// Runs in signal context, so it does nothing but write, which is async-signal-safe. The signal's
// effect is decided later, in the main loop. If the pipe is full the byte is dropped, as the
// non-blocking write never waits.
void aoSinal(int sinal) {
    // The signal may land between a failed call and the test of its errno in the interrupted code,
    // so the value is put back before returning.
    const int salvo = errno;
    const char s = char(sinal);
    [[maybe_unused]] const ssize_t n = ::write(pipeDeSinais[1], &s, 1);
    errno = salvo;
}

// The pipe comes before the handlers that write to it. If pipe2 fails, the signals keep their
// default actions.
void instalaSinais() {
    if (::pipe2(pipeDeSinais, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH})
        ::sigaction(s, &sa, nullptr);
    // With SIGPIPE ignored, writing to a stdout whose reader has left fails with an error instead
    // of killing the process. publica sees that error and the loop ends normally, so the
    // destructors still run.
    std::signal(SIGPIPE, SIG_IGN);
}

// The terminal's own keyboard: every key goes to the line, so nothing may be taken by the
// line discipline (no Ctrl+C, no Ctrl+S, no CR to LF). Output keeps its processing.
class TecladoBruto {
public:
    // Returns false, changing nothing, when stdin is not a terminal or its settings can't be read.
    // With tudoParaALinha false only echo and line buffering go off, and Ctrl+C still arrives as
    // SIGINT.
    bool ativa(bool tudoParaALinha) {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &m_antes) != 0)
            return false;
        termios t = m_antes;
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON);
        if (tudoParaALinha) {
            // Without ICRNL, Enter arrives as CR (0D) rather than LF; without IXON, Ctrl+S is an
            // ordinary byte instead of stopping the output.
            t.c_iflag &=
                ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            t.c_lflag &= ~tcflag_t(ISIG | IEXTEN);
        }
        // A read returns as soon as one byte is there, with no timer, so single keys reach the
        // loop at once.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        m_ativo = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
        return m_ativo;
    }
    // Puts back the saved settings, and only if ativa changed them; otherwise m_antes may hold
    // nothing but zeros.
    ~TecladoBruto() {
        if (m_ativo)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_antes);
    }

private:
    termios m_antes{};
    bool m_ativo = false;
};

// A FIFO through which a test types on the terminal's keyboard.
class FifoDeTeclas {
public:
    // Takes a FIFO that already exists or makes one readable and writable by its owner alone.
    // lstat doesn't follow links, so a symbolic link to a FIFO is refused too.
    bool abre(const QString &caminho, QString *erro) {
        const QByteArray c = QFile::encodeName(caminho);
        struct stat info {};
        if (::lstat(c.constData(), &info) == 0) {
            if (!S_ISFIFO(info.st_mode)) {
                *erro = QStringLiteral("%1 existe e não é uma FIFO").arg(caminho);
                return false;
            }
        } else if (::mkfifo(c.constData(), 0600) == 0) {
            // Set only when the FIFO was made here, so the destructor leaves alone one that was
            // there before.
            m_criada = c;
        } else {
            *erro = textoDoErro(caminho);
            return false;
        }
        // The read end must be opened first: a non-blocking open for writing fails with ENXIO
        // while a FIFO has no reader.
        m_leitura = ::open(c.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Our own writer keeps the FIFO from reporting an end each time a test's writer leaves.
        m_escrita = ::open(c.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_leitura < 0 || m_escrita < 0) {
            *erro = textoDoErro(caminho);
            return false;
        }
        return true;
    }
    ~FifoDeTeclas() {
        if (m_leitura >= 0)
            ::close(m_leitura);
        if (m_escrita >= 0)
            ::close(m_escrita);
        if (!m_criada.isEmpty())
            ::unlink(m_criada.constData());
    }
    int fd() const { return m_leitura; }

private:
    int m_leitura = -1;
    int m_escrita = -1;
    QByteArray m_criada;
};

// One read of at most 4096 bytes; anything beyond that waits for the next poll. EAGAIN, EINTR and
// EIO count as no data rather than an end, since a pseudo-terminal's master gives EIO while its
// other end is closed.
QByteArray le(int fd, bool *fim) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    *fim = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Goes to stderr because stdout carries the panel, the JSON lines or the device name.
void avisa(const QString &texto) {
    std::fprintf(stderr, "equipamento-virtual: %s\n", texto.toLocal8Bit().constData());
}

} // namespace

// Returns 2 for bad options, 1 when the state file, line or FIFO can't be set up, and 0 once the
// loop ends. The objects clean up in their destructors, in reverse order of declaration: the panel
// leaves the screen first, then the keyboard settings, FIFO, link and line go.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("equipamento-virtual"));

    QCommandLineParser opcoes;
    opcoes.setApplicationDescription(QStringLiteral(
        "Um equipamento serial virtual numa pseudo-TTY, para testar o TesteSerial sem hardware."));
    opcoes.addHelpOption();
    const QCommandLineOption oTipo(QStringLiteral("tipo"),
                                   QStringLiteral("torre, multilinhas, terminal ou vga."),
                                   QStringLiteral("tipo"));
    const QCommandLineOption oEstado(
        QStringLiteral("estado"),
        QStringLiteral("Escreve o estado inteiro em JSON, uma linha a cada mudança, na saída "
                       "padrão (no lugar do painel)."));
    const QCommandLineOption oArquivo(
        QStringLiteral("arquivo-estado"),
        QStringLiteral("Regrava este arquivo com o estado em JSON a cada mudança."),
        QStringLiteral("caminho"));
    const QCommandLineOption oFifo(
        QStringLiteral("teclas-fifo"),
        QStringLiteral("Terminal: os bytes escritos nesta FIFO vão à linha como teclas "
                       "digitadas (criada se não existir)."),
        QStringLiteral("caminho"));
    const QCommandLineOption oLink(QStringLiteral("link"),
                                   QStringLiteral("Onde criar o link para o dispositivo."),
                                   QStringLiteral("caminho"));
    const QCommandLineOption oSemLink(QStringLiteral("sem-link"),
                                      QStringLiteral("Não cria o link para o dispositivo."));
    const QCommandLineOption oRetrocesso(
        QStringLiteral("retrocesso"),
        QStringLiteral("Terminal: o que a tecla Backspace envia, bs (08, padrão) ou del (7F)."),
        QStringLiteral("bs|del"), QStringLiteral("bs"));
    const QCommandLineOption oResponde(
        QStringLiteral("responde"),
        QStringLiteral("Quando o que chega contém TEXTO, escreve RESPOSTA na linha (pode repetir; "
                       "escapes \\r \\n \\t \\\\ \\xHH)."),
        QStringLiteral("TEXTO=RESPOSTA"));
    opcoes.addOptions({oTipo, oEstado, oArquivo, oFifo, oLink, oSemLink, oRetrocesso, oResponde});
    // Prints and exits by itself on --help or an unknown option, so the code below sees only
    // options that parsed.
    opcoes.process(app);

    const auto tipo = tipoPorNome(opcoes.value(oTipo));
    if (!tipo) {
        avisa(QStringLiteral("escolha --tipo torre, multilinhas, terminal ou vga"));
        return 2;
    }
    const bool terminal = *tipo == TipoEquipamento::Terminal;
    const QString retrocesso = opcoes.value(oRetrocesso);
    if (retrocesso != QLatin1String("bs") && retrocesso != QLatin1String("del")) {
        avisa(QStringLiteral("--retrocesso aceita bs ou del"));
        return 2;
    }
    if (opcoes.isSet(oFifo) && !terminal) {
        avisa(QStringLiteral("--teclas-fifo: só o terminal tem teclado"));
        return 2;
    }

    QString erro;
    QList<Resposta> regras;
    for (const QString &r : opcoes.values(oResponde)) {
        const std::optional<Resposta> regra = respostaDaOpcao(r, &erro);
        if (!regra) {
            avisa(erro);
            return 2;
        }
        regras << *regra;
    }
    Respostas respostas(regras);

    // Refused before anything is made, so that nothing is left behind.
    ArquivoDeEstado arquivoEstado;
    if (opcoes.isSet(oArquivo) && !arquivoEstado.abre(opcoes.value(oArquivo), &erro)) {
        avisa(erro);
        return 1;
    }

    // Comes before the line and the link are made, so a Ctrl+C during setup waits in the pipe
    // until the loop reads it, and the exit passes through the destructors.
    instalaSinais();
    LinhaVirtual linha;
    if (!linha.abre(&erro)) {
        avisa(erro);
        return 1;
    }
    QStringList avisos;
    LinkEstavel link;
    if (!opcoes.isSet(oSemLink)) {
        const QString caminho = opcoes.isSet(oLink) ? opcoes.value(oLink)
                                                    : LinkEstavel::caminhoPadrao(nomeDoTipo(*tipo));
        // Failure here is not fatal, since the device can still be opened by its own name. The
        // warning is kept for the footer as well, because the alternate screen would hide what
        // went to stderr.
        if (!link.cria(caminho, linha.dispositivo(), &erro)) {
            avisa(erro);
            avisos += erro;
        }
    }
    FifoDeTeclas fifo;
    if (opcoes.isSet(oFifo) && !fifo.abre(opcoes.value(oFifo), &erro)) {
        avisa(erro);
        return 1;
    }

    const bool modoEstado = opcoes.isSet(oEstado);
    const bool stdinTerminal = ::isatty(STDIN_FILENO);
    TecladoBruto teclado;
    bool tecladoAtivo = false;
    if (stdinTerminal)
        tecladoAtivo = teclado.ativa(terminal);
    // Keys come from the keyboard, or from whatever feeds stdin when it is not a terminal.
    bool lerStdin = terminal || stdinTerminal;

    Painel painel(!modoEstado && ::isatty(STDOUT_FILENO));
    if (!modoEstado && !::isatty(STDOUT_FILENO)) {
        // With stdout redirected and no --estado, the device name is the first line, so a script
        // can read it. The flush is needed because redirected output is otherwise held in a
        // buffer.
        std::printf("%s\n", linha.dispositivo().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    painel.inicia();
    QString rodape = terminal ? QStringLiteral("Teclado: cada tecla vai à linha. Ctrl+] para sair.")
                              : QStringLiteral("Ctrl+C para sair.");
    for (const QString &a : avisos)
        rodape += QStringLiteral("\nAviso: ") + a;

    auto equipamento = criaEquipamento(*tipo);
    qint64 seq = 0, teclasEnviadas = 0, teclasPerdidas = 0, respondidas = 0;
    // The last state published, without seq; publica compares against it to tell whether anything
    // changed.
    QJsonObject ultimo;
    bool saidaFechada = false;
    bool falhaNoArquivo = false;

    // Gathers the state and hands it to the outputs in use. forcaDesenho redraws an unchanged
    // panel, after a resize for example, but doesn't advance seq, print a JSON line or rewrite the
    // file.
    const auto publica = [&](bool forcaDesenho) {
        QJsonObject e = equipamento->estado();
        e.insert(QStringLiteral("titulo"), tituloDoTipo(*tipo));
        e.insert(QStringLiteral("dispositivo"), linha.dispositivo());
        e.insert(QStringLiteral("link"), link.caminho());
        e.insert(QStringLiteral("velocidade"), qint64(linha.velocidade()));
        if (terminal) {
            e.insert(QStringLiteral("teclasEnviadas"), teclasEnviadas);
            e.insert(QStringLiteral("teclasPerdidas"), teclasPerdidas);
        }
        if (!respostas.vazia())
            e.insert(QStringLiteral("respostas"), respondidas);
        const bool mudou = e != ultimo;
        if (!mudou && !forcaDesenho)
            return;
        ultimo = e;
        if (mudou)
            ++seq;
        // Added after the comparison and after the copy into ultimo, or every state would differ
        // from the last. The first state gets 1, a redraw for a resize still shows 1, and the next
        // change gets 2.
        e.insert(QStringLiteral("seq"), seq);
        const QByteArray json = QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n';
        if (modoEstado && mudou) {
            if (std::fwrite(json.constData(), 1, size_t(json.size()), stdout) !=
                    size_t(json.size()) ||
                std::fflush(stdout) != 0)
                saidaFechada = true;
        } else if (!modoEstado) {
            painel.desenha(e, rodape);
        }
        if (arquivoEstado.aberto() && mudou) {
            // Said once, not at every change, until a write succeeds again.
            QString falha;
            const bool gravado = arquivoEstado.grava(json, &falha);
            if (!gravado && !falhaNoArquivo)
                avisa(falha);
            falhaNoArquivo = !gravado;
        }
    };
    // Bytes the line doesn't take are counted as lost and not sent again: of 10 keys with 6 taken,
    // 6 are added to the sent and 4 to the lost.
    const auto enviaTeclas = [&](const QByteArray &teclas) {
        const qsizetype feito = linha.escreve(teclas);
        teclasEnviadas += feito;
        teclasPerdidas += teclas.size() - feito;
    };

    // ultimo is still empty, so this counts as a change and every output in use gets the initial
    // state before any byte arrives.
    publica(true);
    bool sair = false;
    while (!sair && !saidaFechada) {
        // Built anew each turn because lerStdin can change. An entry with -1, such as a FIFO not
        // asked for, is ignored by poll. After EINTR the revents are still zero, so the turn falls
        // through to publica.
        pollfd fds[4] = {{pipeDeSinais[0], POLLIN, 0},
                         {linha.mestre(), POLLIN, 0},
                         {fifo.fd(), POLLIN, 0},
                         {lerStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The timeout only notices a new line rate set on the other end.
        if (::poll(fds, 4, 250) < 0 && errno != EINTR)
            break;
        bool redesenha = false;
        if (fds[0].revents & POLLIN) {
            char sinais[16];
            const ssize_t n = ::read(pipeDeSinais[0], sinais, sizeof sinais);
            for (ssize_t i = 0; i < n; ++i) {
                // A resize asks only for a redraw; SIGINT, SIGTERM and SIGHUP end the loop.
                if (sinais[i] == SIGWINCH)
                    redesenha = true;
                else
                    sair = true;
            }
        }
        if (fds[1].revents & POLLIN) {
            bool fim = false;
            const QByteArray bytes = le(linha.mestre(), &fim);
            equipamento->alimenta(bytes);
            // The same bytes go to the equipment and to the rules. respondidas counts questions
            // matched, not bytes sent, and the answers stay out of the key counters.
            for (const QByteArray &resposta : respostas.alimenta(bytes)) {
                linha.escreve(resposta);
                ++respondidas;
            }
        }
        if (fds[2].revents & POLLIN) {
            bool fim = false;
            enviaTeclas(le(fifo.fd(), &fim));
        }
        // A pipe whose writer has left may report POLLHUP without POLLIN. It must be read all the
        // same, so that fim drops stdin from the next poll; otherwise poll would return at once
        // every turn.
        if (fds[3].revents & (POLLIN | POLLHUP)) {
            bool fim = false;
            QByteArray teclas = le(STDIN_FILENO, &fim);
            if (fim)
                lerStdin = false;
            if (tecladoAtivo) {
                // In the raw mode used for the terminal Ctrl+C is just another key, so this byte
                // is the way out from the keyboard. Keys typed before it are still sent: "ab",
                // Ctrl+], "cd" sends "ab". Piped input skips this block, so there a 1D passes
                // through as data.
                const qsizetype saida = teclas.indexOf('\x1D'); // Ctrl+]
                if (saida >= 0) {
                    teclas.truncate(saida);
                    sair = true;
                }
                // A keyboard's Backspace commonly arrives as 7F, which becomes 08 here; with del
                // it goes out unchanged.
                if (retrocesso == QLatin1String("bs"))
                    teclas.replace('\x7F', '\x08');
            }
            // The other equipment types have no keyboard, so their keys are read and dropped,
            // apart from the Ctrl+] handled above.
            if (terminal && !teclas.isEmpty())
                enviaTeclas(teclas);
        }
        // Called once per turn, after all the inputs, so whatever arrived together makes a single
        // change of state.
        publica(redesenha);
    }
    painel.termina();
    return 0;
}
