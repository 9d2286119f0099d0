#pragma once
// The equipment's own side of the line: a parser fed with byte chunks, in any cut, that keeps
// what the equipment shows. No I/O here, so every sequence can be tried alone.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

enum class TipoEquipamento { Torre, Multilinhas, Terminal, Vga };

std::optional<TipoEquipamento> tipoPorNome(QStringView nome);
QString nomeDoTipo(TipoEquipamento tipo);   // "torre", "multilinhas", ...
QString tituloDoTipo(TipoEquipamento tipo); // "Display Torre", ...

// "1B 5B 48": how a sequence that the equipment does not understand is shown.
QString emHexadecimal(QByteArrayView bytes);

// The character a Windows-1252 byte shows, or nothing for control bytes and the five bytes the
// code page leaves undefined.
std::optional<QChar> caractere1252(unsigned char byte);
// Every byte kept: undefined ones as their Latin-1 code point (text sent to a printer).
QString texto1252(QByteArrayView bytes);

class Equipamento {
public:
    explicit Equipamento(TipoEquipamento tipo) : m_tipo(tipo) {}
    virtual ~Equipamento() = default;
    Equipamento(const Equipamento &) = delete;
    Equipamento &operator=(const Equipamento &) = delete;

    TipoEquipamento tipo() const { return m_tipo; }

    // A sequence may be cut anywhere between two chunks; the rest waits for the next one.
    void alimenta(QByteArrayView bytes);

    // The whole state: what the equipment shows, plus the sequences it did not understand.
    QJsonObject estado() const;

    // Most recent last; the oldest are dropped past limiteDesconhecidos.
    const QStringList &desconhecidos() const { return m_desconhecidos; }
    qint64 totalDesconhecidos() const { return m_totalDesconhecidos; }
    static constexpr int limiteDesconhecidos = 200;

protected:
    virtual void trata(unsigned char byte) = 0;
    virtual void acrescentaEstado(QJsonObject &estado) const = 0;
    // Back to plain text, with no sequence under way.
    virtual void recomeca() = 0;
    void desconhecido(QByteArrayView sequencia);
    // A sequence broken by a byte it cannot hold: what came before is not understood; a control
    // byte is then handled on its own, a printable one is part of what was not understood.
    void naoEntendido(QByteArray antes, unsigned char byte);

private:
    TipoEquipamento m_tipo;
    qint64 m_bytes = 0;
    QStringList m_desconhecidos;
    qint64 m_totalDesconhecidos = 0;
};

std::unique_ptr<Equipamento> criaEquipamento(TipoEquipamento tipo);
