#pragma once
// Answers of a piece of equipment that talks back (--responde TEXTO=RESPOSTA): when what it
// received holds TEXTO, it writes RESPOSTA to the line. No I/O here, so that a question cut
// between two reads can be tried alone.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

struct Resposta {
    QByteArray pergunta; // never empty
    QByteArray resposta;
};

// "V?\r=OK\r\n": the text before the first plain '=' and the answer after it, as Windows-1252
// bytes, with \r \n \t \\ and \xHH (\x3D for an '=' in the question). Nothing, with the reason,
// for an empty question, a bad escape or a character Windows-1252 lacks.
std::optional<Resposta> respostaDaOpcao(const QString &opcao, QString *erro);

class Respostas {
public:
    explicit Respostas(QList<Resposta> regras = {});

    bool vazia() const { return m_regras.isEmpty(); }

    // The answers these bytes call for: one for each question received, in the order the
    // questions ended, whatever cut the line made. A question answered is used up: its bytes
    // do not answer a second time.
    QList<QByteArray> alimenta(QByteArrayView bytes);

private:
    QList<Resposta> m_regras;
    QByteArray m_recebido; // the tail a question cut by the read may still end in
    qsizetype m_maior = 0;
};
