// Script files: every kind of step read as written, and every mistake reported with its file,
// line and reason.
#include "core/roteiro.h"

#include <QFile>
#include <QTest>

using guided::Action;

namespace {
// One line per step and per action, in a form the tables below can spell out.
QStringList describe(const guided::Script &script) {
    // The equipment type is written as its number, so a type given by name in a script shows up
    // here already resolved: "Display Torre" must come out as 0.
    QStringList out{QStringLiteral("nome %1, tipo %2").arg(script.name).arg(script.equipmentType)};
    for (const guided::Step &step : script.steps) {
        // The question follows " ? " and shows just for a step that asks, so a question lost by
        // the parser, or one attached to the wrong step, changes this line.
        out << QStringLiteral("passo %1%2")
                   .arg(step.name,
                        step.asks ? QStringLiteral(" ? ") + step.instruction : QString());
        for (const Action &action : step.actions) {
            // Hex keeps NUL, CR and other control bytes visible in a failed comparison: the bytes
            // 0x1B 0x41 become "1B 41".
            const QString bytes = QString::fromLatin1(action.bytes.toHex(' ').toUpper());
            switch (action.kind) {
            case Action::Send:
                out << QStringLiteral("envia %1%2").arg(bytes, action.text ? " texto" : "");
                break;
            case Action::Pause:
                out << QStringLiteral("espera %1").arg(action.ms);
                break;
            case Action::Expect:
                // An awaited answer keeps its time-out in ms, the same field a pause uses for its
                // length.
                out << QStringLiteral("aguarda %1 em %2%3")
                           .arg(bytes)
                           .arg(action.ms)
                           .arg(action.text ? " texto" : "");
                break;
            case Action::CableSelfTest: {
                QStringList rates;
                for (const qint32 rate : action.rates)
                    rates << QString::number(rate);
                // With no rates the joined list is empty and the format leaves a space at the end;
                // trimmed() removes it, so the tables can expect plain "autoteste do cabo".
                out << QStringLiteral("autoteste do cabo %1").arg(rates.join(u' ')).trimmed();
                break;
            }
            case Action::Measure:
                // A measure carries either numeric limits or an expected text, and action.limits
                // tells which one counts. The numbers are printed with a point, so "11,5" in a
                // script must appear as 11.5.
                out << QStringLiteral("mede %1 por /%2/ em %3, %4")
                           .arg(action.label, action.pattern)
                           .arg(action.ms)
                           .arg(action.limits
                                    ? QStringLiteral("de %1 a %2").arg(action.low).arg(action.high)
                                    : QStringLiteral("esperado ") + action.expected);
                break;
            // No row below expects "outra", so a script that came out with one of these kinds
            // would fail its comparison.
            case Action::Control:
            case Action::Keyboard:
                out << QStringLiteral("outra");
                break;
            }
        }
    }
    return out;
}

const QByteArray kHead = "nome: Teste\ntipo: Display Torre\npasso: P\n";
} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data partner first to fill its
// table, so the two names must stay paired. Q_OBJECT in a .cpp file is also why the moc output is
// included at the end.
class TestRoteiro : public QObject {
    Q_OBJECT
private slots:
    void valid_data();
    void valid();
    void errors_data();
    void errors();
    void everyError_data();
    void everyError();
    void exampleFile();
    void errorText();
};

// The content is raw bytes rather than a QString because the byte order mark, the line ends and
// the encoding are part of what is tested. The expected lines are those describe() builds.
void TestRoteiro::valid_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // A doubled backslash in these literals is a single one in the script: the file holds V?\r as
    // four characters and the parser must turn the last two into the byte 0D. In "OK 2000" the
    // number is split off as the time-out, leaving 4F 4B to wait for. The comment and the blank
    // line must leave no trace.
    QTest::newRow("every kind of step")
        << QByteArray("# comentário\n"
                      "nome: Display XYZ-200\n"
                      "tipo: Display Torre\n"
                      "\n"
                      "passo: Limpar a tela\n"
                      "envia hex: 1B 41\n"
                      "espera: 200\n"
                      "pergunta: O display ficou em branco?\n"
                      "passo: Versão\n"
                      "envia texto: V?\\r\n"
                      "aguarda texto: OK 2000\n"
                      "aguarda hex: 06 1000\n")
        << QStringList{"nome Display XYZ-200, tipo 0",
                       "passo Limpar a tela ? O display ficou em branco?",
                       "envia 1B 41",
                       "espera 200",
                       "passo Versão",
                       "envia 56 3F 0D texto",
                       "aguarda 4F 4B em 2000 texto",
                       "aguarda 06 em 1000"};
    // The spaces around "Multi" and the CR before each line feed must not end up in the values. A
    // step with a question and no action is complete.
    QTest::newRow("BOM, CR LF, type by number, keys in any case and without accents")
        << QByteArray("\xEF\xBB\xBFNOME:  Multi \r\nTipo: 1\r\nPasso: Só pergunta\r\n"
                      "PERGUNTA: Tudo certo?\r\n")
        << QStringList{"nome Multi, tipo 1", "passo Só pergunta ? Tudo certo?"};
    QTest::newRow("type name in other case, accents optional in keys")
        << QByteArray("nome: T\ntipo: terminal rs-232\npasso: A\nenvia texto: x\n")
        << QStringList{"nome T, tipo 2", "passo A", "envia 78 texto"};
    // The é takes two bytes in the UTF-8 file but must be sent as the single Windows-1252 byte E9.
    // The \x00 is still four plain characters here, so the literal is not cut short, and the
    // parser must keep the resulting zero byte.
    QTest::newRow("text escapes and Windows-1252")
        << kHead + "envia texto: a\\r\\n\\t\\\\\\\"\\x1B\\x00é\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "envia 61 0D 0A 09 5C 22 1B 00 E9 texto"};
    // The quotes mark where the text ends and are not sent: two spaces on each side remain as 20
    // 20. In the awaited text what follows the closing quote is the time-out.
    QTest::newRow("quoted text keeps its spaces")
        << kHead + "envia texto: \"  a b  \"\naguarda texto: \" OK \" 500 ms\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "envia 20 20 61 20 62 20 20 texto",
                       "aguarda 20 4F 4B 20 em 500 texto"};
    // Without quotes just the last word is the time-out, so the 2 in the middle stays in the text
    // as byte 32 and 3000 becomes the time.
    QTest::newRow("awaited text with spaces and digits, time-out last")
        << kHead + "aguarda texto: VERSAO 2 OK 3000\n"
        << QStringList{"nome Teste, tipo 0", "passo P",
                       "aguarda 56 45 52 53 41 4F 20 32 20 4F 4B "
                       "em 3000 texto"};
    // Digits may run together in pairs, 1b41 being 1B and 41. In "0602 250ms" the last word is the
    // time, with or without a space before the suffix.
    QTest::newRow("hex together and apart, ms suffix")
        << kHead + "envia hex: 1b41 0D\naguarda hex: 0602 250ms\nespera: 10 ms\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "envia 1B 41 0D", "aguarda 06 02 em 250",
                       "espera 10"};
    // A directive with an empty value is accepted here, unlike "espera:" or "envia hex:". The
    // rates list stays empty, and the next "passo:" must open a normal step.
    QTest::newRow("cable self-test at the port's own rate, then another step")
        << kHead + "autoteste do cabo:\npasso: Depois\nenvia hex: 1B\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "autoteste do cabo", "passo Depois",
                       "envia 1B"};
    // A repeated rate is dropped and the order of first mention kept: 9600 115200 9600 gives 9600
    // 115200.
    QTest::newRow("cable self-test at rates given, each once")
        << kHead + "Autoteste do Cabo:  9600 115200   9600\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "autoteste do cabo 9600 115200"};
    // The two spaces inside the key must count as one, and "Todas" must expand to the listed rates
    // in rising order.
    QTest::newRow("cable self-test at every standard rate, key in capitals")
        << kHead + "AUTOTESTE  DO CABO: Todas\n"
        << QStringList{"nome Teste, tipo 0", "passo P",
                       "autoteste do cabo 1200 2400 4800 9600 19200 38400 57600 115200"};
    // Both ends of the range are allowed; the error table holds 0 and 4000001, which fall outside
    // it.
    QTest::newRow("cable self-test at the slowest and fastest rates")
        << kHead + "autoteste do cabo: 50 4000000\n"
        << QStringList{"nome Teste, tipo 0", "passo P", "autoteste do cabo 50 4000000"};
    // The lines from "mede:" on join into one action, and "limites:" may come before "extrai:".
    // Inside a pattern \r stays as two characters for the regular expression, while in "envia
    // texto" the same \r becomes byte 0D. A decimal comma and a decimal point are both read, so
    // "11,5 12.5" gives 11.5 to 12.5.
    QTest::newRow("measured values, expected text and limits")
        << kHead + "envia texto: V?\\r\n"
                   "mede: Versão do firmware\n"
                   "extrai: \"V([0-9.]+)\\r\" 2000\n"
                   "esperado: 2.14\n"
                   "passo: Tensão\n"
                   "Mede: Tensão da fonte\n"
                   "limites: 11,5 12.5\n"
                   "extrai: U=([0-9,.]+) 500 ms\n"
        << QStringList{"nome Teste, tipo 0",
                       "passo P",
                       "envia 56 3F 0D texto",
                       "mede Versão do firmware por /V([0-9.]+)\\r/ em 2000, esperado 2.14",
                       "passo Tensão",
                       "mede Tensão da fonte por /U=([0-9,.]+)/ em 500, de 11.5 a 12.5"};
    // The limit itself is allowed; 600001 is refused in the error table.
    QTest::newRow("longest time") << kHead + "espera: 600000\n"
                                  << QStringList{"nome Teste, tipo 0", "passo P", "espera 600000"};
}

void TestRoteiro::valid() {
    // QFETCH looks the column up by this name and type, so both must match the addColumn calls of
    // the table.
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const roteiro::ScriptOrError parsed = roteiro::parseScript(content, QStringLiteral("a.txt"));
    // QFAIL returns from the slot, so the std::get below is reached just when no error is held; it
    // would throw on the wrong alternative. The parser's own message becomes the failure text.
    if (const auto *error = std::get_if<roteiro::ScriptError>(&parsed))
        QFAIL(qPrintable(roteiro::errorText(*error)));
    const auto &script = std::get<guided::Script>(parsed);
    QCOMPARE(describe(script), expected);
    // The name handed to the parser must come back in the script.
    QCOMPARE(script.file, QStringLiteral("a.txt"));
    // A step without a question must count as automatic, and one with a question must not. This
    // checks isAutomatic() against the instruction itself, whereas describe() relies on step.asks.
    for (const guided::Step &step : script.steps)
        QCOMPARE(guided::isAutomatic(step), !step.instruction.size());
}

void TestRoteiro::errors_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason"); // the start of it

    QTest::newRow("empty file") << QByteArray() << 0 << "arquivo vazio";
    QTest::newRow("only comments") << QByteArray("# nada\n\n  # mesmo\n") << 0 << "arquivo vazio";
    QTest::newRow("no nome") << QByteArray("tipo: 0\npasso: a\nespera: 1\n") << 0
                             << "falta a linha \"nome:\"";
    QTest::newRow("no tipo") << QByteArray("nome: a\npasso: a\nespera: 1\n") << 0
                             << "falta a linha \"tipo:\"";
    QTest::newRow("no steps") << QByteArray("nome: a\ntipo: 0\n") << 0
                              << "o roteiro não tem nenhum passo";
    QTest::newRow("unknown directive") << kHead + "enviar: 1B\n"
                                       << 4 << "diretiva desconhecida \"enviar\"";
    // The whole list is spelled out, so a directive added to or renamed in that message needs this
    // row changed too. It also shows that "autoteste" alone is not taken as short for "autoteste
    // do cabo".
    QTest::newRow("unknown directive names every directive")
        << kHead + "autoteste: 9600\n"
        << 4
        << "diretiva desconhecida \"autoteste\" (use nome, tipo, versao, serie, passo, envia hex, "
           "envia texto, espera, aguarda hex, aguarda texto, mede, extrai, esperado, limites, "
           "pergunta ou autoteste do cabo)";
    QTest::newRow("extrai without mede") << kHead + "extrai: (a) 100\n"
                                         << 4 << "\"extrai\" sem \"mede:\" antes";
    QTest::newRow("measure without extrai") << kHead + "mede: V\nesperado: 1\n"
                                            << 4 << "falta \"extrai:\"";
    QTest::newRow("measure without expectation")
        << kHead + "mede: V\nextrai: (a) 10\npasso: Q\nespera: 1\n"
        << 4 << "falta \"esperado:\" ou \"limites:\" para \"V\"";
    // The measured value is what the group captures, so a second group would leave it open which
    // one to take.
    QTest::newRow("two groups") << kHead + "mede: V\nextrai: (a)(b) 10\nesperado: 1\n"
                                << 5 << "a expressão \"(a)(b)\" deve ter exatamente um grupo";
    QTest::newRow("bad expression") << kHead + "mede: V\nextrai: (a 10\nesperado: 1\n"
                                    << 5 << "expressão inválida \"(a\"";
    QTest::newRow("limits reversed") << kHead + "mede: V\nextrai: (a) 10\nlimites: 5 1\n"
                                     << 6 << "o limite menor 5 é maior que o maior 1";
    QTest::newRow("limits not numbers") << kHead + "mede: V\nextrai: (a) 10\nlimites: baixo 1\n"
                                        << 6 << "limites devem ser dois números";
    QTest::newRow("expected and limits")
        << kHead + "mede: V\nextrai: (a) 10\nesperado: a\nlimites: 1 2\n"
        << 7 << "o valor já tem";
    QTest::newRow("bad serial pattern") << QByteArray("nome: a\ntipo: 0\nserie: DT[0-9\n") << 3
                                        << "padrão de número de série inválido";
    QTest::newRow("versao twice") << QByteArray("nome: a\nversao: 1\nversao: 2\n") << 3
                                  << "versão repetida (já dada na linha 2)";
    QTest::newRow("line without colon") << kHead + "envia hex 1B\n" << 4 << "esperava \"diretiva";
    QTest::newRow("nome twice") << QByteArray("nome: a\n# c\nnome: b\n") << 3
                                << "nome repetido (já dado na linha 1)";
    QTest::newRow("tipo twice") << QByteArray("tipo: 0\ntipo: 1\n") << 2 << "tipo repetido";
    QTest::newRow("empty nome") << QByteArray("nome:\n") << 1 << "nome vazio";
    QTest::newRow("unknown type name") << QByteArray("nome: a\ntipo: Display Redondo\n") << 2
                                       << "tipo de equipamento desconhecido \"Display Redondo\"";
    QTest::newRow("unknown type number")
        << QByteArray("nome: a\ntipo: 4\n") << 2 << "tipo de equipamento desconhecido \"4\"";
    QTest::newRow("negative type number")
        << QByteArray("nome: a\ntipo: -1\n") << 2 << "tipo de equipamento desconhecido";
    QTest::newRow("action before the first step")
        << QByteArray("nome: a\ntipo: 0\nenvia hex: 1B\n") << 3
        << "\"envia hex\" antes do primeiro \"passo:\"";
    QTest::newRow("step without action") << QByteArray("nome: a\ntipo: 0\npasso: vazio\npasso: b\n"
                                                       "espera: 1\n")
                                         << 3 << "o passo \"vazio\" não tem nenhuma ação";
    // The last step has no following "passo:" to close it, so the end of the file must trigger the
    // same check.
    QTest::newRow("last step without action") << kHead << 3 << "o passo \"P\" não tem nenhuma";
    QTest::newRow("step without name") << kHead + "espera: 1\npasso:\n" << 5 << "passo sem nome";
    QTest::newRow("bad hex") << kHead + "envia hex: 1B 4G\n"
                             << 4 << "byte hexadecimal inválido \"4G\"";
    QTest::newRow("odd hex") << kHead + "envia hex: 1B4\n"
                             << 4 << "número ímpar de dígitos hexadecimais em \"1B4\"";
    QTest::newRow("0x prefix") << kHead + "envia hex: 0x1B\n" << 4 << "byte hexadecimal inválido";
    QTest::newRow("no hex") << kHead + "envia hex:\n" << 4 << "faltam os bytes";
    QTest::newRow("no text") << kHead + "envia texto:\n" << 4 << "falta o texto";
    QTest::newRow("bad escape") << kHead + "envia texto: a\\q\n"
                                << 4 << "sequência de escape inválida \"\\q\"";
    // \x takes two digits; with one the parser must not guess a leading zero.
    QTest::newRow("short \\x") << kHead + "envia texto: \\x4\n" << 4 << "\\x deve ser seguido";
    QTest::newRow("backslash at the end") << kHead + "envia texto: a\\\n"
                                          << 4 << "barra invertida sozinha";
    // These three bytes are valid UTF-8 for U+20BD, so the line reads well and fails later, when
    // the character has no Windows-1252 byte.
    QTest::newRow("not in Windows-1252") << kHead + "envia texto: \xE2\x82\xBD\n"
                                         << 4 << "o caractere \"\xE2\x82\xBD\" não existe";
    QTest::newRow("bad number") << kHead + "espera: dois\n" << 4 << "tempo inválido \"dois\"";
    QTest::newRow("zero pause") << kHead + "espera: 0\n" << 4 << "o tempo deve ser maior que zero";
    QTest::newRow("negative pause") << kHead + "espera: -5\n" << 4 << "o tempo deve ser maior";
    QTest::newRow("pause too long") << kHead + "espera: 600001\n"
                                    << 4 << "tempo acima do limite de 600000 ms";
    // A number too large to be read is reported as invalid, not as above the limit.
    QTest::newRow("huge number") << kHead + "espera: 99999999999999999999\n"
                                 << 4 << "tempo inválido";
    QTest::newRow("no pause") << kHead + "espera:\n" << 4 << "falta o tempo";
    // The lone word OK is taken as the text, so the time-out is missing. With a second word, as in
    // "OK logo" below, that word is taken as a bad time instead.
    QTest::newRow("awaited text without time-out") << kHead + "aguarda texto: OK\n"
                                                   << 4 << "falta o tempo limite";
    QTest::newRow("awaited text, zero time-out") << kHead + "aguarda texto: OK 0\n"
                                                 << 4 << "o tempo deve ser maior que zero";
    QTest::newRow("awaited text, negative time-out") << kHead + "aguarda texto: OK -100\n"
                                                     << 4 << "o tempo deve ser maior que zero";
    QTest::newRow("awaited text, word for time-out") << kHead + "aguarda texto: OK logo\n"
                                                     << 4 << "tempo inválido \"logo\"";
    QTest::newRow("awaited quoted text unclosed") << kHead + "aguarda texto: \"OK 100\n"
                                                  << 4 << "falta a aspa";
    QTest::newRow("awaited quoted text, no time-out") << kHead + "aguarda texto: \"OK\"\n"
                                                      << 4 << "falta o tempo";
    // A single 06 could be read as a time of 6, but it must count as the byte, with the time-out
    // missing.
    QTest::newRow("awaited hex without time-out") << kHead + "aguarda hex: 06\n"
                                                  << 4 << "falta o tempo limite";
    QTest::newRow("awaited hex bad") << kHead + "aguarda hex: 0G 100\n"
                                     << 4 << "byte hexadecimal inválido \"0G\"";
    QTest::newRow("two questions") << kHead + "pergunta: a?\npergunta: b?\n"
                                   << 5 << "o passo já tem uma pergunta (linha 4)";
    QTest::newRow("empty question") << kHead + "pergunta:\n" << 4 << "pergunta vazia";
    QTest::newRow("cable self-test before the first step")
        << QByteArray("nome: a\ntipo: 0\nautoteste do cabo:\n") << 3
        << "\"autoteste do cabo\" antes do primeiro \"passo:\"";
    // The reason names the step and its line, 3, while the error itself sits on the line that
    // broke the rule, 5.
    QTest::newRow("cable self-test after an action of its step")
        << kHead + "envia hex: 1B\nautoteste do cabo:\n"
        << 5
        << "o autoteste do cabo fica sozinho no seu passo, sem outras ações nem pergunta "
           "(passo \"P\", linha 3)";
    // The rule holds in both orders: whichever line comes second, the self-test or the other one,
    // is the line reported.
    QTest::newRow("an action after the cable self-test of its step")
        << kHead + "autoteste do cabo:\nespera: 10\n"
        << 5 << "o autoteste do cabo fica sozinho no seu passo";
    QTest::newRow("a question after the cable self-test")
        << kHead + "autoteste do cabo: 9600\npergunta: Tudo certo?\n"
        << 5 << "o autoteste do cabo fica sozinho no seu passo";
    QTest::newRow("cable self-test after a question")
        << kHead + "pergunta: Tudo certo?\nautoteste do cabo:\n"
        << 5 << "o autoteste do cabo fica sozinho no seu passo";
    QTest::newRow("cable self-test twice in a step")
        << kHead + "autoteste do cabo:\nautoteste do cabo: 9600\n"
        << 5 << "o autoteste do cabo fica sozinho no seu passo";
    QTest::newRow("cable self-test, a word for a rate")
        << kHead + "autoteste do cabo: 9600 rapido\n"
        << 4 << "velocidade inválida \"rapido\" (use números em baud";
    // Zero is a number, so it fails the range check; a word such as "rapido" fails earlier, as an
    // invalid rate.
    QTest::newRow("cable self-test, rate zero")
        << kHead + "autoteste do cabo: 0\n"
        << 4 << "velocidade 0 fora da faixa de 50 a 4000000 baud";
    QTest::newRow("cable self-test, rate too high") << kHead + "autoteste do cabo: 9600 4000001\n"
                                                    << 4 << "velocidade 4000001 fora da faixa";
    // "todas" counts only as the whole value; among numbers it is one more invalid word.
    QTest::newRow("cable self-test, todas among numbers")
        << kHead + "autoteste do cabo: 9600 todas\n"
        << 4 << "velocidade inválida \"todas\"";
    // In UTF-8 the byte E1 opens a three-byte sequence, and the space after it cannot continue
    // one.
    QTest::newRow("not UTF-8") << kHead + "pergunta: Est\xE1 ok?\n"
                               << 4
                               << "o texto não está em "
                                  "UTF-8";
}

void TestRoteiro::errors() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const roteiro::ScriptOrError parsed = roteiro::parseScript(content, QStringLiteral("b.txt"));
    const auto *error = std::get_if<roteiro::ScriptError>(&parsed);
    // On failure this returns from the slot, so the null pointer of a script that parsed is never
    // followed.
    QVERIFY2(error, "read as a script");
    QCOMPARE(error->file, QStringLiteral("b.txt"));
    // The reason is compared before the line, so that when a different error comes first its text
    // is shown rather than two differing numbers. A prefix suffices because some rows leave out
    // the end of a long reason.
    QVERIFY2(error->reason.startsWith(reason), qPrintable(error->reason));
    QCOMPARE(error->line, line);
}

// A file with several errors tells each, in the order of its lines, the file's own ones
// last; what one wrong line leaves its step without is not told again. The list that shows
// them gets no control character of the file.
void TestRoteiro::everyError_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // each error's text starts so

    QTest::newRow("two wrong lines")
        << kHead + "xyz\nespera: abc\n"
        << QStringList{"b.txt, linha 4: esperava \"diretiva: valor\" em \"xyz\"",
                       "b.txt, linha 5: tempo inválido \"abc\""};
    // The three errors of the whole file carry no line number and follow in a fixed order: name,
    // type, steps.
    QTest::newRow("no name nor type")
        << QByteArray("xyz\n# nada\nabc\n")
        << QStringList{"b.txt, linha 1: esperava", "b.txt, linha 3: esperava",
                       "b.txt: falta a linha \"nome:\"", "b.txt: falta a linha \"tipo:\"",
                       "b.txt: o roteiro não tem nenhum passo"};
    // The name line is there but empty, so adding that "nome:" is missing would tell the same
    // mistake twice.
    QTest::newRow("a wrong name is not a missing one")
        << QByteArray("nome:\ntipo: 0\npasso: a\nespera: 10\n")
        << QStringList{"b.txt, linha 1: nome vazio"};
    // The one action of step A is wrong, yet A is not also reported as empty. Step C really has
    // nothing, so it is.
    QTest::newRow("errors in two steps")
        << QByteArray("nome: T\ntipo: Display Torre\npasso: A\nespera: x\npasso: B\n"
                      "envia hex: 0\npasso: C\n")
        << QStringList{"b.txt, linha 4: tempo inválido",
                       "b.txt, linha 6: número ímpar de dígitos hexadecimais",
                       "b.txt, linha 7: o passo \"C\" não tem nenhuma ação nem pergunta"};
    QTest::newRow("a step without a name, and its lines")
        << QByteArray("nome: T\ntipo: 0\npasso:\nespera: 0\npasso: B\nespera: 5\n")
        << QStringList{"b.txt, linha 3: passo sem nome",
                       "b.txt, linha 4: o tempo deve ser maior que zero"};
    QTest::newRow("not UTF-8, then another")
        << kHead + "pergunta: Est\xE1 ok?\nzzz\n"
        << QStringList{"b.txt, linha 4: o texto não está em UTF-8",
                       "b.txt, linha 5: esperava \"diretiva: valor\" em \"zzz\""};
    // The carriage return here is inside the line, not before the line feed, so it must neither
    // split nor shorten the line. Each control byte is shown as \x and two digits: tab becomes
    // \x09, bell \x07.
    QTest::newRow("escape, tab, carriage return and bell shown")
        << kHead + "ab\x1B[2Jc\tx\ry\az\n"
        << QStringList{
               "b.txt, linha 4: esperava \"diretiva: valor\" em \"ab\\x1B[2Jc\\x09x\\x0Dy\\x07z\""};
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of \xAE. The character is U+202E, a format character, which Windows-1252 lacks; the reason
    // must name it by code instead of quoting it raw.
    QTest::newRow("right-to-left override shown")
        << kHead + "envia texto: \xE2\x80\xAE"
                   "abc\n"
        << QStringList{"b.txt, linha 4: o caractere \"\\u202E\""};
}

void TestRoteiro::everyError() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const roteiro::ScriptOrError parsed = roteiro::parseScript(content, QStringLiteral("b.txt"));
    const auto *error = std::get_if<roteiro::ScriptError>(&parsed);
    QVERIFY2(error, "read as a script");
    const QStringList texts = roteiro::errorTexts(*error);
    // The counts are compared first, so that expected.at(i) below stays in range and an error too
    // many or too few shows the whole list.
    QVERIFY2(texts.size() == expected.size(), qPrintable(texts.join(u'\n')));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QVERIFY2(texts.at(i).startsWith(expected.at(i)), qPrintable(texts.at(i)));
        // Control covers characters such as escape and bell, and Format covers invisible ones such
        // as U+202E, which could reorder the displayed text.
        for (const QChar c : texts.at(i))
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                     qPrintable(texts.at(i)));
    }
    // The first is the one the error itself gives.
    QCOMPARE(error->line, expected.constFirst().contains(QStringLiteral(", linha "))
                              ? expected.constFirst().section(u' ', 2, 2).chopped(1).toInt()
                              : 0);
}

void TestRoteiro::exampleFile() {
    // EXAMPLE_SCRIPT must be defined by the build as a string literal, since QStringLiteral takes
    // nothing else.
    QFile file(QStringLiteral(EXAMPLE_SCRIPT));
    // Opened without the Text flag, so the parser gets the line ends as they are on disk.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const roteiro::ScriptOrError parsed = roteiro::parseScript(file.readAll(), file.fileName());
    if (const auto *error = std::get_if<roteiro::ScriptError>(&parsed))
        QFAIL(qPrintable(roteiro::errorText(*error)));
    const auto &script = std::get<guided::Script>(parsed);
    QCOMPARE(script.equipmentType, 0);
    // It shows every kind of step: asked and automatic, each action in text and in hex.
    QSet<QString> kinds;
    // Each action adds its kind number and a 1 or 0 for text, so a Send in hex and one in text are
    // two entries. The set drops repeats: how often a kind appears in the example does not matter.
    for (const guided::Step &step : script.steps) {
        kinds << (step.asks ? QStringLiteral("pergunta") : QStringLiteral("automático"));
        for (const Action &action : step.actions)
            kinds << QStringLiteral("%1/%2").arg(int(action.kind)).arg(action.text);
    }
    const QSet<QString> expected = {QStringLiteral("pergunta"),
                                    QStringLiteral("automático"),
                                    QStringLiteral("%1/0").arg(int(Action::Send)),
                                    QStringLiteral("%1/1").arg(int(Action::Send)),
                                    QStringLiteral("%1/0").arg(int(Action::Pause)),
                                    QStringLiteral("%1/0").arg(int(Action::Expect)),
                                    QStringLiteral("%1/1").arg(int(Action::Expect))};
    // The sets must be equal, so the example fails both when one of these kinds is gone and when
    // another, such as a measure or a cable self-test, is added without extending the list.
    QCOMPARE(kinds, expected);
}

void TestRoteiro::errorText() {
    QCOMPARE(roteiro::errorText({QStringLiteral("x.txt"), 3, QStringLiteral("pergunta vazia")}),
             QStringLiteral("x.txt, linha 3: pergunta vazia"));
    QCOMPARE(roteiro::errorText({QStringLiteral("x.txt"), 0, QStringLiteral("arquivo vazio")}),
             QStringLiteral("x.txt: arquivo vazio"));
}

// The guiless main sets up a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestRoteiro)
#include "tst_roteiro.moc"
