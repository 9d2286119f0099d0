/*
 * Feeds a 24 by 80 character grid from a byte stream, one byte per call to trata, which keeps its
 * place in m_fase between calls so that a sequence may arrive in pieces. Plain characters go to
 * the grid at the cursor; a finished CSI goes to executaCsi, which moves the cursor, erases, sets
 * colours or turns printing on. While printing, bytes go through imprime to the paper of the
 * selected printer instead of the grid. m_sequencia serves both the CSI and printing phases, so it
 * must be empty when printing begins. tela and acrescentaEstado only read the result.
 */
#include "tela.h"

#include <QJsonArray>

#include <algorithm>

namespace {
constexpr unsigned char ESC = 0x1B, CR = 0x0D, LF = 0x0A, BS = 0x08, TAB = 0x09;
const QByteArray fimDaImpressao("\x1B[4i");

// An empty parameter takes the default; text that is no number, or one too large for int, gives
// -1, which the callers refuse.
int numero(const QByteArray &parametro, int seVazio) {
    if (parametro.isEmpty())
        return seVazio;
    bool ok = false;
    const int n = parametro.toInt(&ok);
    return ok ? n : -1;
}
} // namespace

TelaAnsi::TelaAnsi(TipoEquipamento tipo)
    : Equipamento(tipo), m_terminal(tipo == TipoEquipamento::Terminal) {
    // Rows are filled to full width from the start because escreve and apaga index
    // m_tela[row][column] directly.
    for (int i = 0; i < linhas; ++i)
        m_tela.append(QString(colunas, QLatin1Char(' ')));
}

QString TelaAnsi::nomeDaCor(int cor) {
    static const char *const nomes[] = {"preto", "vermelho", "verde", "amarelo",
                                        "azul",  "magenta",  "ciano", "branco"};
    return cor >= 0 && cor < 8 ? QString::fromLatin1(nomes[cor]) : QString();
}

void TelaAnsi::trata(unsigned char byte) {
    switch (m_fase) {
    case Fase::Texto:
        // BS and TAB never leave the cursor past column 79. With a wrap pending at 80, BS counts
        // from 79 and lands on 78; TAB goes from 3 to 8, and from 75 to 79 instead of 80.
        if (byte == ESC)
            m_fase = Fase::Esc;
        else if (byte == CR)
            m_coluna = 0;
        else if (byte == LF)
            avancaLinha();
        else if (byte == BS)
            m_coluna = qMax(0, qMin(m_coluna, colunas - 1) - 1);
        else if (byte == TAB)
            m_coluna = qMin(colunas - 1, (m_coluna / 8 + 1) * 8);
        else if (const auto c = caractere1252(byte))
            escreve(*c);
        else
            desconhecido(QByteArrayView(&byte, 1));
        return;
    case Fase::Esc:
        if (byte == '[') {
            m_sequencia = "\x1B[";
            m_fase = Fase::Csi;
        } else {
            naoEntendido("\x1B", byte);
        }
        return;
    case Fase::Csi:
        if (byte >= 0x40 && byte <= 0x7E) {
            m_sequencia.append(char(byte));
            // The phase is set before the command runs: ESC [ 5 i changes it to Imprimindo, and
            // the opposite order would undo that.
            m_fase = Fase::Texto;
            executaCsi();
        } else if (byte >= 0x20 && byte <= 0x3F && m_sequencia.size() < limiteCsi) {
            // The limit counts ESC [ as well, so 30 bytes fit between it and the final byte.
            m_sequencia.append(char(byte));
        } else {
            naoEntendido(m_sequencia, byte);
        }
        return;
    case Fase::Imprimindo:
        // Everything goes to the printer until ESC [ 4 i, which may come in pieces.
        if (byte == static_cast<unsigned char>(fimDaImpressao[m_sequencia.size()])) {
            m_sequencia.append(char(byte));
            if (m_sequencia == fimDaImpressao) {
                m_sequencia.clear();
                m_fase = Fase::Texto;
            }
            return;
        }
        // The bytes held back were data after all, so they are printed before this one. Only ESC
        // can begin the end mark again: ESC [ 4 ESC [ 4 i prints ESC [ 4 and then stops printing.
        imprime(m_sequencia);
        m_sequencia.clear();
        if (byte == ESC)
            m_sequencia.append(char(byte));
        else
            imprime(QByteArrayView(&byte, 1));
        return;
    }
}

// Only the parsing starts over; grid, cursor, colours and paper stay. A partly matched end mark is
// dropped, not printed.
void TelaAnsi::recomeca() {
    m_fase = Fase::Texto;
    m_sequencia.clear();
}

void TelaAnsi::escreve(QChar c) {
    // The wrap waits for the next character, so 80 characters followed by CR LF leave no empty row
    // between.
    if (m_coluna >= colunas) {
        m_coluna = 0;
        avancaLinha();
    }
    m_tela[m_linha][m_coluna] = c;
    ++m_coluna;
}

void TelaAnsi::avancaLinha() {
    if (m_linha + 1 < linhas) {
        ++m_linha;
        return;
    }
    // On the last row the grid scrolls and m_linha stays; the column is kept in either case.
    m_tela.removeFirst();
    m_tela.append(QString(colunas, QLatin1Char(' ')));
}

// Blanks from one position to another, both included, in reading order.
void TelaAnsi::apaga(int deLinha, int deColuna, int ateLinha, int ateColuna) {
    // From (2,10) to (4,5) this blanks row 2 from column 10, all of row 3, and row 4 up to column
    // 5.
    for (int l = deLinha; l <= ateLinha; ++l) {
        const int de = l == deLinha ? deColuna : 0;
        const int ate = l == ateLinha ? ateColuna : colunas - 1;
        for (int c = de; c <= ate && c < colunas; ++c)
            m_tela[l][c] = QLatin1Char(' ');
    }
}

void TelaAnsi::executaCsi() {
    const QByteArray seq = m_sequencia;
    m_sequencia.clear();
    const char final = seq.back();
    QByteArray corpo = seq.mid(2, seq.size() - 3);
    const bool privado = corpo.startsWith('?');
    if (privado)
        corpo.remove(0, 1);
    // Splitting an empty body gives one empty parameter, so ESC [ H and ESC [ J reach their
    // defaults with n equal to 1.
    const QList<QByteArray> parametros = corpo.split(';');
    const int n = parametros.size();
    // Intermediate bytes (20..2F) change what a command means; none of ours has them.
    const bool intermediarios =
        std::any_of(corpo.begin(), corpo.end(), [](char c) { return c >= 0x20 && c <= 0x2F; });

    bool entendido = false;
    if (intermediarios) {
        entendido = false;
    } else if (!privado && final == 'H' && n <= 2) {
        const int l = numero(parametros.value(0), 1);
        const int c = numero(parametros.value(1), 1);
        if (l >= 0 && c >= 0) {
            // Parameters count from 1 and the grid from 0: 5;10 becomes row 4, column 9. Zero acts
            // as 1, and 99 stops at the last row.
            m_linha = qBound(0, l - 1, linhas - 1);
            m_coluna = qBound(0, c - 1, colunas - 1);
            entendido = true;
        }
    } else if (!privado && final == 'J' && n == 1) {
        const int modo = numero(parametros[0], 0);
        const int coluna = qMin(m_coluna, colunas - 1);
        entendido = true;
        if (modo == 0)
            apaga(m_linha, coluna, linhas - 1, colunas - 1);
        else if (modo == 1)
            apaga(0, 0, m_linha, coluna);
        else if (modo == 2)
            apaga(0, 0, linhas - 1, colunas - 1);
        else
            entendido = false;
    } else if (m_terminal && privado && n == 1 && parametros[0] == "24" &&
               (final == 'h' || final == 'l')) {
        m_impressora = final == 'h' ? Impressora::Serial : Impressora::Paralela;
        entendido = true;
    } else if (m_terminal && !privado && final == 'i' && parametros == QList<QByteArray>{"5"}) {
        m_fase = Fase::Imprimindo;
        entendido = true;
    } else if (!m_terminal && !privado && final == 'm') {
        entendido = executaCor(parametros);
    }
    if (!entendido)
        desconhecido(seq);
}

// All or nothing: a list with one code the converter does not know changes nothing.
bool TelaAnsi::executaCor(const QList<QByteArray> &parametros) {
    // Work is done on copies so that 31;99 leaves the font as it was, although 31 was accepted
    // before 99 failed.
    int fundo = m_fundo, fonte = m_fonte;
    bool sublinhado = m_sublinhado;
    for (const QByteArray &p : parametros) {
        const int codigo = numero(p, 0);
        if (codigo == 0) {
            fundo = Preto;
            fonte = Branco;
            sublinhado = false;
        } else if (codigo == 4) {
            sublinhado = true;
        } else if (codigo >= 30 && codigo <= 37) {
            fonte = codigo - 30;
        } else if (codigo >= 40 && codigo <= 47) {
            fundo = codigo - 40;
        } else {
            return false;
        }
    }
    m_fundo = fundo;
    m_fonte = fonte;
    m_sublinhado = sublinhado;
    return true;
}

void TelaAnsi::imprime(QByteArrayView bytes) {
    QByteArray &papel = m_impressora == Impressora::Serial ? m_impressoSerial : m_impressoParalela;
    papel.append(bytes);
    if (papel.size() > limiteImpresso)
        papel.remove(0, papel.size() - limiteImpresso);
}

QStringList TelaAnsi::tela() const {
    QStringList linhasVisiveis;
    for (const QString &l : m_tela) {
        qsizetype fim = l.size();
        while (fim > 0 && l[fim - 1] == QLatin1Char(' '))
            --fim;
        linhasVisiveis.append(l.left(fim));
    }
    // Only empty rows at the end go; those in between stay, so an index in the list is still the
    // row number.
    while (!linhasVisiveis.isEmpty() && linhasVisiveis.last().isEmpty())
        linhasVisiveis.removeLast();
    return linhasVisiveis;
}

void TelaAnsi::acrescentaEstado(QJsonObject &estado) const {
    estado.insert(QStringLiteral("tela"), QJsonArray::fromStringList(tela()));
    estado.insert(QStringLiteral("cursor"), QJsonArray{m_linha, m_coluna});
    if (m_terminal) {
        estado.insert(QStringLiteral("impressora"), m_impressora == Impressora::Serial
                                                        ? QStringLiteral("serial")
                                                        : QStringLiteral("paralela"));
        estado.insert(QStringLiteral("imprimindo"), imprimindo());
        estado.insert(QStringLiteral("impressoSerial"), texto1252(m_impressoSerial));
        estado.insert(QStringLiteral("impressoParalela"), texto1252(m_impressoParalela));
    } else {
        estado.insert(QStringLiteral("fundo"), nomeDaCor(m_fundo));
        estado.insert(QStringLiteral("fonte"), nomeDaCor(m_fonte));
        estado.insert(QStringLiteral("sublinhado"), m_sublinhado);
    }
}
