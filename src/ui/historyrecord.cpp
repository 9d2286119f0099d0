/*
 * Hands a finished test to the history service and reports the outcome when the service's signal
 * brings it. The answer is matched to the test by its id, told as a line through a callback, and
 * followed by the exported copy. A failure also goes to a box, or to stderr when quiet() says so.
 */
#include "ui/historyrecord.h"

#include "history/jsonexport.h"
#include "history/recorder.h"
#include "ui/dialogs.h"
#include "ui/uSerial.h"

#include <QDir>
#include <QLabel>

#include <cstdio>

void recordTest(TForm1 &form, const history::TestRecord &record, QLabel *result,
                std::shared_ptr<Dialogs> dialogs, const QString &caption,
                std::function<bool()> quiet) {
    // The label is also the context, so the connection ends with it and the callback can't touch a
    // deleted label.
    recordTest(
        form, record, result,
        [result](const QString &line) { result->setText(result->text() + u'\n' + line); },
        std::move(dialogs), caption, std::move(quiet));
}

void recordTest(TForm1 &form, const history::TestRecord &record, QObject *context,
                std::function<void(const QString &line)> tell, std::shared_ptr<Dialogs> dialogs,
                const QString &caption, std::function<bool()> quiet) {
    history::Service &service = form.history();
    // Shared, because the lambda needs the handle to disconnect itself, yet connect() returns it
    // only after the lambda is made.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &service, &history::Service::recorded, context,
        [connection, record, form = &form, tell, dialogs, caption, quiet,
         service = &service](const QString &recorded, int attempt, const QString &error) {
            // The signal may be about another test; the connection then stays and waits for its
            // own.
            if (recorded != record.id)
                return;
            // One answer is enough: a later signal for the same id adds no second line or export.
            QObject::disconnect(*connection);
            // The factory's copy, with the attempt the history gave (0 when not recorded).
            const auto exportCopy = [&] {
                const QString folder = form->exportFolder();
                if (folder.isEmpty())
                    return;
                history::TestRecord exported = record;
                exported.attempt = error.isEmpty() ? attempt : 0;
                const history::ExportOutcome out = history::exportJson(folder, exported);
                tell(out.ok ? QStringLiteral("Exportado: ") + QDir::toNativeSeparators(out.path)
                            : out.error);
            };
            if (error.isEmpty()) {
                QString line =
                    QStringLiteral("Registrado no histórico (%1ª tentativa).").arg(attempt);
                if (service->server().configured())
                    line += QStringLiteral(" Enviado ao servidor da oficina em seguida.");
                tell(line);
                exportCopy();
                return;
            }
            tell(QStringLiteral("Não registrado no histórico ainda: será tentado de novo."));
            exportCopy();
            const QString text =
                error + QStringLiteral("\r\nOs arquivos do relatório foram gravados; o resultado "
                                       "fica guardado e será registrado quando for possível.");
            // Asked when the answer arrives, not when the test was handed over.
            if (quiet()) {
                std::fprintf(stderr, "%s\n", qPrintable(text));
                return;
            }
            dialogs->message(text, caption, QMessageBox::Warning);
        });
    // Recording comes after connecting, so an answer given during this very call is heard too.
    service.record(record);
}
