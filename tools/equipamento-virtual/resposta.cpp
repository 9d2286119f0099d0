/*
 * Makes the equipment answer set texts with set replies. respostaDaOpcao turns one TEXTO=RESPOSTA
 * option into a pair of byte strings, and Respostas holds the pairs and searches the incoming
 * stream for their questions. alimenta keeps the unmatched tail between calls, so a question split
 * over two reads is still found.
 */
#include "resposta.h"

#include "equipamento.h"

namespace {
int valorHex(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Looks for the byte that caractere1252 maps to this character, so a rule typed with accents
// compares equal to the bytes on the line.
std::optional<char> byte1252(QChar c) {
    if (c.unicode() < 0x80)
        return char(c.unicode());
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (caractere1252(static_cast<unsigned char>(b)) == c)
            return char(b);
    }
    return std::nullopt;
}
} // namespace

std::optional<Resposta> respostaDaOpcao(const QString &opcao, QString *erro) {
    QByteArray partes[2];
    int parte = 0;
    for (qsizetype i = 0; i < opcao.size(); ++i) {
        const QChar c = opcao.at(i);
        // Only the first = separates, so "A=B=C" asks "A" and answers "B=C". A question containing
        // = needs \x3D.
        if (c == u'=' && parte == 0) {
            parte = 1;
            continue;
        }
        if (c != u'\\') {
            const std::optional<char> b = byte1252(c);
            if (!b) {
                *erro = QStringLiteral("--responde: \"%1\" não existe em Windows-1252; use \\xHH")
                            .arg(c);
                return std::nullopt;
            }
            partes[parte] += *b;
            continue;
        }
        // A backslash at the very end gives a null character, which matches no escape and ends in
        // the error below.
        const QChar e = i + 1 < opcao.size() ? opcao.at(i + 1) : QChar();
        i += 1;
        if (e == u'r') {
            partes[parte] += '\r';
        } else if (e == u'n') {
            partes[parte] += '\n';
        } else if (e == u't') {
            partes[parte] += '\t';
        } else if (e == u'\\') {
            partes[parte] += '\\';
        } else if (e == u'x' && i + 2 < opcao.size() && valorHex(opcao.at(i + 1)) >= 0 &&
                   valorHex(opcao.at(i + 2)) >= 0) {
            partes[parte] += char(valorHex(opcao.at(i + 1)) * 16 + valorHex(opcao.at(i + 2)));
            i += 2;
        } else {
            *erro = QStringLiteral("--responde: escape inválido em \"%1\" (use \\r \\n \\t \\\\ "
                                   "ou \\xHH)")
                        .arg(opcao);
            return std::nullopt;
        }
    }
    // An empty question would match at position 0 and consume nothing, so alimenta would never
    // finish. An empty answer is accepted.
    if (parte == 0 || partes[0].isEmpty()) {
        *erro = QStringLiteral("--responde espera TEXTO=RESPOSTA com TEXTO não vazio, não \"%1\"")
                    .arg(opcao);
        return std::nullopt;
    }
    return Resposta{partes[0], partes[1]};
}

Respostas::Respostas(QList<Resposta> regras) : m_regras(std::move(regras)) {
    for (const Resposta &r : m_regras)
        m_maior = qMax(m_maior, r.pergunta.size());
}

// Returns the answers in the order their questions end. With a longest question of 5 bytes, the
// last 4 are kept for the next call.
QList<QByteArray> Respostas::alimenta(QByteArrayView bytes) {
    if (m_regras.isEmpty())
        return {};
    m_recebido += bytes;
    QList<QByteArray> saida;
    for (;;) {
        // The question that ends first; of two ending together, the longer (it holds the other).
        qsizetype fim = -1;
        const Resposta *escolhida = nullptr;
        for (const Resposta &r : m_regras) {
            const qsizetype onde = m_recebido.indexOf(r.pergunta);
            if (onde < 0)
                continue;
            // With questions "B" and "AB", the input "xAB" ends both at 3, and "AB" wins.
            const qsizetype f = onde + r.pergunta.size();
            if (fim < 0 || f < fim ||
                (f == fim && r.pergunta.size() > escolhida->pergunta.size())) {
                fim = f;
                escolhida = &r;
            }
        }
        if (!escolhida)
            break;
        saida << escolhida->resposta;
        // Removes everything up to the question's end, so no byte serves two matches and the loop
        // always advances.
        m_recebido.remove(0, fim);
    }
    // Only what could still be the start of a question is kept.
    if (m_recebido.size() > m_maior - 1)
        m_recebido.remove(0, m_recebido.size() - (m_maior - 1));
    return saida;
}
