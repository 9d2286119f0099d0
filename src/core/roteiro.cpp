/*
 * Reads a test script, lines of "directive: value" in UTF-8, into a guided::Script, or reports
 * what is wrong in it line by line. Parser::parse() takes the lines in order and opens the steps
 * itself; directive() handles the script's own settings and passes the rest to action(), which
 * fills the open step, and closeStep() checks a step once the next one begins or the file ends.
 * The helper functions turn a value into bytes, a time or rates, or return a Failure, to which the
 * Parser adds the place. errorText() and errorTexts() make the messages from that.
 */
#include "core/roteiro.h"

#include "core/cp1252.h"
#include "core/loopback.h"
#include "core/measure.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace roteiro {

namespace {

// Keys and type names compare without letter case, accents or doubled spaces.
QString folded(const QString &text) {
    // Form D parts a letter from its accent, so that the mark can be dropped: "  Versão " becomes
    // "versao", the form the directive names are compared in.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool space = false;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isSpace()) {
            // A space is only remembered here and written when the next character comes. Spaces at
            // either end therefore vanish, and several in a row become one.
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c.toLower();
    }
    return out;
}

QString quoted(const QString &text) {
    return u'"' + text + u'"';
}

// A reason without its place: the helpers do not know the file or the line, which Parser::error()
// adds.
struct Failure {
    QString reason;
};

// Returns -1 for anything that is not a digit, so that callers can tell it from the value 0.
int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// "1B 41", "1B41": whitespace-separated words of whole bytes.
std::variant<QByteArray, Failure> hexBytes(const QStringList &words) {
    QByteArray bytes;
    for (const QString &word : words) {
        // Checked for each word, so a digit is never paired with one from the next word: "1B 4"
        // fails. The even length also makes word.at(i + 1) below valid.
        if (word.size() % 2 != 0)
            return Failure{
                QStringLiteral("número ímpar de dígitos hexadecimais em %1").arg(quoted(word))};
        for (qsizetype i = 0; i < word.size(); i += 2) {
            const int high = hexDigit(word.at(i));
            const int low = hexDigit(word.at(i + 1));
            if (high < 0 || low < 0)
                return Failure{QStringLiteral("byte hexadecimal inválido %1").arg(quoted(word))};
            bytes.append(char(high * 16 + low));
        }
    }
    // No words at all is an error as well, so a successful result holds at least one byte.
    if (bytes.isEmpty())
        return Failure{QStringLiteral("faltam os bytes em hexadecimal")};
    return bytes;
}

// Text with its escapes, as the line carries it (Windows-1252).
std::variant<QByteArray, Failure> textBytes(QStringView text) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            if (i + 1 >= text.size())
                return Failure{QStringLiteral("barra invertida sozinha no fim do texto")};
            // The index moves on to the escape letter here, and the loop's own step then passes
            // it; only \x has to move further, past its two digits.
            const QChar e = text.at(++i);
            switch (e.unicode()) {
            case 'r':
                bytes.append('\r');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 't':
                bytes.append('\t');
                break;
            case '\\':
                bytes.append('\\');
                break;
            case '"':
                bytes.append('"');
                break;
            case 'x':
            case 'X': {
                // The bounds are checked before each digit is read, and a missing digit counts as
                // a wrong one. Exactly two digits are taken: \x1B gives 1 * 16 + 11 = 27, and
                // \x414 gives the byte 0x41 followed by the character 4.
                const int high = i + 1 < text.size() ? hexDigit(text.at(i + 1)) : -1;
                const int low = i + 2 < text.size() ? hexDigit(text.at(i + 2)) : -1;
                if (high < 0 || low < 0)
                    return Failure{QStringLiteral("\\x deve ser seguido de dois dígitos "
                                                  "hexadecimais")};
                bytes.append(char(high * 16 + low));
                i += 2;
                break;
            }
            default:
                return Failure{QStringLiteral("sequência de escape inválida %1 (use \\r \\n \\t "
                                              "\\\\ \\\" ou \\xHH)")
                                   .arg(quoted(QStringLiteral("\\") + e))};
            }
            continue;
        }
        // A character above U+FFFF is held as two QChars. They are joined here so that the lookup
        // and the error message get the whole character and not half of it.
        char32_t codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        }
        const int byte = cp1252::byteFor(codePoint);
        if (byte < 0)
            return Failure{QStringLiteral("o caractere %1 não existe em Windows-1252, o código "
                                          "do equipamento (use \\xHH)")
                               .arg(quoted(QString::fromUcs4(&codePoint, 1)))};
        bytes.append(char(byte));
    }
    if (bytes.isEmpty())
        return Failure{QStringLiteral("falta o texto")};
    return bytes;
}

// A pause or time-out: a whole number of milliseconds, "ms" after it optional.
std::variant<int, Failure> milliseconds(QString word) {
    // "2000", "2000ms" and "2000 MS" all give 2000; the second trim removes the space that stood
    // before the unit.
    word = word.trimmed();
    if (word.endsWith(QStringLiteral("ms"), Qt::CaseInsensitive))
        word = word.chopped(2).trimmed();
    if (word.isEmpty())
        return Failure{QStringLiteral("falta o tempo em milissegundos")};
    bool ok = false;
    // Read as 64 bits, so that a number too large for an int is met by the limit below instead of
    // being cut. The cast to int comes after both range checks for the same reason.
    const qlonglong value = word.toLongLong(&ok);
    if (!ok)
        return Failure{QStringLiteral("tempo inválido %1 (esperava um número de milissegundos)")
                           .arg(quoted(word))};
    if (value <= 0)
        return Failure{QStringLiteral("o tempo deve ser maior que zero")};
    if (value > kMaxMs)
        return Failure{QStringLiteral("tempo acima do limite de %1 ms").arg(kMaxMs)};
    return int(value);
}

// The rates of the cable's self-test: none for the port's own, "todas" for every standard one,
// or numbers in baud.
std::variant<QList<qint32>, Failure> rates(const QStringList &words) {
    // An empty list is a valid result here and not an error. Repeated rates are dropped and the
    // order of the others is kept: "9600 115200 9600" gives 9600 and 115200.
    QList<qint32> out;
    if (words.size() == 1 &&
        words.first().compare(QStringLiteral("todas"), Qt::CaseInsensitive) == 0)
        return loopback::standardRates();
    for (const QString &word : words) {
        bool ok = false;
        const qlonglong rate = word.toLongLong(&ok);
        if (!ok)
            return Failure{QStringLiteral("velocidade inválida %1 (use números em baud, ex.: "
                                          "9600 115200, ou todas)")
                               .arg(quoted(word))};
        // The range is checked on the 64-bit value, before the casts to qint32 below could change
        // it.
        if (rate < kMinRate || rate > kMaxRate)
            return Failure{QStringLiteral("velocidade %1 fora da faixa de %2 a %3 baud")
                               .arg(rate)
                               .arg(kMinRate)
                               .arg(kMaxRate)};
        if (!out.contains(qint32(rate)))
            out << qint32(rate);
    }
    return out;
}

// Returns -1 when there is no space, which splitTimeout() tests for in both of its searches.
qsizetype lastSpaceIn(const QString &text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text.at(i).isSpace())
            return i;
    }
    return -1;
}

// Any white space separates, and a run of it gives no empty words, so columns lined up with tabs
// or several spaces read the same.
QStringList words(const QString &text) {
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            word += c;
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

// "<bytes or text> <time-out>[ ms]": the time-out is the last number.
struct WithTimeout {
    // Both parts are still raw text: escapes in the first are left for the caller to read, and the
    // second may carry spaces or a unit, which milliseconds() removes.
    QString what;
    QString timeout;
};
std::variant<WithTimeout, Failure> splitTimeout(const QString &value, bool quotable) {
    // Quotes keep spaces at either end of the awaited text. The closing quote is the first one not
    // behind a backslash, which is why the character after a backslash is skipped: "a\"b" 500
    // gives a\"b and 500.
    if (quotable && value.startsWith(u'"')) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value.at(i) == u'\\') {
                ++i;
            } else if (value.at(i) == u'"') {
                return WithTimeout{value.mid(1, i - 1), value.mid(i + 1)};
            }
        }
        return Failure{QStringLiteral("falta a aspa que fecha o texto")};
    }
    // From the end: the number, with " ms" after it or not, then what is awaited.
    QString rest = value.trimmed();
    // "OK 2000 ms" first loses its unit and is then split at the last space into "OK" and "2000".
    // In "OK 2000ms" the unit stays on the number and milliseconds() takes it off.
    const qsizetype lastSpace = lastSpaceIn(rest);
    if (lastSpace >= 0 &&
        rest.mid(lastSpace + 1).compare(QStringLiteral("ms"), Qt::CaseInsensitive) == 0)
        rest = rest.left(lastSpace).trimmed();
    const qsizetype split = lastSpaceIn(rest);
    if (split < 0)
        return Failure{QStringLiteral("falta o tempo limite em milissegundos depois do que se "
                                      "espera (ex.: OK 2000)")};
    return WithTimeout{rest.left(split).trimmed(), rest.mid(split + 1)};
}

// A value that reads as a number is looked up by number only; a name is compared folded, so case
// and accents do not matter. A null result means an unknown type. The pointer found by name refers
// to an element of equipment::types(), so it is good only as long as that element lives.
const equipment::Type *typeNamed(const QString &value) {
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (isNumber)
        return equipment::byNumber(number);
    for (const equipment::Type &type : equipment::types()) {
        if (folded(type.name) == folded(value))
            return &type;
    }
    return nullptr;
}

QString typeChoices() {
    QStringList names;
    for (const equipment::Type &type : equipment::types())
        names << QStringLiteral("%1 (%2)").arg(type.name).arg(type.number);
    return names.join(QStringLiteral(", "));
}

// Serves for one file, as its fields are not reset for a second. The script is filled in even
// while errors are being collected, but result() hands it out only when there are none, so a step
// left half filled does not get out.
class Parser {
public:
    explicit Parser(const QString &file) : m_file(file) {}

    ScriptOrError parse(QByteArray content);

private:
    std::optional<Failure> directive(const QString &key, const QString &value);
    std::optional<Failure> action(const QString &key, const QString &value);
    std::optional<ScriptError> closeStep();
    ScriptError error(int line, const QString &reason) const { return {m_file, line, reason}; }
    // The file is read to its end: every wrong line is told, not only the first.
    void fail(const ScriptError &failure) {
        m_errors.append(failure);
        // Any failure marks the open step, even one from a line that belongs to the script as a
        // whole. closeStep() then stays silent about it, which avoids messages that only follow
        // from the first.
        m_stepFailed = m_stepLine != 0;
    }
    void fail(int line, const QString &reason) { fail(error(line, reason)); }
    ScriptOrError result() const;

    QString m_file;
    guided::Script m_script;
    int m_line = 0;
    // Lines are counted from 1, so 0 means not seen yet. Once set, the number also serves the
    // messages about repeated lines.
    int m_nameLine = 0;
    int m_typeLine = 0;
    int m_stepLine = 0;     // of the open step
    int m_questionLine = 0; // of the open step's question
    int m_cableLine = 0;    // of the open step's cable self-test
    int m_measureLine = 0;  // of the open step's measured value
    int m_serialLine = 0;
    int m_versionLine = 0;
    bool m_anything = false;
    bool m_nameGiven = false; // a "nome:" line, right or wrong
    bool m_typeGiven = false;
    bool m_stepFailed = false; // a line of the open step is wrong: what it lacks follows from it
    QList<ScriptError> m_errors;
};

ScriptOrError Parser::parse(QByteArray content) {
    m_script.file = m_file;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    // The bytes can be split before they are decoded, because no multi-byte UTF-8 sequence
    // contains the byte of a line feed. Decoding each line by itself ties a bad byte to its line
    // and lets the lines after it be read as usual.
    const QList<QByteArray> lines = content.split('\n');
    for (const QByteArray &raw : lines) {
        ++m_line;
        QByteArray bytes = raw;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Stateless makes a sequence cut off at the line's end an error at once, instead of
        // something kept for more input. hasError() has to be asked after the conversion to
        // QString, which is what runs the decoding.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = utf8.decode(bytes);
        if (utf8.hasError()) {
            m_anything = true;
            fail(m_line, QStringLiteral("o texto não está em UTF-8 (salve o arquivo como UTF-8)"));
            continue;
        }
        // '#' starts a comment only at the start of a line; further on it is part of the value.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        m_anything = true;
        // Only the first colon divides the line, so the value may contain others.
        const qsizetype colon = trimmed.indexOf(u':');
        if (colon < 0) {
            fail(m_line, QStringLiteral("esperava \"diretiva: valor\" em %1").arg(quoted(trimmed)));
            continue;
        }
        const QString key = folded(trimmed.left(colon));
        const QString value = trimmed.mid(colon + 1).trimmed();
        if (key == QStringLiteral("passo")) {
            // The previous step is closed before the new one is appended, since closeStep() looks
            // at the last step and at the line fields that are reset below.
            if (auto failure = closeStep())
                fail(*failure);
            // A step without a name is still a step: the lines below are its own.
            m_script.steps.append(guided::Step{value, {}, {}, false});
            m_stepLine = m_line;
            m_questionLine = 0;
            m_cableLine = 0;
            m_measureLine = 0;
            // Reset before the check of the name, so that the failure for a missing name marks the
            // new step and not the one before.
            m_stepFailed = false;
            if (value.isEmpty())
                fail(m_line, QStringLiteral("passo sem nome"));
            continue;
        }
        // Noted before the value is looked at: a wrong "tipo:" line gets its own message and not
        // also the one about a missing line.
        m_nameGiven = m_nameGiven || key == QStringLiteral("nome");
        m_typeGiven = m_typeGiven || key == QStringLiteral("tipo");
        if (auto failure = directive(key, value))
            fail(m_line, failure->reason);
    }
    // The last step has no "passo:" after it that would close it. This runs before the checks of
    // the whole file, so errors stay in line order and those without a line come last.
    if (auto failure = closeStep())
        fail(*failure);
    if (!m_anything)
        fail(0, QStringLiteral("arquivo vazio"));
    else if (!m_nameGiven)
        fail(0, QStringLiteral("falta a linha \"nome:\" com o nome do roteiro"));
    if (m_anything && !m_typeGiven)
        fail(0, QStringLiteral("falta a linha \"tipo:\" com o tipo de equipamento"));
    if (m_anything && m_script.steps.isEmpty())
        fail(0, QStringLiteral("o roteiro não tem nenhum passo"));
    return result();
}

// The first error found is the one returned, and it carries the others in the order they were
// found.
ScriptOrError Parser::result() const {
    if (m_errors.isEmpty())
        return m_script;
    ScriptError first = m_errors.constFirst();
    for (qsizetype i = 1; i < m_errors.size(); ++i)
        first.others.append({m_errors.at(i).line, m_errors.at(i).reason});
    return first;
}

std::optional<ScriptError> Parser::closeStep() {
    // There is nothing to check before the first step, and a step that already has an error is not
    // asked for what it lacks.
    if (m_stepLine == 0 || m_stepFailed)
        return std::nullopt;
    const guided::Step &step = m_script.steps.last();
    if (m_measureLine != 0) {
        const guided::Action &measured = step.actions.last();
        if (measured.pattern.isEmpty())
            return error(m_measureLine,
                         QStringLiteral("falta \"extrai:\" com a expressão que tira o valor de "
                                        "%1 da resposta")
                             .arg(quoted(measured.label)));
        if (measured.expected.isEmpty() && !measured.limits)
            return error(m_measureLine,
                         QStringLiteral("falta \"esperado:\" ou \"limites:\" para %1")
                             .arg(quoted(measured.label)));
    }
    // A question alone is enough for a step, and so is an action alone.
    if (step.actions.isEmpty() && !step.asks)
        return error(
            m_stepLine,
            QStringLiteral("o passo %1 não tem nenhuma ação nem pergunta").arg(quoted(step.name)));
    return std::nullopt;
}

// Each setting keeps its line number only once its value is accepted, so a good line after a wrong
// one is not called a repetition. These settings are accepted below a "passo:" too, where they
// still apply to the script as a whole.
std::optional<Failure> Parser::directive(const QString &key, const QString &value) {
    if (key == QStringLiteral("nome")) {
        if (m_nameLine != 0)
            return Failure{QStringLiteral("nome repetido (já dado na linha %1)").arg(m_nameLine)};
        if (value.isEmpty())
            return Failure{QStringLiteral("nome vazio")};
        m_script.name = value;
        m_nameLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("tipo")) {
        if (m_typeLine != 0)
            return Failure{QStringLiteral("tipo repetido (já dado na linha %1)").arg(m_typeLine)};
        const equipment::Type *type = typeNamed(value);
        if (!type)
            return Failure{QStringLiteral("tipo de equipamento desconhecido %1 (use um de: %2)")
                               .arg(quoted(value), typeChoices())};
        m_script.equipmentType = type->number;
        m_typeLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("serie")) {
        if (m_serialLine != 0)
            return Failure{
                QStringLiteral("série repetida (já dada na linha %1)").arg(m_serialLine)};
        // Compiled only to check it; the script keeps the text of the pattern. Qt counts the
        // error's position from 0, the message from 1.
        const QRegularExpression pattern(value);
        if (value.isEmpty())
            return Failure{QStringLiteral("falta o padrão dos números de série")};
        if (!pattern.isValid())
            return Failure{QStringLiteral("padrão de número de série inválido %1: %2 (posição %3)")
                               .arg(quoted(value), pattern.errorString())
                               .arg(pattern.patternErrorOffset() + 1)};
        m_script.serialPattern = value;
        m_serialLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("versao")) {
        if (m_versionLine != 0)
            return Failure{
                QStringLiteral("versão repetida (já dada na linha %1)").arg(m_versionLine)};
        if (value.isEmpty())
            return Failure{QStringLiteral("versão vazia")};
        m_script.version = value;
        m_versionLine = m_line;
        return std::nullopt;
    }
    // action() takes a key it does not test for as a send or an expect, so this list is what keeps
    // other keys away from it. A new directive has to be added here and handled there, and written
    // in folded form: small letters, no accents.
    static const QStringList actions = {
        QStringLiteral("envia hex"),
        QStringLiteral("envia texto"),
        QStringLiteral("espera"),
        QStringLiteral("aguarda hex"),
        QStringLiteral("aguarda texto"),
        QStringLiteral("pergunta"),
        QStringLiteral("autoteste do cabo"),
        QStringLiteral("mede"),
        QStringLiteral("extrai"),
        QStringLiteral("esperado"),
        QStringLiteral("limites"),
    };
    if (!actions.contains(key))
        return Failure{QStringLiteral("diretiva desconhecida %1 (use nome, tipo, versao, serie, "
                                      "passo, envia hex, envia texto, espera, aguarda hex, "
                                      "aguarda texto, mede, extrai, esperado, limites, pergunta "
                                      "ou autoteste do cabo)")
                           .arg(quoted(key))};
    // action() works on the last step of the script, so one must exist. An unknown key has been
    // refused before this, so it is told as unknown even above the first step.
    if (m_stepLine == 0)
        return Failure{QStringLiteral("%1 antes do primeiro \"passo:\"").arg(quoted(key))};
    return action(key, value);
}

std::optional<Failure> Parser::action(const QString &key, const QString &value) {
    guided::Step &step = m_script.steps.last();
    guided::Action action;
    // The self-test takes the port from the step (the plug sits where the equipment was):
    // nothing else can share its step.
    const bool cable = key == QStringLiteral("autoteste do cabo");
    // Works in both directions: it refuses whatever follows a self-test in its step, a second
    // self-test included, and a self-test that comes after an action or a question.
    if (m_cableLine != 0 || (cable && (!step.actions.isEmpty() || step.asks)))
        return Failure{
            QStringLiteral("o autoteste do cabo fica sozinho no seu passo, sem outras ações nem "
                           "pergunta (passo %1, linha %2)")
                .arg(quoted(step.name))
                .arg(m_stepLine)};
    if (cable) {
        // A self-test without a value is accepted, with an empty list of rates.
        const auto chosen = rates(words(value));
        if (const auto *failure = std::get_if<Failure>(&chosen))
            return *failure;
        action.kind = guided::Action::CableSelfTest;
        action.rates = std::get<QList<qint32>>(chosen);
        step.actions.append(action);
        m_cableLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("mede")) {
        if (m_measureLine != 0)
            return Failure{
                QStringLiteral("o passo já mede um valor (linha %1)").arg(m_measureLine)};
        if (value.isEmpty())
            return Failure{QStringLiteral("falta o nome do valor medido")};
        action.kind = guided::Action::Measure;
        action.label = value;
        step.actions.append(action);
        m_measureLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("extrai") || key == QStringLiteral("esperado") ||
        key == QStringLiteral("limites")) {
        if (m_measureLine == 0)
            return Failure{
                QStringLiteral("%1 sem \"mede:\" antes, no mesmo passo").arg(quoted(key))};
        guided::Action &measured = step.actions.last();
        if (key == QStringLiteral("esperado")) {
            if (value.isEmpty())
                return Failure{QStringLiteral("falta o texto esperado")};
            // A value is judged by a text or by limits, not both; the same test stands under
            // "limites", so it does not matter which of them comes first.
            if (measured.limits || !measured.expected.isEmpty())
                return Failure{QStringLiteral("o valor já tem \"esperado:\" ou \"limites:\"")};
            measured.expected = value;
            return std::nullopt;
        }
        if (key == QStringLiteral("limites")) {
            const QStringList both = words(value);
            // value() gives an empty string where a word is missing, so both can be read before
            // the number of words is checked.
            const std::optional<double> low = measure::number(both.value(0));
            const std::optional<double> high = measure::number(both.value(1));
            if (both.size() != 2 || !low || !high)
                return Failure{QStringLiteral("limites devem ser dois números, o menor e o maior: "
                                              "%1")
                                   .arg(quoted(value))};
            // Equal limits are accepted and leave a single value between them.
            if (*low > *high)
                return Failure{QStringLiteral("o limite menor %1 é maior que o maior %2")
                                   .arg(both[0], both[1])};
            if (measured.limits || !measured.expected.isEmpty())
                return Failure{QStringLiteral("o valor já tem \"esperado:\" ou \"limites:\"")};
            measured.limits = true;
            measured.low = *low;
            measured.high = *high;
            return std::nullopt;
        }
        if (!measured.pattern.isEmpty())
            return Failure{QStringLiteral("o valor já tem \"extrai:\"")};
        // The expression may stand in quotes like an awaited text: "V=(\d+)" 500. Its backslashes
        // go to QRegularExpression untouched, not through textBytes(), which would refuse \d.
        const auto split = splitTimeout(value, true);
        if (const auto *failure = std::get_if<Failure>(&split))
            return *failure;
        const QString expression = std::get<WithTimeout>(split).what;
        const auto ms = milliseconds(std::get<WithTimeout>(split).timeout);
        if (const auto *failure = std::get_if<Failure>(&ms))
            return *failure;
        const QRegularExpression pattern(expression);
        if (!pattern.isValid())
            return Failure{QStringLiteral("expressão inválida %1: %2 (posição %3)")
                               .arg(quoted(expression), pattern.errorString())
                               .arg(pattern.patternErrorOffset() + 1)};
        // Asked after isValid(), because captureCount() is -1 for an invalid pattern. "V=(\d+)"
        // has its one group; parentheses needed only for grouping have to be written as (?:...).
        if (pattern.captureCount() != 1)
            return Failure{QStringLiteral("a expressão %1 deve ter exatamente um grupo entre "
                                          "parênteses, o valor medido")
                               .arg(quoted(expression))};
        measured.pattern = expression;
        measured.ms = std::get<int>(ms);
        return std::nullopt;
    }
    if (key == QStringLiteral("pergunta")) {
        if (m_questionLine != 0)
            return Failure{
                QStringLiteral("o passo já tem uma pergunta (linha %1)").arg(m_questionLine)};
        if (value.isEmpty())
            return Failure{QStringLiteral("pergunta vazia")};
        // The question is kept in the step itself and not among its actions, so its place between
        // the action lines is not recorded.
        step.instruction = value;
        step.asks = true;
        m_questionLine = m_line;
        return std::nullopt;
    }
    if (key == QStringLiteral("espera")) {
        const auto ms = milliseconds(value);
        if (const auto *failure = std::get_if<Failure>(&ms))
            return *failure;
        action.kind = guided::Action::Pause;
        action.ms = std::get<int>(ms);
    } else {
        // Four directives reach this branch, "envia" and "aguarda" with "hex" or "texto". The
        // start of the key gives the kind, its end says how the value is written.
        const bool expect = key.startsWith(QStringLiteral("aguarda"));
        action.kind = expect ? guided::Action::Expect : guided::Action::Send;
        action.text = key.endsWith(QStringLiteral("texto"));
        QString what = value;
        if (expect) {
            // Only text may stand in quotes. In "aguarda hex: 06 15 2000" the last word is the
            // time-out and the bytes are 06 and 15.
            const auto split = splitTimeout(value, action.text);
            if (const auto *failure = std::get_if<Failure>(&split))
                return *failure;
            what = std::get<WithTimeout>(split).what;
            const auto ms = milliseconds(std::get<WithTimeout>(split).timeout);
            if (const auto *failure = std::get_if<Failure>(&ms))
                return *failure;
            action.ms = std::get<int>(ms);
        } else if (action.text && what.size() >= 2 && what.startsWith(u'"') &&
                   what.endsWith(u'"')) {
            // parse() has trimmed the value, so quotes are the way to send spaces at either end.
            // The length of at least 2 keeps a lone quote from being taken for both the opening
            // and the closing one.
            what = what.mid(1, what.size() - 2);
        }
        // Only hexadecimal is split into words; in a text the spaces are part of what goes on the
        // line.
        const auto bytes = action.text ? textBytes(what) : hexBytes(words(what));
        if (const auto *failure = std::get_if<Failure>(&bytes))
            return *failure;
        action.bytes = std::get<QByteArray>(bytes);
    }
    // Reached only when every part of the value was good, so no half-read send, expect or pause is
    // added.
    step.actions.append(action);
    return std::nullopt;
}

} // namespace

ScriptOrError parseScript(const QByteArray &content, const QString &fileName) {
    // parse() gets its own copy of the content, so the BOM it removes is still in the bytes hashed
    // below: the same script saved with and without a BOM has two different hashes.
    ScriptOrError parsed = Parser(fileName).parse(content);
    // Which text of the script ran, for the record: names stay, texts change.
    if (auto *script = std::get_if<guided::Script>(&parsed))
        script->sha256 = QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    return parsed;
}

QString errorText(const ScriptError &error) {
    if (error.line <= 0)
        return error.file + QStringLiteral(": ") + error.reason;
    return QStringLiteral("%1, linha %2: %3").arg(error.file).arg(error.line).arg(error.reason);
}

namespace {
// A list shows one line per error: what the file holds that is not printable is shown as its
// code, "\x1B", "\u202E".
QString visible(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            const bool byte = c.unicode() <= 0xFF;
            out += (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                   QString::number(c.unicode(), 16).rightJustified(byte ? 2 : 4, u'0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

QStringList errorTexts(const ScriptError &error) {
    // visible() is applied to the finished message, so characters from the file's name are covered
    // as well as those quoted from its lines. The first error leads, and the others follow in
    // their order.
    QStringList out{visible(errorText(error))};
    for (const ScriptError::Other &other : error.others)
        out << visible(errorText({error.file, other.line, other.reason}));
    return out;
}

} // namespace roteiro
