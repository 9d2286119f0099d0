// A bench as the workshop's server sees it, in a process of its own: records tests into its
// historico.db and sends them to the server named in its Config.ini, as the program does.
//   historico-bancada <folder of Config.ini> record <count> <prefix> <steps>
//   historico-bancada <folder of Config.ini> send
// Exits 0 once nothing waits for the server any more; prints "pendentes N" as it goes.
#include "history/recorder.h"
#include "historyfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 64;
    const QString config = QDir(args.at(1)).filePath(QStringLiteral("Config.ini"));
    history::Recorder recorder(history::localPathBeside(config));
    recorder.setServer(readWorkshopServer(config), QString());
    recorder.setRetryInterval(100);
    int failures = 0;
    QObject::connect(&recorder, &history::Recorder::recorded, &app,
                     [&](const QString &, int, const QString &error) {
                         if (!error.isEmpty()) {
                             std::fprintf(stderr, "%s\n", qPrintable(error));
                             ++failures;
                         }
                     });
    QObject::connect(
        &recorder, &history::Recorder::serverProblem, &app,
        [](const QString &message, bool) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
    const bool record = args.at(2) == QLatin1String("record");
    QObject::connect(&recorder, &history::Recorder::pendingChanged, &app, [&](int count) {
        std::printf("pendentes %d\n", count);
        std::fflush(stdout);
        if (count == 0)
            app.exit(failures == 0 ? 0 : 1);
    });
    if (record) {
        const int count = args.value(3).toInt();
        const QString prefix = args.value(4);
        const int steps = args.value(5, QStringLiteral("5")).toInt();
        for (int i = 0; i < count; ++i)
            recorder.record(sampleRecord(QStringLiteral("%1-%2").arg(prefix).arg(i), steps));
        if (!readWorkshopServer(config).configured())
            return failures == 0 ? 0 : 1;
        // Without the server only the bench's record is asked for.
        if (args.value(6) == QLatin1String("local"))
            return failures == 0 ? 0 : 1;
    }
    QTimer::singleShot(0, &recorder, &history::Recorder::flush);
    return app.exec();
}
