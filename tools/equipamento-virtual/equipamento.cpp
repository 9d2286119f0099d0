/*
 * Holds what the equipment types share: their names, Windows-1252 decoding and the base class's
 * byte loop. alimenta passes bytes singly to the subclass's trata; what that cannot follow comes
 * back through naoEntendido or desconhecido into a bounded list. estado joins that list and the
 * counters to the fields the subclass adds.
 */
#include "equipamento.h"

#include "display.h"
#include "tela.h"

#include <QJsonArray>

namespace {
struct Nome {
    TipoEquipamento tipo;
    const char *nome;
    const char *titulo;
};
constexpr Nome nomes[] = {
    {TipoEquipamento::Torre, "torre", "Display Torre"},
    {TipoEquipamento::Multilinhas, "multilinhas", "Display Multilinhas"},
    {TipoEquipamento::Terminal, "terminal", "Terminal RS-232"},
    {TipoEquipamento::Vga, "vga", "Conversor VGA"},
};

// 80..9F of Windows-1252; 0 where the code page defines nothing.
constexpr char16_t faixa80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

// The match is exact and case-sensitive: "torre" is found, "Torre" is not.
std::optional<TipoEquipamento> tipoPorNome(QStringView nome) {
    for (const Nome &n : nomes)
        if (nome == QLatin1String(n.nome))
            return n.tipo;
    return std::nullopt;
}

QString nomeDoTipo(TipoEquipamento tipo) {
    for (const Nome &n : nomes)
        if (n.tipo == tipo)
            return QString::fromLatin1(n.nome);
    return {};
}

QString tituloDoTipo(TipoEquipamento tipo) {
    for (const Nome &n : nomes)
        if (n.tipo == tipo)
            return QString::fromLatin1(n.titulo);
    return {};
}

QString emHexadecimal(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

std::optional<QChar> caractere1252(unsigned char byte) {
    if (byte >= 0x20 && byte < 0x7F)
        return QChar(byte);
    if (byte >= 0xA0)
        return QChar(byte);
    // 0x80 reads entry 0 and gives U+20AC; 0x81 reads a 0 and falls through to nothing, as 0x7F
    // and the control bytes do.
    if (byte >= 0x80 && byte < 0xA0 && faixa80[byte - 0x80] != 0)
        return QChar(faixa80[byte - 0x80]);
    return std::nullopt;
}

QString texto1252(QByteArrayView bytes) {
    QString texto;
    texto.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // 0x81 has no character, so it becomes U+0081 and the text keeps one QChar per byte.
        texto += caractere1252(b).value_or(QChar(b));
    }
    return texto;
}

void Equipamento::alimenta(QByteArrayView bytes) {
    for (const char c : bytes)
        trata(static_cast<unsigned char>(c));
    m_bytes += bytes.size();
}

QJsonObject Equipamento::estado() const {
    QJsonObject e;
    e.insert(QStringLiteral("tipo"), nomeDoTipo(m_tipo));
    e.insert(QStringLiteral("bytes"), m_bytes);
    acrescentaEstado(e);
    e.insert(QStringLiteral("desconhecidos"), QJsonArray::fromStringList(m_desconhecidos));
    e.insert(QStringLiteral("totalDesconhecidos"), m_totalDesconhecidos);
    return e;
}

void Equipamento::desconhecido(QByteArrayView sequencia) {
    if (sequencia.isEmpty())
        return;
    m_desconhecidos.append(emHexadecimal(sequencia));
    // Only the list is trimmed: after 201 sequences it holds 200, while the total says 201.
    if (m_desconhecidos.size() > limiteDesconhecidos)
        m_desconhecidos.removeFirst();
    ++m_totalDesconhecidos;
}

void Equipamento::naoEntendido(QByteArray antes, unsigned char byte) {
    // Must precede trata below: with the old phase still set, the same byte would break the same
    // sequence again, without end.
    recomeca();
    // After 1B 42, a CR records "1B 42" and then acts as a CR; an "X" records "1B 42 58" and is
    // not shown as text.
    if (byte < 0x20 || byte == 0x7F) {
        desconhecido(antes);
        trata(byte);
        return;
    }
    antes.append(char(byte));
    desconhecido(antes);
}

std::unique_ptr<Equipamento> criaEquipamento(TipoEquipamento tipo) {
    // One class serves two types, so the type is passed on for the constructor to tell them apart.
    switch (tipo) {
    case TipoEquipamento::Torre:
    case TipoEquipamento::Multilinhas:
        return std::make_unique<DisplayLinha>(tipo);
    case TipoEquipamento::Terminal:
    case TipoEquipamento::Vga:
        return std::make_unique<TelaAnsi>(tipo);
    }
    return nullptr;
}
