#pragma once
// The guided bench test: the steps a technician walks through for one unit, the verdict of
// each, and the report of the whole test. Pure data and rules; the window runs the steps.
#include "core/equipment.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace guided {

enum class Verdict { Pending, Passed, Failed, Skipped };
// "Pendente", "Passou", "Falhou", "Pulado".
QString verdictText(Verdict verdict);

enum class Result { Aprovado, Reprovado, Incompleto, Interrompido };
// "Aprovado", "Reprovado", "Incompleto", "Interrompido".
QString resultText(Result result);

// One thing a step does, in order.
struct Action {
    enum Kind {
        Control,  // the window's test control `control`, item `item`
        Send,     // write `bytes`
        Pause,    // let the line stay quiet for `ms`
        Expect,   // wait up to `ms` for `bytes` among what the equipment sends
        Keyboard, // the technician types every key of the terminal; the window lights them
        // The cable's loopback self-test on the test's port at `rates` (none: the port's own
        // rate), with the plug fitted in place of the equipment; alone in its step.
        CableSelfTest,
        // Waits up to `ms` for `pattern` (a regular expression with one group) in what the
        // equipment sends, and checks the group's text, named `label`, against `expected` or
        // the limits `low` to `high`.
        Measure,
    };
    Kind kind = Send;
    equipment::Control control = equipment::Control::Message;
    // Mode: the mode; Vga: the colour scheme; Backlight: 0 "Apaga", 1 "Acende".
    int item = 0;
    QByteArray bytes;
    int ms = 0;
    // The bytes were written as text in the script: the report quotes them.
    bool text = false;
    QList<qint32> rates;
    // Measure.
    QString label;
    QString pattern;
    QString expected; // the text expected; empty: the limits hold
    bool limits = false;
    double low = 0;
    double high = 0;
};

struct Step {
    QString name;
    QString instruction; // what the technician should see, or the question asked
    QList<Action> actions;
    bool asks = true; // the technician gives the verdict; otherwise the step decides itself
};

// The step decides by itself: every Expect met in time passes it, a time-out fails it, and
// a step with nothing to wait for passes once its bytes are written.
bool isAutomatic(const Step &step);

// The Expect is met by what came in since the step started, at or after `from` (where the
// step's previous Expect was met: the checks of a step hold in the order written). The end of
// the match, or -1.
qsizetype expectMatch(const Action &expect, const QByteArray &received, qsizetype from = 0);
bool expectMet(const Action &expect, const QByteArray &received);
// Why an Expect failed: "Tempo esgotado (2000 ms) esperando \"OK\"".
QString timeoutReason(const Action &expect);

struct Script {
    QString name;
    int equipmentType = -1; // equipment::Type::number
    QList<Step> steps;
    QString file;          // empty for a built-in script
    QString sha256;        // of the file's text, hex; empty for a built-in script
    QString version;       // its "versao:" line, empty when it has none
    QString serialPattern; // the serial numbers of its units, a regular expression; empty: any
};

// The caption of a test control's item as the window shows it: "Limpa Display", "Modo 2",
// "Fundo Branco - Fonte Azul", "Apaga" / "Acende".
QString controlCaption(equipment::Control control, int item = 0);
// Items of the option groups, as the window has them.
constexpr int kModoItems = 4;
constexpr int kVgaItems = 4;

// One step per test control of the type, in the window's order: one per mode or colour
// scheme, "Apaga" and "Acende" for the backlight, and "Teclado" for a type that echoes its
// keys (the terminal). Named "Padrão: <type>".
Script builtinScript(const equipment::Type &type);

struct Header {
    QString serie; // required
    QString modelo;
    QString operador;
    QString bancada;
    QString observacoes;
};

// A value taken out of the equipment's answer and checked.
struct Measurement {
    QString label;
    QString value; // empty when the answer never came
    QString expected;
    bool limits = false;
    double low = 0;
    double high = 0;
    bool passed = false;
    bool operator==(const Measurement &) const = default;
};

struct Report;

struct StepRecord {
    QString name;
    Verdict verdict = Verdict::Pending;
    QDateTime started;
    qint64 durationMs = 0;
    QString note;   // the technician's
    QString reason; // the program's: a time-out, a write that failed
    QByteArray sent;
    QByteArray received;
    QStringList details; // extra lines, e.g. the keys seen and not seen
    QList<Measurement> measurements;
};

// The step's verdict as the report, the history and the export give it: the step under way
// when the test ended early is "Interrompido", as the window says.
QString stepVerdictText(const Report &report, const StepRecord &step);
bool cutShort(const Report &report, const StepRecord &step);

// "Aprovado" when every step passed, "Reprovado" when one failed, "Incompleto" when none
// failed but some were skipped or not done (or there were none), "Interrompido" when the test
// ended early.
Result overallResult(const QList<StepRecord> &steps, bool interrupted);

struct Report {
    Header header;
    QString scriptName;
    QString scriptVersion; // its "versao:" line, empty when it has none
    QString equipment;
    QString version;  // the program's
    QString port;     // as the window names it
    QString settings; // "9600 8N1, sem controle de fluxo"
    QString adapter;  // what the system knows of the port, may be empty
    QDateTime started;
    QDateTime ended;
    Result result = Result::Incompleto;
    QString interruption; // why it ended early
    QList<StepRecord> steps;
};

// "1B 41 (ESC A)": the bytes in hexadecimal, then their reading: control bytes by their ASCII
// names, runs of other bytes as Windows-1252 text. Empty for no bytes.
QString bytesText(const QByteArray &bytes);

} // namespace guided
