// The traffic monitor and a screen reader: what one question for the monitor's text costs with
// 100 000 lines kept, as the accessibility interface answers it (the rows on show and those
// around them, TrafficView::accessibleText()), beside the whole log joined into one text, what
// each question cost when the interface gave all of it. Each round first takes one new line
// into the view, as a monitor open on a busy line does between two questions, so no answer
// comes from a cache.
//
//   bench_monitor [rounds, default 30]
//
// Prints the median, the fastest and the slowest round of each, in milliseconds.
#include "ui/trafficview.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

traffic::Entry line(qint64 n) {
    traffic::Entry e;
    e.kind = n % 2 ? traffic::Entry::Received : traffic::Entry::Sent;
    e.sinceConnectUs = n * 1000;
    e.bytes = QByteArray("\x1b"
                         "A") +
              QByteArray::number(n);
    return e;
}

struct Figures {
    double median, fastest, slowest;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 30;
    traffic::Log source(2 * traffic::Log::kMaxLines, qint64(1) << 30);
    qint64 n = 0;
    for (; n < traffic::Log::kMaxLines; ++n)
        source.append(line(n));
    TrafficView view;
    view.resize(700, 400);
    view.show();
    view.pull(source);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTextInterface *reading = node ? node->textInterface() : nullptr;
    if (!reading) {
        std::fprintf(stderr, "no text interface\n");
        return 1;
    }
    std::vector<double> asked, whole;
    qint64 characters = 0;
    for (int r = 0; r < rounds; ++r) {
        source.append(line(n++));
        view.pull(source);
        QElapsedTimer timer;
        timer.start();
        const int count = reading->characterCount();
        characters = reading->text(0, count).size();
        asked.push_back(timer.nsecsElapsed() / 1e6);

        source.append(line(n++));
        view.pull(source);
        timer.start();
        whole.push_back(double(view.text().size() > 0 ? timer.nsecsElapsed() / 1e6 : 0));
    }
    const Figures a = figures(asked);
    const Figures w = figures(whole);
    std::printf("%lld lines kept, %d rounds; one question: characterCount() and text()\n",
                static_cast<long long>(view.entries().size()), rounds);
    std::printf("| %-44s | %10s | %10s | %10s |\n", "", "median ms", "fastest", "slowest");
    std::printf("| %-44s | %10.3f | %10.3f | %10.3f |\n", "accessible text (rows around the view)",
                a.median, a.fastest, a.slowest);
    std::printf("| %-44s | %10.3f | %10.3f | %10.3f |\n", "the whole log as one text", w.median,
                w.fastest, w.slowest);
    std::printf("characters in one answer: %lld; whole log / answer: %.0f times the time\n",
                static_cast<long long>(characters), w.median / std::max(a.median, 1e-6));
    return 0;
}
