#include "display.h"

#include <QJsonValue>

namespace {
constexpr unsigned char ESC = 0x1B, CR = 0x0D, LF = 0x0A;
}

DisplayLinha::DisplayLinha(TipoEquipamento tipo)
    : Equipamento(tipo), m_temModo(tipo == TipoEquipamento::Multilinhas) {}

void DisplayLinha::trata(unsigned char byte) {
    switch (m_fase) {
    case Fase::Texto:
        if (byte == ESC)
            m_fase = Fase::Esc;
        else if (byte == CR)
            m_cursor = 0;
        else if (byte == LF)
            m_linhaNova = true;
        else if (const auto c = caractere1252(byte))
            escreve(*c);
        else
            desconhecido(QByteArrayView(&byte, 1));
        return;
    case Fase::Esc:
        if (byte == 'A') {
            m_texto.clear();
            m_cursor = 0;
            m_linhaNova = false;
            m_fase = Fase::Texto;
        } else if (byte == 'B') {
            m_fase = Fase::EscB;
        } else if (byte == 'G' && m_temModo) {
            m_fase = Fase::EscG;
        } else {
            naoEntendido("\x1B", byte);
        }
        return;
    case Fase::EscB:
        if (byte == 'D' || byte == 'L') {
            m_luz = byte == 'L';
            m_fase = Fase::Texto;
        } else {
            naoEntendido("\x1B"
                         "B",
                         byte);
        }
        return;
    case Fase::EscG:
        // The mode is a byte value, not a digit: whatever comes is the parameter.
        m_fase = Fase::Texto;
        if (byte <= 3) {
            m_modo = byte;
        } else {
            const char seq[] = {char(ESC), 'G', char(byte)};
            desconhecido(QByteArrayView(seq, 3));
        }
        return;
    }
}

// A byte that cannot continue a sequence: the sequence so far is shown as not understood. A
// control byte or a new ESC is not swallowed with it, so a line end or the next command is kept.
void DisplayLinha::recomeca() {
    m_fase = Fase::Texto;
}

void DisplayLinha::escreve(QChar c) {
    if (m_linhaNova) {
        // LF keeps the column, as on any line printer; CR LF starts at the left.
        m_texto = QString(m_cursor, QLatin1Char(' '));
        m_linhaNova = false;
    }
    if (m_cursor > m_texto.size())
        m_texto.append(QString(m_cursor - m_texto.size(), QLatin1Char(' ')));
    if (m_cursor < m_texto.size())
        m_texto[m_cursor] = c;
    else
        m_texto.append(c);
    ++m_cursor;
    if (m_texto.size() > limiteTexto) {
        const int sobra = int(m_texto.size()) - limiteTexto;
        m_texto.remove(0, sobra);
        m_cursor -= sobra;
    }
}

void DisplayLinha::acrescentaEstado(QJsonObject &estado) const {
    estado.insert(QStringLiteral("texto"), m_texto);
    estado.insert(QStringLiteral("cursor"), m_cursor);
    estado.insert(QStringLiteral("linhaNova"), m_linhaNova);
    estado.insert(QStringLiteral("luz"), m_luz);
    if (m_temModo)
        estado.insert(QStringLiteral("modo"), m_modo < 0 ? QJsonValue() : QJsonValue(m_modo));
}
