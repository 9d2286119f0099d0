// The equipment's parser fed with the byte streams TesteSerial sends, whole, cut in two at
// every point, cut in three and byte by byte: a sequence that arrives in pieces must leave the
// equipment exactly as if it had come at once. The answers of --responde the same way.
#include "equipamento.h"
#include "resposta.h"
#include "tela.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// Feeds byte streams to the equipment objects and to the answering rules, and compares the JSON
// state or the answers with tables. alimentado turns a type and a list of pieces into a final
// state; confereCampos checks the fields a row names, and confereCortes repeats the stream in
// pieces and wants the same state each time. Streams with known and with unrecognised sequences
// have separate tables, since the latter also fix what is recorded. The last tests cover the
// option text that respostaDaOpcao parses and the matching in Respostas, which is cut up in the
// same way. Spaces in the hex strings only group bytes, as fromHex skips them.
QByteArray hex(const char *texto) {
    return QByteArray::fromHex(QByteArray(texto));
}

// Builds a new equipment for each call, so nothing carries over between two feedings. The state is
// read once, after the last piece; an empty list gives the initial state.
QJsonObject alimentado(TipoEquipamento tipo, const QList<QByteArray> &pedacos) {
    auto e = criaEquipamento(tipo);
    for (const QByteArray &p : pedacos)
        e->alimenta(p);
    return e->estado();
}

// QJsonObject keeps its keys sorted, so equal objects give equal text and the result can be
// compared as well as printed.
QString json(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Every field of esperado has that value in the state (the others are not looked at).
void confereCampos(const QJsonObject &estado, const QJsonObject &esperado) {
    // A field that the state lacks reads as undefined, which equals neither a value nor null, so a
    // misspelt key fails. A failure returns from this helper only: the test is marked as failed
    // but its caller goes on.
    for (auto it = esperado.begin(); it != esperado.end(); ++it)
        QVERIFY2(estado.value(it.key()) == it.value(),
                 qPrintable(
                     QStringLiteral("%1: esperado %2 em %3")
                         .arg(it.key(), json(QJsonObject{{it.key(), it.value()}}), json(estado))));
}

// Takes the state after the whole stream as the reference, so it proves that cuts do not matter,
// not that the state is right; the callers check that with confereCampos.
void confereCortes(TipoEquipamento tipo, const QByteArray &fluxo) {
    const QJsonObject inteiro = alimentado(tipo, {fluxo});
    // Both ends are included, so the first and last rounds also feed an empty piece, which must
    // change nothing.
    for (qsizetype i = 0; i <= fluxo.size(); ++i) {
        const QJsonObject cortado = alimentado(tipo, {fluxo.left(i), fluxo.mid(i)});
        QVERIFY2(cortado == inteiro, qPrintable(QStringLiteral("corte em %1: %2\ninteiro: %3")
                                                    .arg(i)
                                                    .arg(json(cortado), json(inteiro))));
    }
    // The pairs grow with the square of the length: 64 bytes already give 65 * 66 / 2 = 2145
    // feedings. Longer streams get the cuts in two and the single bytes only.
    if (fluxo.size() <= 64) {
        for (qsizetype i = 0; i <= fluxo.size(); ++i)
            for (qsizetype j = i; j <= fluxo.size(); ++j) {
                // With j equal to i the middle piece is empty.
                const QJsonObject tres =
                    alimentado(tipo, {fluxo.left(i), fluxo.mid(i, j - i), fluxo.mid(j)});
                QVERIFY2(
                    tres == inteiro,
                    qPrintable(
                        QStringLiteral("cortes em %1 e %2: %3").arg(i).arg(j).arg(json(tres))));
            }
    }
    // With single bytes, every sequence is interrupted at each of its inner positions in one run.
    QList<QByteArray> bytes;
    for (const char c : fluxo)
        bytes.append(QByteArray(1, c));
    QCOMPARE(json(alimentado(tipo, bytes)), json(inteiro));
}

// ESC [ H moves the cursor home and ESC [ J erases from there to the end, so the order matters:
// the erase alone would keep what stands before the cursor.
const QByteArray limpaTela = hex("1B5B48 1B5B4A");
} // namespace

// Each test with a table runs once per row of the _data slot that carries its name.
class TestEquipamento : public QObject {
    Q_OBJECT
private slots:
    void inicio_data();
    void inicio();
    void sequencias_data();
    void sequencias();
    void desconhecidas_data();
    void desconhecidas();
    void juntas_data();
    void juntas();
    void nomesDosTipos();
    void opcaoResponde_data();
    void opcaoResponde();
    void opcaoRespondeInvalida_data();
    void opcaoRespondeInvalida();
    void respostas_data();
    void respostas();
};

void TestEquipamento::inicio_data() {
    QTest::addColumn<TipoEquipamento>("tipo");
    QTest::addColumn<QJsonObject>("esperado");
    QTest::newRow("torre") << TipoEquipamento::Torre
                           << QJsonObject{{"texto", ""}, {"luz", true}, {"bytes", 0}};
    // The mode is null, not 0, until a mode command arrives, because 0 is a valid mode.
    QTest::newRow("multilinhas") << TipoEquipamento::Multilinhas
                                 << QJsonObject{
                                        {"texto", ""}, {"luz", true}, {"modo", QJsonValue::Null}};
    QTest::newRow("terminal") << TipoEquipamento::Terminal
                              << QJsonObject{{"tela", QJsonArray{}},
                                             {"cursor", QJsonArray{0, 0}},
                                             {"imprimindo", false},
                                             {"impressoSerial", ""},
                                             {"impressoParalela", ""}};
    QTest::newRow("vga") << TipoEquipamento::Vga
                         << QJsonObject{{"tela", QJsonArray{}},
                                        {"fundo", "preto"},
                                        {"fonte", "branco"},
                                        {"sublinhado", false}};
}

void TestEquipamento::inicio() {
    QFETCH(TipoEquipamento, tipo);
    QFETCH(QJsonObject, esperado);
    // No pieces at all, so this is the state before the first byte.
    const QJsonObject e = alimentado(tipo, {});
    confereCampos(e, esperado);
    QCOMPARE(e.value("tipo").toString(), nomeDoTipo(tipo));
    // The list must be empty from the start, or the tables for unrecognised sequences would count
    // entries that no byte caused.
    QCOMPARE(e.value("desconhecidos").toArray().size(), 0);
}

// A row names only the fields it is about. Unless it names desconhecidos itself, the test also
// demands that nothing was left unrecognised.
void TestEquipamento::sequencias_data() {
    QTest::addColumn<TipoEquipamento>("tipo");
    QTest::addColumn<QByteArray>("fluxo");
    QTest::addColumn<QJsonObject>("esperado");
    const auto T = TipoEquipamento::Torre, M = TipoEquipamento::Multilinhas,
               R = TipoEquipamento::Terminal, V = TipoEquipamento::Vga;

    // Displays
    QTest::newRow("torre: mensagem sem fim de linha")
        << T << QByteArray("Teste de Escrita")
        << QJsonObject{{"texto", "Teste de Escrita"}, {"cursor", 16}, {"linhaNova", false}};
    // The text stays on the display after CR LF; linhaNova records that the line has ended.
    QTest::newRow("torre: mensagem com CR LF")
        << T << QByteArray("Teste de Escrita ") + hex("0D0A")
        << QJsonObject{{"texto", "Teste de Escrita "}, {"cursor", 0}, {"linhaNova", true}};
    // Segunda is one letter shorter than Primeira, so mere overwriting would leave an "a" at the
    // end; the old line has to go as a whole.
    QTest::newRow("torre: depois de CR LF a linha seguinte substitui")
        << T << QByteArray("Primeira\r\nSegunda") << QJsonObject{{"texto", "Segunda"}};
    QTest::newRow("torre: duas mensagens sem fim de linha se juntam")
        << T << QByteArray("Teste de EscritaTeste de Escrita")
        << QJsonObject{{"texto", "Teste de EscritaTeste de Escrita"}};
    // CR alone erases nothing: x and y replace A and B, and the cursor ends at 2.
    QTest::newRow("torre: CR volta ao início e sobrescreve")
        << T << QByteArray("ABCDEF\rxy") << QJsonObject{{"texto", "xyCDEF"}, {"cursor", 2}};
    // LF starts a new line but keeps column 2, so C comes after two spaces.
    QTest::newRow("torre: LF sozinho guarda a coluna")
        << T << QByteArray("AB\nC") << QJsonObject{{"texto", "  C"}};
    QTest::newRow("torre: limpa") << T << QByteArray("Teste") + hex("1B41")
                                  << QJsonObject{{"texto", ""}, {"cursor", 0}};
    // After the clear and the new text no line end is pending, even though the old text closed
    // with CR LF.
    QTest::newRow("torre: limpa depois de CR LF")
        << T << QByteArray("Velho\r\n") + hex("1B41") + "Novo"
        << QJsonObject{{"texto", "Novo"}, {"linhaNova", false}};
    // The light takes three bytes: ESC B D turns it off and ESC B L turns it on. The text is not
    // affected.
    QTest::newRow("torre: apaga a luz")
        << T << QByteArray("Oi") + hex("1B4244") << QJsonObject{{"luz", false}, {"texto", "Oi"}};
    QTest::newRow("torre: apaga e acende")
        << T << hex("1B4244 1B424C") << QJsonObject{{"luz", true}};
    QTest::newRow("torre: acende, apaga")
        << T << hex("1B424C 1B4244") << QJsonObject{{"luz", false}};
    QTest::newRow("torre: limpar não mexe na luz")
        << T << hex("1B4244 1B41") << QJsonObject{{"luz", false}, {"texto", ""}};
    // Bytes 80 and 9C are € and œ in Windows-1252 but control codes in Latin-1, so this row tells
    // the two apart.
    QTest::newRow("torre: Windows-1252") << T << hex("41E7E36F 20 80 20 9C")
                                         << QJsonObject{{"texto", QString::fromUtf8("Ação € œ")}};
    // The mode is a raw byte after ESC G, here a NUL, so the stream has to be handled by length
    // and not as a C string.
    QTest::newRow("multilinhas: modo 0")
        << M << hex("1B4700 1B41") << QJsonObject{{"modo", 0}, {"texto", ""}};
    QTest::newRow("multilinhas: modo 1") << M << hex("1B4701 1B41") << QJsonObject{{"modo", 1}};
    QTest::newRow("multilinhas: modo 2") << M << hex("1B4702 1B41") << QJsonObject{{"modo", 2}};
    QTest::newRow("multilinhas: modo 3") << M << hex("1B4703 1B41") << QJsonObject{{"modo", 3}};
    // The last mode wins, and the ESC A that follows each one clears the text without resetting
    // the mode.
    QTest::newRow("multilinhas: modo trocado")
        << M << hex("1B4703 1B41 1B4701 1B41") << QJsonObject{{"modo", 1}};
    QTest::newRow("multilinhas: modo e mensagem")
        << M << hex("1B4702 1B41") + "Linha\r\n"
        << QJsonObject{{"modo", 2}, {"texto", "Linha"}, {"linhaNova", true}};
    // Text is shown before any mode has been chosen, and showing it does not choose one.
    QTest::newRow("multilinhas: texto sem modo")
        << M << QByteArray("Oi") << QJsonObject{{"modo", QJsonValue::Null}, {"texto", "Oi"}};
    QTest::newRow("multilinhas: luz") << M << hex("1B4244") << QJsonObject{{"luz", false}};

    // Terminal
    QTest::newRow("terminal: texto")
        << R << QByteArray("Teste de Escrita")
        << QJsonObject{{"tela", QJsonArray{"Teste de Escrita"}}, {"cursor", QJsonArray{0, 16}}};
    // The cursor is given as row and column, both counted from 0: after Dois it stands in row 1,
    // column 4.
    QTest::newRow("terminal: CR LF")
        << R << QByteArray("Um\r\nDois")
        << QJsonObject{{"tela", QJsonArray{"Um", "Dois"}}, {"cursor", QJsonArray{1, 4}}};
    QTest::newRow("terminal: LF guarda a coluna")
        << R << QByteArray("ab\nc") << QJsonObject{{"tela", QJsonArray{"ab", "  c"}}};
    // Rows without text at the end are left out of tela, so a cleared screen is an empty array.
    QTest::newRow("terminal: limpa a tela")
        << R << QByteArray("Lixo\r\nMais") + limpaTela
        << QJsonObject{{"tela", QJsonArray{}}, {"cursor", QJsonArray{0, 0}}};
    QTest::newRow("terminal: limpa e escreve")
        << R << QByteArray("Lixo\r\nMais") + limpaTela + "Novo"
        << QJsonObject{{"tela", QJsonArray{"Novo"}}};
    // Backspace, space, backspace: the cursor steps onto b, a blank covers it and the cursor steps
    // back. The trailing blank does not appear in the row.
    QTest::newRow("terminal: eco do retrocesso apaga")
        << R << QByteArray("ab") + hex("082008")
        << QJsonObject{{"tela", QJsonArray{"a"}}, {"cursor", QJsonArray{0, 1}}};
    // The echo of Enter is the two letters C and R, which are printed like other text and move no
    // line.
    QTest::newRow("terminal: eco do Enter mostra CR")
        << R << QByteArray("Oi") + "CR" << QJsonObject{{"tela", QJsonArray{"OiCR"}}};
    // Without an ESC in front, "[A" is plain text, so it is shown and the cursor advances by two.
    QTest::newRow("terminal: eco de uma seta")
        << R << QByteArray("abc") + limpaTela + "[A"
        << QJsonObject{{"tela", QJsonArray{"[A"}}, {"cursor", QJsonArray{0, 2}}};
    // Tab stops are 8 columns apart: from column 1 the cursor goes to column 8, which leaves seven
    // blanks.
    QTest::newRow("terminal: tabulação")
        << R << QByteArray("a\tb")
        << QJsonObject{{"tela", QJsonArray{"a" + QString(7, ' ') + "b"}}};
    // ESC [ 3 ; 5 H counts from 1, the state from 0: X lands in row 2, column 4, and the cursor
    // moves on to column 5.
    QTest::newRow("terminal: posição do cursor")
        << R << hex("1B5B 33 3B 35 48") + "X"
        << QJsonObject{{"tela", QJsonArray{"", "", "    X"}}, {"cursor", QJsonArray{2, 5}}};
    // ESC [ 1 ; 4 H puts the cursor on d. The erase takes d itself, the rest of its row and the
    // row below.
    QTest::newRow("terminal: apaga do cursor ao fim")
        << R << QByteArray("abcdef\r\nghi") + hex("1B5B 31 3B 34 48 1B5B4A")
        << QJsonObject{{"tela", QJsonArray{"abc"}}};
    // The cursor stands on c, and ESC [ 1 J erases up to and including it, so three blanks come
    // before def.
    QTest::newRow("terminal: apaga do início ao cursor")
        << R << QByteArray("abcdef") + hex("1B5B 31 3B 33 48 1B5B 31 4A")
        << QJsonObject{{"tela", QJsonArray{"   def"}}};
    QTest::newRow("terminal: ESC [ 2 J apaga tudo sem mover o cursor")
        << R << QByteArray("abc") + hex("1B5B 32 4A")
        << QJsonObject{{"tela", QJsonArray{}}, {"cursor", QJsonArray{0, 3}}};
    // The row holds 80 characters; the 81st goes to the start of the next one.
    QTest::newRow("terminal: quebra no fim da linha")
        << R << QByteArray(80, 'A') + "B"
        << QJsonObject{{"tela", QJsonArray{QString(80, 'A'), "B"}}, {"cursor", QJsonArray{1, 1}}};
    // After 80 characters the cursor still counts as being in the last column, 79. The first
    // backspace goes to 78, the blank replaces that A and advances to 79, and the second backspace
    // returns to 78. The last A survives.
    QTest::newRow("terminal: retrocesso na última coluna")
        << R << QByteArray(80, 'A') + hex("082008")
        << QJsonObject{{"tela", QJsonArray{QString(78, 'A') + " A"}},
                       {"cursor", QJsonArray{0, 78}}};
    {
        // The 25th line has no CR LF, as one more line end on the last of the 24 rows would scroll
        // again.
        QByteArray linhas;
        for (int i = 1; i <= 25; ++i)
            linhas += "L" + QByteArray::number(i) + (i < 25 ? "\r\n" : "");
        QJsonArray tela;
        // L1 has scrolled off the top, so L2 to L25 fill the 24 rows; the cursor is in row 23
        // after the three characters of L25.
        for (int i = 2; i <= 25; ++i)
            tela.append(QStringLiteral("L%1").arg(i));
        QTest::newRow("terminal: rola na última linha")
            << R << linhas << QJsonObject{{"tela", tela}, {"cursor", QJsonArray{23, 3}}};
    }
    // ESC [ ? 2 4 h selects the serial printer, ESC [ 5 i starts printing and ESC [ 4 i ends it.
    // The LF CR in between goes to paper in the order received, and none of it to the screen.
    QTest::newRow("terminal: imprime na serial")
        << R << hex("1B5B3F323468 1B5B3569") + "Teste de Escrita CrLf" + hex("0A0D 1B5B3469")
        << QJsonObject{{"impressora", "serial"},
                       {"imprimindo", false},
                       {"impressoSerial", "Teste de Escrita CrLf\n\r"},
                       {"impressoParalela", ""},
                       {"tela", QJsonArray{}}};
    // The final l in place of h selects the parallel printer.
    QTest::newRow("terminal: imprime na paralela")
        << R << hex("1B5B3F32346C 1B5B3569") + "Teste de Escrita" + hex("0A0D 1B5B3469")
        << QJsonObject{{"impressora", "paralela"},
                       {"impressoSerial", ""},
                       {"impressoParalela", "Teste de Escrita\n\r"},
                       {"tela", QJsonArray{}}};
    // Each printer keeps its own paper: choosing the other one does not move or clear what was
    // already printed.
    QTest::newRow("terminal: serial e depois paralela")
        << R
        << hex("1B5B3F323468 1B5B3569") + "S" + hex("0A0D 1B5B3469") +
               hex("1B5B3F32346C 1B5B3569") + "P" + hex("0A0D 1B5B3469")
        << QJsonObject{{"impressoSerial", "S\n\r"}, {"impressoParalela", "P\n\r"}};
    // No printer was selected here, so this also fixes the parallel one as the default.
    QTest::newRow("terminal: sem o fim continua imprimindo")
        << R << hex("1B5B3569") + "abc"
        << QJsonObject{{"imprimindo", true}, {"impressoParalela", "abc"}, {"tela", QJsonArray{}}};
    // While printing, just ESC [ 4 i is obeyed. The stream holds ESC [ 4 followed by ESC: the
    // three bytes that began a match go to paper and the new ESC starts another try. The next ESC
    // sends that one to paper too, and the match then completes. Dropping the held bytes would
    // lose paper text.
    QTest::newRow("terminal: comandos dentro da impressão vão ao papel")
        << R << hex("1B5B3569") + limpaTela + hex("1B5B34 1B1B5B3469")
        << QJsonObject{{"imprimindo", false},
                       {"impressoParalela", "\x1B[H\x1B[J\x1B[4\x1B"},
                       {"desconhecidos", QJsonArray{}}};
    // Printing leaves the screen cursor where it was, so Depois continues right after Antes.
    QTest::newRow("terminal: a tela volta depois da impressão")
        << R << QByteArray("Antes") + hex("1B5B3569") + "papel" + hex("1B5B3469") + "Depois"
        << QJsonObject{{"tela", QJsonArray{"AntesDepois"}}, {"impressoParalela", "papel"}};

    // VGA converter: the four schemes as the tool sends them
    QTest::newRow("vga: Reset Conf.")
        << V << hex("1B5B306D 1B5B34326D1B5B33366D") + limpaTela
        << QJsonObject{{"fundo", "verde"}, {"fonte", "ciano"}, {"sublinhado", false}};
    // The green from 42 is undone by the reset after it, and 40 and 37 then set black and white
    // explicitly.
    QTest::newRow("vga: Fundo Preto - Fonte Branco")
        << V << hex("1B5B34326D 1B5B306D 1B5B34306D1B5B33376D") + limpaTela
        << QJsonObject{{"fundo", "preto"}, {"fonte", "branco"}};
    // ESC [ 4 m is underline: the converter shows what it gets, not what the caption says.
    QTest::newRow("vga: Fundo Branco - Fonte Azul")
        << V << hex("1B5B306D 1B5B346D1B5B33346D") + limpaTela
        << QJsonObject{{"fundo", "preto"}, {"fonte", "azul"}, {"sublinhado", true}};
    // The reset discards the red font from 31, and as 42 sets only the background, the font stays
    // at its default, white.
    QTest::newRow("vga: Fundo Verde - Fonte Preto")
        << V << hex("1B5B33316D 1B5B306D 1B5B34326D") + limpaTela
        << QJsonObject{{"fundo", "verde"}, {"fonte", "branco"}};
    QTest::newRow("vga: reset desfaz o sublinhado")
        << V << hex("1B5B346D 1B5B306D") << QJsonObject{{"sublinhado", false}};
    // A sequence without a number counts as 0, so the red background from 41 goes back to black.
    QTest::newRow("vga: ESC [ m vale como reset")
        << V << hex("1B5B34316D 1B5B6D") << QJsonObject{{"fundo", "preto"}};
    // Codes separated by semicolons apply together: 44 is the blue background and 33 the yellow
    // font.
    QTest::newRow("vga: lista de códigos") << V << hex("1B5B 34 34 3B 33 33 6D")
                                           << QJsonObject{{"fundo", "azul"}, {"fonte", "amarelo"}};
    QTest::newRow("vga: todas as cores de fundo")
        << V << hex("1B5B34356D") << QJsonObject{{"fundo", "magenta"}};
    QTest::newRow("vga: texto e limpa")
        << V << QByteArray("Teste de Escrita") + limpaTela << QJsonObject{{"tela", QJsonArray{}}};
    // A colour change keeps the text on the screen; erasing needs its own sequence.
    QTest::newRow("vga: cores não apagam o texto")
        << V << QByteArray("Ola") + hex("1B5B34316D")
        << QJsonObject{{"tela", QJsonArray{"Ola"}}, {"fundo", "vermelho"}};
}

void TestEquipamento::sequencias() {
    QFETCH(TipoEquipamento, tipo);
    QFETCH(QByteArray, fluxo);
    QFETCH(QJsonObject, esperado);
    const QJsonObject e = alimentado(tipo, {fluxo});
    confereCampos(e, esperado);
    // The byte count covers everything received, including control sequences and printed data, so
    // a swallowed byte would show here.
    QCOMPARE(e.value("bytes").toInteger(), qint64(fluxo.size()));
    // Rows that do name the list have already been checked by confereCampos.
    if (!esperado.contains("desconhecidos"))
        QCOMPARE(e.value("desconhecidos").toArray(), QJsonArray{});
    confereCortes(tipo, fluxo);
}

// The hex column lists what must be recorded, one entry per unrecognised sequence or stray byte,
// in order. The esperado fields show what the parser does with the bytes around it.
void TestEquipamento::desconhecidas_data() {
    QTest::addColumn<TipoEquipamento>("tipo");
    QTest::addColumn<QByteArray>("fluxo");
    QTest::addColumn<QStringList>("hex");
    QTest::addColumn<QJsonObject>("esperado");
    const auto T = TipoEquipamento::Torre, M = TipoEquipamento::Multilinhas,
               R = TipoEquipamento::Terminal, V = TipoEquipamento::Vga;

    QTest::newRow("torre: ESC e letra que não é comando")
        << T << hex("1B58") << QStringList{"1B 58"} << QJsonObject{{"texto", ""}};
    // The third byte proves the sequence wrong and is recorded with it; normal text resumes at the
    // next byte.
    QTest::newRow("torre: ESC B e letra errada")
        << T << hex("1B4258") + "ok" << QStringList{"1B 42 58"} << QJsonObject{{"texto", "ok"}};
    // An ESC inside a sequence ends it and begins a new one, so ESC B is recorded without it and
    // ESC A still clears.
    QTest::newRow("torre: ESC B cortado por outro comando")
        << T << QByteArray("Oi") + hex("1B42 1B41") << QStringList{"1B 42"}
        << QJsonObject{{"texto", ""}};
    // The CR is not taken into the broken sequence. It still returns the cursor, so x replaces O
    // and leaves "xi".
    QTest::newRow("torre: ESC cortado por CR") << T << QByteArray("Oi") + hex("1B0D") + "x"
                                               << QStringList{"1B"} << QJsonObject{{"texto", "xi"}};
    QTest::newRow("torre: ESC ESC A")
        << T << QByteArray("Oi") + hex("1B1B41") << QStringList{"1B"} << QJsonObject{{"texto", ""}};
    // On this type ESC G already fails at its second byte, so the 00 is no parameter but a stray
    // control byte with its own entry.
    QTest::newRow("torre: o modo é só do multilinhas")
        << T << hex("1B4700") << QStringList{"1B 47", "00"} << QJsonObject{};
    QTest::newRow("multilinhas: modo além de 3")
        << M << hex("1B4704") << QStringList{"1B 47 04"} << QJsonObject{{"modo", QJsonValue::Null}};
    // The digit 1 is byte 31, far beyond 3. It is used up as the parameter and not shown as text.
    QTest::newRow("multilinhas: o modo é um byte, não um dígito")
        << M << hex("1B4731") << QStringList{"1B 47 31"}
        << QJsonObject{{"modo", QJsonValue::Null}, {"texto", ""}};
    // The byte after ESC G is the parameter whatever it is, even an ESC. The 41 is then a plain A,
    // and not the end of a clear command.
    QTest::newRow("multilinhas: ESC G ESC é o parâmetro")
        << M << hex("1B47 1B 41") << QStringList{"1B 47 1B"} << QJsonObject{{"texto", "A"}};
    QTest::newRow("torre: bytes de controle")
        << T << hex("00 07 09 7F") << QStringList{"00", "07", "09", "7F"} << QJsonObject{};
    // The undefined byte is recorded and takes no column, so A and B stay next to each other.
    QTest::newRow("torre: byte que o Windows-1252 não define")
        << T << hex("41 81 42") << QStringList{"81"} << QJsonObject{{"texto", "AB"}};
    QTest::newRow("terminal: cor não é do terminal")
        << R << hex("1B5B306D") << QStringList{"1B 5B 30 6D"} << QJsonObject{};
    QTest::newRow("terminal: CSI desconhecido")
        << R << hex("1B5B39397A") + "x" << QStringList{"1B 5B 39 39 7A"}
        << QJsonObject{{"tela", QJsonArray{"x"}}};
    // ESC [ 4 i is known only while printing; outside it, it counts as unrecognised.
    QTest::newRow("terminal: fim de impressão sem impressão")
        << R << hex("1B5B3469") << QStringList{"1B 5B 34 69"} << QJsonObject{{"imprimindo", false}};
    // Only private mode 24 selects a printer, so 25 leaves the parallel one in place.
    QTest::newRow("terminal: outro modo privado")
        << R << hex("1B5B3F323568") << QStringList{"1B 5B 3F 32 35 68"}
        << QJsonObject{{"impressora", "paralela"}};
    // Both bytes are recorded but draw nothing and leave the cursor alone.
    QTest::newRow("terminal: NUL e DEL do eco")
        << R << QByteArray("a") + hex("00 7F") + "b" << QStringList{"00", "7F"}
        << QJsonObject{{"tela", QJsonArray{"ab"}}};
    QTest::newRow("terminal: ESC sem colchete")
        << R << hex("1B41") << QStringList{"1B 41"} << QJsonObject{{"tela", QJsonArray{}}};
    // The cut sequence is recorded without the CR, which still acts: x is written over the a.
    QTest::newRow("terminal: CSI cortado por CR")
        << R << QByteArray("abc") + hex("1B5B33 0D") + "x" << QStringList{"1B 5B 33"}
        << QJsonObject{{"tela", QJsonArray{"xbc"}}};
    // ESC [ is recorded as cut, and the complete ESC [ H after it moves the cursor home.
    QTest::newRow("terminal: CSI cortado por outro ESC")
        << R << QByteArray("abc") + hex("1B5B 1B5B48") + "x" << QStringList{"1B 5B"}
        << QJsonObject{{"tela", QJsonArray{"xbc"}}};
    // A byte above ASCII ends the sequence and is recorded with it, so no ç appears on the screen.
    QTest::newRow("terminal: CSI com byte alto")
        << R << hex("1B5B E7") << QStringList{"1B 5B E7"} << QJsonObject{{"tela", QJsonArray{}}};
    {
        // The forty digits must exceed the limit for the cut to happen. Were TelaAnsi::limiteCsi
        // raised above 41, this row would no longer reach it.
        const QByteArray longo = hex("1B5B") + QByteArray(40, '1') + "H";
        QString esperado = QStringLiteral("1B 5B");
        // The sequence is cut at the limit: what came so far and the byte that overflowed it.
        const int uns = TelaAnsi::limiteCsi - 1;
        for (int i = 0; i < uns; ++i)
            esperado += QStringLiteral(" 31");
        // After the cut the parser is back in plain text, so the digits left over and the H are
        // printed. With a limit of 32, for example, 31 digits would be recorded and nine digits
        // and the H shown.
        QTest::newRow("terminal: CSI comprido demais")
            << R << longo << QStringList{esperado}
            << QJsonObject{{"tela", QJsonArray{QString(40 - uns, '1') + "H"}}};
    }
    // The converter has no printer, so both printing sequences are unrecognised and the text goes
    // to the screen.
    QTest::newRow("vga: impressão não é do conversor")
        << V << hex("1B5B3F323468 1B5B3569") + "papel"
        << QStringList{"1B 5B 3F 32 34 68", "1B 5B 35 69"}
        << QJsonObject{{"tela", QJsonArray{"papel"}}};
    QTest::newRow("vga: código de cor desconhecido")
        << V << hex("1B5B316D") << QStringList{"1B 5B 31 6D"} << QJsonObject{{"fonte", "branco"}};
    // The whole list is checked before it is applied: 41 alone would turn the background red, but
    // the 9 after it rejects both.
    QTest::newRow("vga: lista com um código desconhecido não muda nada")
        << V << hex("1B5B 34 31 3B 39 6D") << QStringList{"1B 5B 34 31 3B 39 6D"}
        << QJsonObject{{"fundo", "preto"}};
    // The space between the 4 and the m makes this a different sequence from ESC [ 4 m, so no
    // underline starts.
    QTest::newRow("vga: byte intermediário")
        << V << hex("1B5B 34 20 6D") << QStringList{"1B 5B 34 20 6D"}
        << QJsonObject{{"sublinhado", false}};
    // Background colours run from 40 to 47, so 48 is refused and not wrapped around to a valid
    // colour.
    QTest::newRow("vga: cor além de 7")
        << V << hex("1B5B 34 38 6D") << QStringList{"1B 5B 34 38 6D"}
        << QJsonObject{{"fundo", "preto"}};
    {
        // Built from the constant, so the row follows a change of the limit as long as it stays at
        // or below the 250 bytes sent.
        QStringList muitos;
        for (int i = 0; i < Equipamento::limiteDesconhecidos; ++i)
            muitos.append("07");
        QTest::newRow("torre: só os mais recentes ficam, o total conta todos")
            << T << QByteArray(250, '\x07') << muitos << QJsonObject{{"totalDesconhecidos", 250}};
    }
}

void TestEquipamento::desconhecidas() {
    QFETCH(TipoEquipamento, tipo);
    QFETCH(QByteArray, fluxo);
    QFETCH(QStringList, hex);
    QFETCH(QJsonObject, esperado);
    const QJsonObject e = alimentado(tipo, {fluxo});
    QCOMPARE(e.value("desconhecidos").toArray(), QJsonArray::fromStringList(hex));
    // As long as the list has not overflowed, the total must equal its length.
    if (!esperado.contains("totalDesconhecidos"))
        QCOMPARE(e.value("totalDesconhecidos").toInteger(), qint64(hex.size()));
    confereCampos(e, esperado);
    confereCortes(tipo, fluxo);
}

// Every stream of one type after the other, as a long session on one line would bring them.
void TestEquipamento::juntas_data() {
    QTest::addColumn<TipoEquipamento>("tipo");
    // A new equipment type has to be added to this list to be covered.
    for (const auto tipo : {TipoEquipamento::Torre, TipoEquipamento::Multilinhas,
                            TipoEquipamento::Terminal, TipoEquipamento::Vga})
        QTest::newRow(qPrintable(nomeDoTipo(tipo))) << tipo;
}

// The same stream goes to all four types, so each also meets commands that belong to the others.
// No fields are expected here, only that cuts change nothing.
void TestEquipamento::juntas() {
    QFETCH(TipoEquipamento, tipo);
    QByteArray todas;
    // A \x escape takes in as many hex digits as follow, so "\x1BA" would be one character;
    // splitting the literal ends it. Before G or [ no split is needed. The parts are appended as C
    // strings, so a 00 as the mode byte would end its part early.
    for (const char *parte : {"Teste de Escrita \r\n",
                              "\x1B"
                              "A",
                              "\x1B"
                              "BD",
                              "\x1B"
                              "BL",
                              "\x1BG\x02\x1B"
                              "A",
                              "\x1B[?24h\x1B[5iTeste de Escrita CrLf\n\r\x1B[4i",
                              "\x1B[?24l\x1B[5iTeste\n\r\x1B[4i", "\x1B[0m", "\x1B[42m\x1B[36m",
                              "\x1B[4m\x1B[34m", "\x1B[H\x1B[J", "ab\b \b", "CR", "\x1BZ", "\x07"})
        todas += parte;
    // The stream is longer than 64 bytes, so confereCortes leaves out the cuts in three.
    confereCortes(tipo, todas);
}

void TestEquipamento::nomesDosTipos() {
    for (const char *nome : {"torre", "multilinhas", "terminal", "vga"}) {
        // Goes from name to type and back, so both directions must agree; inicio relies on the
        // same names in the state.
        const auto tipo = tipoPorNome(QString::fromLatin1(nome));
        QVERIFY(tipo.has_value());
        QCOMPARE(nomeDoTipo(*tipo), QString::fromLatin1(nome));
    }
    // Names match exactly: a capital letter or an empty name gives no type.
    QVERIFY(!tipoPorNome(u"Torre").has_value());
    QVERIFY(!tipoPorNome(u"").has_value());
}

// The doubled backslashes are C++ spelling: the option text holds a backslash and a letter, and
// respostaDaOpcao has to turn them into a byte.
void TestEquipamento::opcaoResponde_data() {
    QTest::addColumn<QString>("opcao");
    QTest::addColumn<QByteArray>("pergunta");
    QTest::addColumn<QByteArray>("resposta");
    QTest::newRow("escapes") << "V?\\r=OK\\r\\n" << QByteArray("V?\r") << QByteArray("OK\r\n");
    QTest::newRow("hexadecimal") << "\\x05=\\x06" << hex("05") << hex("06");
    // Hex digits count in either case, even mixed: \xAa gives AA.
    QTest::newRow("hexadecimal em minúsculas") << "\\x1b\\x7f=\\xAa" << hex("1B7F") << hex("AA");
    // Only the first plain '=' splits; \x3D is an '=' of the question.
    QTest::newRow("igual na resposta") << "A=B=C" << QByteArray("A") << QByteArray("B=C");
    // The escape takes exactly two digits. The B after 3D is a hex digit as well but stays a
    // letter, which gives A=B.
    QTest::newRow("igual na pergunta") << "A\\x3DB=C" << QByteArray("A=B") << QByteArray("C");
    QTest::newRow("barra e tab") << "\\\\\\t=x" << QByteArray("\\\t") << QByteArray("x");
    // An answer may be empty but a question may not, as the invalid rows show.
    QTest::newRow("resposta vazia") << "PING=" << QByteArray("PING") << QByteArray();
    // The line carries Windows-1252, as TesteSerial sends it.
    QTest::newRow("acentos em Windows-1252") << "ação=€" << hex("61E7E36F") << hex("80");
}

void TestEquipamento::opcaoResponde() {
    QFETCH(QString, opcao);
    QFETCH(QByteArray, pergunta);
    QFETCH(QByteArray, resposta);
    QString erro;
    const std::optional<Resposta> r = respostaDaOpcao(opcao, &erro);
    // On failure the parser's own explanation becomes the test message.
    QVERIFY2(r.has_value(), qPrintable(erro));
    // Compared as hex text, so control bytes can be read when the test fails.
    QCOMPARE(r->pergunta.toHex(' '), pergunta.toHex(' '));
    QCOMPARE(r->resposta.toHex(' '), resposta.toHex(' '));
}

void TestEquipamento::opcaoRespondeInvalida_data() {
    QTest::addColumn<QString>("opcao");
    QTest::newRow("sem igual") << "V?";
    QTest::newRow("pergunta vazia") << "=OK";
    QTest::newRow("vazia") << "";
    QTest::newRow("escape desconhecido") << "a\\q=b";
    // The broken escape is after the equals sign, so the answer is checked as well as the
    // question.
    QTest::newRow("barra no fim") << "a=b\\";
    // \x needs two hex digits; the equals sign is not one and must not be used up as the second.
    QTest::newRow("hexadecimal curto") << "\\x4=b";
    QTest::newRow("hexadecimal inválido") << "\\xG1=b";
    // The snowman has no byte in Windows-1252; it must be refused, not replaced by a question
    // mark.
    QTest::newRow("fora do Windows-1252") << "\u2603=x";
}

void TestEquipamento::opcaoRespondeInvalida() {
    QFETCH(QString, opcao);
    QString erro;
    QVERIFY(!respostaDaOpcao(opcao, &erro).has_value());
    // The message must begin with the option's name, so that a user can tell which argument is
    // wrong.
    QVERIFY(erro.startsWith("--responde"));
}

void TestEquipamento::respostas_data() {
    QTest::addColumn<QList<Resposta>>("regras");
    QTest::addColumn<QByteArray>("fluxo");
    QTest::addColumn<QList<QByteArray>>("esperado");
    const QList<Resposta> versao{{"V?\r", "OK\r\n"}};
    QTest::newRow("pergunta sozinha")
        << versao << QByteArray("V?\r") << QList<QByteArray>{"OK\r\n"};
    // The question is found anywhere in the stream; no line start or pause is needed around it.
    QTest::newRow("pergunta no meio do texto")
        << versao << QByteArray("Teste V?\r de") << QList<QByteArray>{"OK\r\n"};
    QTest::newRow("sem a pergunta inteira") << versao << QByteArray("V?") << QList<QByteArray>{};
    // All three bytes of the question occur, but never side by side, so there is no answer.
    QTest::newRow("pergunta com outra no meio")
        << versao << QByteArray("V!\rV\r?") << QList<QByteArray>{};
    QTest::newRow("duas vezes") << versao << QByteArray("V?\rxV?\r")
                                << QList<QByteArray>{"OK\r\n", "OK\r\n"};
    // A question's bytes answer once: "aaa" holds "aa" once and a start of the next one.
    QTest::newRow("sobrepostas") << QList<Resposta>{{"aa", "1"}} << QByteArray("aaa")
                                 << QList<QByteArray>{"1"};
    // Answers come in the order in which the questions end in the stream: BBB ends at the third
    // byte and A at the fifth.
    QTest::newRow("na ordem em que terminam") << QList<Resposta>{{"BBB", "2"}, {"A", "1"}}
                                              << QByteArray("BBBxA") << QList<QByteArray>{"2", "1"};
    // Both questions end at the K. Only the longer one answers, although the shorter is listed
    // first.
    QTest::newRow("a mais longa das que terminam juntas")
        << QList<Resposta>{{"K", "curta"}, {"OK", "longa"}} << QByteArray("OK")
        << QList<QByteArray>{"longa"};
    // The 00 between the two questions is ordinary data: it neither ends the stream nor stops the
    // matching.
    QTest::newRow("bytes de controle")
        << QList<Resposta>{{hex("05"), hex("06")}} << hex("1B41 05 00 05")
        << QList<QByteArray>{hex("06"), hex("06")};
}

void TestEquipamento::respostas() {
    QFETCH(QList<Resposta>, regras);
    QFETCH(QByteArray, fluxo);
    QFETCH(QList<QByteArray>, esperado);
    // Whole, cut in two anywhere, and byte by byte: the line cuts where it likes.
    {
        // Respostas keeps the start of a question between calls, so each way of cutting needs a
        // new object; a shared one could complete a match with bytes of the round before.
        Respostas r(regras);
        QCOMPARE(r.alimenta(fluxo), esperado);
    }
    for (qsizetype i = 0; i <= fluxo.size(); ++i) {
        Respostas r(regras);
        // The answers of both calls are joined, as a question cut in two is answered by the call
        // that brings its last byte.
        QList<QByteArray> vistas = r.alimenta(fluxo.left(i));
        vistas += r.alimenta(fluxo.mid(i));
        QVERIFY2(vistas == esperado, qPrintable(QStringLiteral("corte em %1").arg(i)));
    }
    Respostas r(regras);
    QList<QByteArray> vistas;
    // Fed byte by byte, a question longer than one byte can only match through what the object
    // remembers.
    for (const char c : fluxo)
        vistas += r.alimenta(QByteArray(1, c));
    QCOMPARE(vistas, esperado);
}

QTEST_GUILESS_MAIN(TestEquipamento)
#include "tst_equipamento.moc"
