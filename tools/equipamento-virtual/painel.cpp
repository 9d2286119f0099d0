/*
 * Turns the equipment's JSON state into text and writes it to stdout, either redrawn in place on
 * the alternate screen or as plain blocks one after another. desenha finds the terminal's size,
 * has texto build the whole panel, then adds the control sequences for redrawing. texto picks its
 * layout by whether the state has a "texto" key: a single display line with its backlight, or a
 * screen of rows with a cursor. inicia must come before the first drawing and termina after the
 * last, with m_iniciado keeping the two paired.
 */
#include "painel.h"

#include <QJsonArray>
#include <QStringList>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const QString esc = QStringLiteral("\x1B[");

// The list follows the ANSI colour order, so the index can be added to 30 for text or 40 for
// background. A name not in the list gives -1.
int indiceDaCor(const QString &nome) {
    static const QStringList cores = {QStringLiteral("preto"), QStringLiteral("vermelho"),
                                      QStringLiteral("verde"), QStringLiteral("amarelo"),
                                      QStringLiteral("azul"),  QStringLiteral("magenta"),
                                      QStringLiteral("ciano"), QStringLiteral("branco")};
    return int(cores.indexOf(nome));
}

// Printer paper as lines: LF and CR end a line, other control bytes stand as a dot.
QStringList linhasDoPapel(const QString &papel, int quantas) {
    QString limpo;
    for (const QChar c : papel)
        limpo += c == QLatin1Char('\r') || c == QLatin1Char('\n') ? QLatin1Char('\n')
                 : c.unicode() < 0x20                             ? QLatin1Char('.')
                                                                  : c;
    // Dropping empty parts makes CR LF count as one break, and drops blank lines too.
    // "A\r\n\nB\x1B" becomes "A" and "B.".
    QStringList linhas = limpo.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (linhas.size() > quantas)
        linhas = linhas.mid(linhas.size() - quantas);
    return linhas;
}

// The link and the line rate are left out when empty or 0, so the second line holds only what is
// known.
QString cabecalho(const QJsonObject &e) {
    QString s =
        QStringLiteral("Equipamento virtual: %1\n").arg(e[QStringLiteral("titulo")].toString());
    s += QStringLiteral("Dispositivo: %1").arg(e[QStringLiteral("dispositivo")].toString());
    const QString link = e[QStringLiteral("link")].toString();
    if (!link.isEmpty())
        s += QStringLiteral("   Link: %1").arg(link);
    const int velocidade = e[QStringLiteral("velocidade")].toInt();
    if (velocidade > 0)
        s += QStringLiteral("   Linha: %1 bps").arg(velocidade);
    s += QLatin1Char('\n');
    return s;
}

QString rodapeComum(const QJsonObject &e) {
    QString s = QStringLiteral("Bytes recebidos: %1").arg(e[QStringLiteral("bytes")].toInteger());
    if (e.contains(QStringLiteral("teclasEnviadas"))) {
        s += QStringLiteral("   Teclas enviadas: %1")
                 .arg(e[QStringLiteral("teclasEnviadas")].toInteger());
        const qint64 perdidas = e[QStringLiteral("teclasPerdidas")].toInteger();
        if (perdidas > 0)
            s += QStringLiteral(" (perdidas, linha cheia: %1)").arg(perdidas);
    }
    s += QLatin1Char('\n');
    const QJsonArray desconhecidos = e[QStringLiteral("desconhecidos")].toArray();
    const qint64 total = e[QStringLiteral("totalDesconhecidos")].toInteger();
    if (total > 0) {
        QStringList ultimas;
        // Starts at the sixth entry from the end: 9 entries start at index 3, while 4 would give
        // -2 and start at 0.
        for (qsizetype i = qMax<qsizetype>(0, desconhecidos.size() - 6); i < desconhecidos.size();
             ++i)
            ultimas += desconhecidos[i].toString();
        s += QStringLiteral("Não entendido (hex), %1 no total; últimos: %2\n")
                 .arg(total)
                 .arg(ultimas.join(QStringLiteral(" | ")));
    } else {
        s += QStringLiteral("Não entendido: nada\n");
    }
    return s;
}
} // namespace

// Gives the screen back even if main didn't call termina; after an explicit call this does
// nothing.
Painel::~Painel() {
    termina();
}

void Painel::inicia() {
    if (m_ansi && !m_iniciado) {
        // Switches to the alternate screen and hides the cursor, leaving the shell's earlier
        // output intact underneath.
        std::fputs("\x1B[?1049h\x1B[?25l", stdout);
        std::fflush(stdout);
        m_iniciado = true;
    }
}

void Painel::termina() {
    if (m_iniciado) {
        // Undoes inicia: resets the attributes, shows the cursor and returns to the normal screen.
        std::fputs("\x1B[0m\x1B[?25h\x1B[?1049l", stdout);
        std::fflush(stdout);
        m_iniciado = false;
    }
}

QString Painel::texto(const QJsonObject &e, const QString &rodape, int linhasTela,
                      int colunasTela) const {
    // Gives an empty string without ANSI, so the same code builds both the coloured and the plain
    // panel.
    const auto sgr = [this](const QString &codigos) {
        return m_ansi ? esc + codigos + QLatin1Char('m') : QString();
    };
    QString s = cabecalho(e) + QLatin1Char('\n');
    const QString tipo = e[QStringLiteral("tipo")].toString();

    if (e.contains(QStringLiteral("texto"))) {
        const QString texto = e[QStringLiteral("texto")].toString();
        const bool luz = e[QStringLiteral("luz")].toBool();
        // At least 40 columns, and one more than the text when it is longer: 20 characters give
        // 40, 45 give 46.
        const int largura = int(qMax<qsizetype>(40, texto.size() + 1));
        s += QLatin1Char('+') + QString(largura, QLatin1Char('-')) + QStringLiteral("+\n");
        // Bold when the light is on and dim when it is off; the reset before the border keeps the
        // frame unstyled.
        s += QLatin1Char('|') + (luz ? sgr(QStringLiteral("1")) : sgr(QStringLiteral("2"))) +
             texto.leftJustified(largura) + sgr(QStringLiteral("0")) + QStringLiteral("|\n");
        s += QLatin1Char('+') + QString(largura, QLatin1Char('-')) + QStringLiteral("+\n");
        s += QStringLiteral("Luz de fundo: %1\n")
                 .arg(luz ? QStringLiteral("ACESA") : QStringLiteral("APAGADA"));
        if (e.contains(QStringLiteral("modo"))) {
            const QJsonValue modo = e[QStringLiteral("modo")];
            // A null mode means none was set, which is kept apart from mode 0.
            s += QStringLiteral("Modo: %1\n")
                     .arg(modo.isNull() ? QStringLiteral("nenhum") : QString::number(modo.toInt()));
        }
    } else {
        const QJsonArray tela = e[QStringLiteral("tela")].toArray();
        const QJsonArray cursor = e[QStringLiteral("cursor")].toArray();
        const int linhaCursor = cursor.at(0).toInt(), colunaCursor = cursor.at(1).toInt();
        const bool terminal = tipo == QLatin1String("terminal");
        // Rows of the equipment's screen that fit in ours, the cursor's row always among them.
        const int resto = terminal ? 14 : 10;
        // On a 24-line host the terminal gets 24 - 14 = 10 rows and the other type 24 - 10 = 14.
        // The result stays between 3 and 24, however small or large the window.
        const int visiveis = qBound(3, linhasTela - resto, 24);
        // With 10 rows visible, a cursor on row 9 shows rows 0 to 9; on row 15 the first is 15 + 1
        // - 10 = 6, which puts the cursor on the last row shown.
        const int primeira = linhaCursor < visiveis ? 0 : linhaCursor + 1 - visiveis;
        // Two columns go to the side borders, so an 80-column host shows 78 of the equipment's
        // columns.
        const int largura = qMin(80, qMax(20, colunasTela - 2));
        QString cores;
        if (!terminal) {
            const int fundo = indiceDaCor(e[QStringLiteral("fundo")].toString());
            const int fonte = indiceDaCor(e[QStringLiteral("fonte")].toString());
            // White on blue gives 37;44, and underlining makes it 37;44;4.
            cores = sgr(QStringLiteral("%1;%2%3")
                            .arg(30 + fonte)
                            .arg(40 + fundo)
                            .arg(e[QStringLiteral("sublinhado")].toBool() ? QStringLiteral(";4")
                                                                          : QString()));
        }
        s += QLatin1Char('+') + QString(largura, QLatin1Char('-')) + QStringLiteral("+\n");
        for (int l = primeira; l < primeira + visiveis; ++l) {
            // Pads or cuts to exactly largura, so the right border lines up and the cursor's
            // column can be indexed below. A row past the end of the array comes out blank.
            QString linha = tela.at(l).toString().leftJustified(largura, QLatin1Char(' '), true);
            s += QLatin1Char('|') + cores;
            // The real cursor is hidden, so its cell is drawn in reverse video. Code 27 ends only
            // the reversal, keeping the row's colours for what follows. A cursor beyond the cut
            // width is not drawn.
            if (m_ansi && l == linhaCursor && colunaCursor < largura) {
                s += linha.left(colunaCursor) + sgr(QStringLiteral("7")) + linha.at(colunaCursor) +
                     sgr(QStringLiteral("27")) + linha.mid(colunaCursor + 1);
            } else {
                s += linha;
            }
            s += sgr(QStringLiteral("0")) + QStringLiteral("|\n");
        }
        s += QLatin1Char('+') + QString(largura, QLatin1Char('-')) + QStringLiteral("+\n");
        if (terminal) {
            s += QStringLiteral("Impressora escolhida: %1%2\n")
                     .arg(e[QStringLiteral("impressora")].toString(),
                          e[QStringLiteral("imprimindo")].toBool()
                              ? QStringLiteral("   (imprimindo)")
                              : QString());
            for (const auto &[chave, nome] :
                 {std::pair{QStringLiteral("impressoSerial"), QStringLiteral("serial")},
                  std::pair{QStringLiteral("impressoParalela"), QStringLiteral("paralela")}}) {
                const QStringList papel = linhasDoPapel(e[chave].toString(), 2);
                s += QStringLiteral("Impresso na %1:%2\n")
                         .arg(nome, papel.isEmpty() ? QStringLiteral(" nada") : QString());
                // With the two-space indent, an 80-column host shows at most 79 columns, so a long
                // printed line doesn't wrap and upset the row count.
                for (const QString &l : papel)
                    s += QStringLiteral("  ") + l.left(colunasTela - 3) + QLatin1Char('\n');
            }
        } else {
            s += QStringLiteral("Fundo: %1   Fonte: %2%3\n")
                     .arg(e[QStringLiteral("fundo")].toString(),
                          e[QStringLiteral("fonte")].toString(),
                          e[QStringLiteral("sublinhado")].toBool() ? QStringLiteral("   Sublinhado")
                                                                   : QString());
        }
    }
    s += rodapeComum(e);
    s += rodape + QLatin1Char('\n');
    return s;
}

void Painel::desenha(const QJsonObject &estado, const QString &rodape) {
    // Used for plain output, and when the terminal can't tell its size or reports no rows.
    int linhas = 24, colunas = 80;
    winsize w{};
    if (m_ansi && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0) {
        linhas = w.ws_row;
        colunas = w.ws_col;
    }
    QString s = texto(estado, rodape, linhas, colunas);
    if (m_ansi) {
        // Redrawn in place, each line cleared to its end, so the panel never flickers.
        s.replace(QLatin1Char('\n'), QStringLiteral("\x1B[K\r\n"));
        // Starts from the top left corner and finally erases everything below, so a shorter panel
        // leaves no rows of a taller one behind.
        s = QStringLiteral("\x1B[H") + s + QStringLiteral("\x1B[J");
    } else {
        // A blank line separates one printed state from the next.
        s += QLatin1Char('\n');
    }
    const QByteArray bytes = s.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
