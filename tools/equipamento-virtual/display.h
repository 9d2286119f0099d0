#pragma once
// Tower and multi-line displays: one text line, the backlight and, on the multi-line display,
// the display mode.
#include "equipamento.h"

class DisplayLinha : public Equipamento {
public:
    explicit DisplayLinha(TipoEquipamento tipo);

    const QString &texto() const { return m_texto; }
    bool luz() const { return m_luz; }
    int modo() const { return m_modo; } // -1 until a mode command comes

    // Past this the line runs off to the left, as on a marquee, instead of growing forever.
    static constexpr int limiteTexto = 4096;

protected:
    void trata(unsigned char byte) override;
    void acrescentaEstado(QJsonObject &estado) const override;
    void recomeca() override;

private:
    enum class Fase { Texto, Esc, EscB, EscG };
    void escreve(QChar c);

    bool m_temModo;
    Fase m_fase = Fase::Texto;
    QString m_texto;
    int m_cursor = 0;
    bool m_linhaNova = false; // after LF: the next character starts a fresh line
    bool m_luz = true;
    int m_modo = -1;
};
