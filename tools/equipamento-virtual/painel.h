#pragma once
// What the equipment shows, drawn in the terminal that runs it. Drawn from the state object
// alone, the same one that --estado prints, so what a person sees is what a test reads.
#include <QJsonObject>
#include <QString>

class Painel {
public:
    // With ansi, the panel owns the screen (alternate screen, redrawn in place); without, each
    // change is printed as plain text below the last.
    explicit Painel(bool ansi) : m_ansi(ansi) {}
    ~Painel();
    Painel(const Painel &) = delete;
    Painel &operator=(const Painel &) = delete;

    void inicia();
    void termina();
    void desenha(const QJsonObject &estado, const QString &rodape);

    // Builds the text without writing it; linhasTela and colunasTela are the host terminal's.
    QString texto(const QJsonObject &estado, const QString &rodape, int linhasTela,
                  int colunasTela) const;

private:
    bool m_ansi;
    bool m_iniciado = false;
};
