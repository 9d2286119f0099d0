#pragma once
// A screen driven by ANSI sequences: the RS-232 terminal (with its printer pass-through) and
// the VGA converter (with its colours).
#include "equipamento.h"

#include <QList>

class TelaAnsi : public Equipamento {
public:
    explicit TelaAnsi(TipoEquipamento tipo);

    static constexpr int linhas = 24;
    static constexpr int colunas = 80;
    // A CSI longer than this is noise, not a command.
    static constexpr int limiteCsi = 32;
    // What each printer keeps of its paper.
    static constexpr int limiteImpresso = 65536;

    enum class Impressora { Serial, Paralela };
    enum Cor { Preto, Vermelho, Verde, Amarelo, Azul, Magenta, Ciano, Branco };
    static QString nomeDaCor(int cor);

    QStringList tela() const; // rows without trailing blanks, empty rows at the end dropped
    int linhaCursor() const { return m_linha; }
    int colunaCursor() const { return m_coluna; }
    Impressora impressora() const { return m_impressora; }
    bool imprimindo() const { return m_fase == Fase::Imprimindo; }
    const QByteArray &impresso(Impressora i) const {
        return i == Impressora::Serial ? m_impressoSerial : m_impressoParalela;
    }
    int fundo() const { return m_fundo; }
    int fonte() const { return m_fonte; }
    bool sublinhado() const { return m_sublinhado; }

protected:
    void trata(unsigned char byte) override;
    void acrescentaEstado(QJsonObject &estado) const override;
    void recomeca() override;

private:
    enum class Fase { Texto, Esc, Csi, Imprimindo };
    void escreve(QChar c);
    void avancaLinha();
    void apaga(int deLinha, int deColuna, int ateLinha, int ateColuna);
    void executaCsi();
    bool executaCor(const QList<QByteArray> &parametros);
    void imprime(QByteArrayView bytes);

    bool m_terminal;
    Fase m_fase = Fase::Texto;
    QByteArray m_sequencia; // the CSI so far, or the part of ESC [ 4 i met while printing
    QList<QString> m_tela;
    int m_linha = 0;
    int m_coluna = 0; // may stand at colunas: the next character wraps
    Impressora m_impressora = Impressora::Paralela;
    QByteArray m_impressoSerial;
    QByteArray m_impressoParalela;
    int m_fundo = Preto;
    int m_fonte = Branco;
    bool m_sublinhado = false;
};
