/*
 * Holds the rules and wording of the guided test as functions that keep no state between calls:
 * they build a step list from an equipment type, match received bytes against what a step expects,
 * and reduce step verdicts to one result. builtinScript takes its control steps' names from
 * controlCaption, so the script and the caption lookup agree. During a step, the offset returned
 * by expectMatch is where the search for the next Expect begins, and timeoutReason words a wait
 * that ran out. Sending, timing and filling in the records are left to the caller.
 */
#include "core/guided.h"

#include "core/cp1252.h"
#include "core/traffic.h"

namespace guided {

// Pending leaves the switch and shares the final return, so a value outside the enumeration also
// reads "Pendente".
QString verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pending:
        break;
    case Verdict::Passed:
        return QStringLiteral("Passou");
    case Verdict::Failed:
        return QStringLiteral("Falhou");
    case Verdict::Skipped:
        return QStringLiteral("Pulado");
    }
    return QStringLiteral("Pendente");
}

// All three conditions matter: a step never started stays "Pendente" even in an interrupted test,
// and a step already judged keeps its verdict. The interruption is recognised by its text, not by
// the report's result, so that text must be filled in for the step to show as interrupted.
bool cutShort(const Report &report, const StepRecord &step) {
    return step.verdict == Verdict::Pending && step.started.isValid() &&
           !report.interruption.isEmpty();
}

QString stepVerdictText(const Report &report, const StepRecord &step) {
    return cutShort(report, step) ? QStringLiteral("Interrompido") : verdictText(step.verdict);
}

QString resultText(Result result) {
    switch (result) {
    case Result::Aprovado:
        return QStringLiteral("Aprovado");
    case Result::Reprovado:
        return QStringLiteral("Reprovado");
    case Result::Incompleto:
        break;
    case Result::Interrompido:
        return QStringLiteral("Interrompido");
    }
    return QStringLiteral("Incompleto");
}

bool isAutomatic(const Step &step) {
    return !step.asks;
}

// A negative start is raised to 0, because QByteArray::indexOf would count it from the end.
// Returning the end of the match keeps one answer from satisfying two checks: with "OK\r\nOK"
// received and "OK" expected, a search from 0 gives 2, one from 2 gives 6, and one from 6 gives
// -1.
qsizetype expectMatch(const Action &expect, const QByteArray &received, qsizetype from) {
    const qsizetype at = received.indexOf(expect.bytes, qMax<qsizetype>(0, from));
    return at < 0 ? -1 : at + expect.bytes.size();
}

// Searches from the first byte, so it ignores the order between several Expects; for that, pass
// expectMatch the previous end.
bool expectMet(const Action &expect, const QByteArray &received) {
    return expectMatch(expect, received) >= 0;
}

namespace {
// Text as a script writes it: printable characters as they are, the rest escaped.
QString quotedText(const QByteArray &bytes) {
    QString out = QStringLiteral("\"");
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the "below 0x20"
        // test, coming out as escapes instead of Windows-1252 characters.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += QString::asprintf("\\x%02X", byte);
            else
                out += cp1252::decode(QByteArrayView(&c, 1));
        }
    }
    return out + u'"';
}
} // namespace

// The bytes are inserted last on purpose: arg() replaces the lowest marker left in the string, so
// a "%2" among the expected bytes would be taken for a marker if they went in before the number.
QString timeoutReason(const Action &expect) {
    return QStringLiteral("Tempo esgotado (%1 ms) esperando %2")
        .arg(expect.ms)
        .arg(expect.text ? quotedText(expect.bytes) : bytesText(expect.bytes));
}

// The item matters just for Backlight, Mode and Vga. Backlight treats any item other than 0 as
// "Acende", Mode prints the number without a range check, and a Vga item outside 0 to 3 gives an
// empty caption.
QString controlCaption(equipment::Control control, int item) {
    using enum equipment::Control;
    switch (control) {
    case Message:
        return QStringLiteral("Envia Mensagem");
    case ClearDisplay:
        return QStringLiteral("Limpa Display");
    case Backlight:
        return item == 0 ? QStringLiteral("Apaga") : QStringLiteral("Acende");
    case PrintSerial:
        return QStringLiteral("Imprime na Serial");
    case PrintParallel:
        return QStringLiteral("Imprime na Paralela");
    case Mode:
        return QStringLiteral("Modo %1").arg(item);
    case Vga:
        switch (item) {
        case 0:
            return QStringLiteral("Reset Conf.");
        case 1:
            return QStringLiteral("Fundo Preto - Fonte Branco");
        case 2:
            return QStringLiteral("Fundo Branco - Fonte Azul");
        case 3:
            return QStringLiteral("Fundo Verde - Fonte Preto");
        default:
            break;
        }
        break;
    }
    return {};
}

namespace {
// Makes a step with a single Control action; the closing true sets asks, so the technician gives
// the verdict.
Step controlStep(equipment::Control control, int item, const QString &instruction) {
    Action action;
    action.kind = Action::Control;
    action.control = control;
    action.item = item;
    return {controlCaption(control, item), instruction, {action}, true};
}

// The default stands for item 3, the last one builtinScript asks for. The numbering must match the
// Vga captions in controlCaption, or a step's name and its instruction would describe different
// colours.
QString vgaInstruction(int item) {
    switch (item) {
    case 0:
        return QStringLiteral("A tela deve voltar às cores de fábrica do conversor e ficar em "
                              "branco.");
    case 1:
        return QStringLiteral("A tela deve ficar com fundo preto e letras brancas.");
    case 2:
        return QStringLiteral("A tela deve ficar com fundo branco e letras azuis.");
    default:
        return QStringLiteral("A tela deve ficar com fundo verde e letras pretas.");
    }
}
} // namespace

// Steps follow the order of type.controls, and one control may give several. The file, hash,
// version and serial pattern keep their empty defaults, which marks the script as built in.
Script builtinScript(const equipment::Type &type) {
    using enum equipment::Control;
    // Displays show on their panel; the terminal and the converter on a screen.
    const bool screen = type.echo || type.group == equipment::OptionGroup::Vga;
    const QString where = screen ? QStringLiteral("na tela") : QStringLiteral("no display");
    const QString what = screen ? QStringLiteral("A tela") : QStringLiteral("O display");

    Script script;
    script.name = QStringLiteral("Padrão: ") + type.name;
    script.equipmentType = type.number;
    for (const equipment::Control control : type.controls) {
        switch (control) {
        case ClearDisplay:
            script.steps << controlStep(control, 0,
                                        what + QStringLiteral(" deve ficar em branco."));
            break;
        case Message:
            script.steps << controlStep(
                control, 0,
                QStringLiteral("A mensagem de teste deve aparecer %1, sem caracteres trocados.")
                    .arg(where));
            break;
        case Backlight:
            // Off comes before on, so the pair ends with the light lit for the steps that follow.
            script.steps << controlStep(control, 0,
                                        QStringLiteral("A luz de fundo do display deve apagar."));
            script.steps << controlStep(control, 1,
                                        QStringLiteral("A luz de fundo do display deve acender."));
            break;
        case PrintSerial:
            script.steps << controlStep(
                control, 0,
                QStringLiteral("A impressora ligada à porta serial do terminal deve imprimir a "
                               "mensagem de teste."));
            break;
        case PrintParallel:
            script.steps << controlStep(
                control, 0,
                QStringLiteral("A impressora ligada à porta paralela do terminal deve imprimir a "
                               "mensagem de teste."));
            break;
        case Mode:
            // Modes count from 0, so kModoItems = 4 gives "Modo 0" to "Modo 3".
            for (int mode = 0; mode < kModoItems; ++mode) {
                script.steps << controlStep(
                    control, mode,
                    QStringLiteral("O display deve passar para o modo %1 e ficar em branco.")
                        .arg(mode));
            }
            break;
        case Vga:
            for (int item = 0; item < kVgaItems; ++item)
                script.steps << controlStep(control, item, vgaInstruction(item));
            break;
        }
    }
    // The keyboard check is not one of the type's controls, so it is added after them, with its
    // own name and a Keyboard action.
    if (type.echo) {
        Action keys;
        keys.kind = Action::Keyboard;
        script.steps << Step{QStringLiteral("Teclado"),
                             QStringLiteral("Pressione cada tecla do terminal: a tecla recebida "
                                            "acende na janela e deve aparecer %1.")
                                 .arg(where),
                             {keys},
                             true};
    }
    return script;
}

// Interruption outranks everything, even a step that already failed. After that a single failure
// decides at once, wherever it stands: Passed, Skipped, Failed gives Reprovado, while Passed,
// Skipped gives Incompleto.
Result overallResult(const QList<StepRecord> &steps, bool interrupted) {
    if (interrupted)
        return Result::Interrompido;
    bool allPassed = !steps.isEmpty(); // nothing tested approves nothing
    for (const StepRecord &step : steps) {
        if (step.verdict == Verdict::Failed)
            return Result::Reprovado;
        if (step.verdict != Verdict::Passed)
            allPassed = false;
    }
    return allPassed ? Result::Aprovado : Result::Incompleto;
}

QString bytesText(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return {};
    QStringList words;
    qsizetype runStart = -1;
    // Closes the open run of ordinary bytes, end excluded, and adds it as one word. With no run
    // open it adds nothing, so neighbouring control bytes leave no empty words between them.
    const auto endRun = [&](qsizetype end) {
        if (runStart >= 0)
            words << traffic::readable(QByteArrayView(bytes).sliced(runStart, end - runStart));
        runStart = -1;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString name = traffic::controlName(static_cast<unsigned char>(bytes.at(i)));
        // An empty name means the byte is not a control byte: it opens a run or extends the one
        // already open.
        if (name.isEmpty()) {
            if (runStart < 0)
                runStart = i;
        } else {
            endRun(i);
            words << name;
        }
    }
    // Without this last call, text at the end of the data would be lost. For 1B 41 42, ESC is
    // named at index 0, a run opens at 1, and this call with end 3 adds its two bytes as "AB".
    endRun(bytes.size());
    return traffic::hex(bytes) + QStringLiteral(" (") + words.join(u' ') + u')';
}

} // namespace guided
