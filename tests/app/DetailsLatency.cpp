// details-latency FILE.Vyrk: adds the recording to the real window, twice, and prints each time
// how long its details take (channels and size, then time and length) and the longest the
// window's event loop waited between two 10 ms ticks meanwhile; then how long closing the window
// takes while the details are being read. bench/details.sh runs it on a rig's recording.

#include "EntryState.h"
#include "MainWindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString DetailsOf(MainWindow& w) {
    const QListWidget* list = w.findChild<QListWidget*>("FileList");
    return list && list->count() > 0 ? list->item(0)->data(EntryRole::kDetails).toString()
                                     : QString();
}

// Runs the event loop for a while, or until the condition holds.
void RunEvents(int ms, const std::function<bool()>& until = nullptr) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (until && until())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

bool Reading(MainWindow& w) {
    return DetailsOf(w).contains(QString::fromUtf8("正在读取"));
}

// Reads the recording's details in a new window; its figures on one line.
void ReadDetails(const QString& path) {
    MainWindow w;
    w.show();
    RunEvents(500); // shown and painted: what follows is the reading alone
    QElapsedTimer clock, sinceTick;
    qint64 longestGapMs = 0, headerMs = -1;
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        const QString details = DetailsOf(w);
        if (headerMs < 0 && details.contains(QString::fromUtf8("个通道")))
            headerMs = clock.elapsed();
        if (!Reading(w))
            loop.quit();
    });
    clock.start();
    sinceTick.start();
    w.AddRecordings({path});
    ticks.start();
    loop.exec();
    printf("%s\n  details after %.2f s, channels and size after %lld ms; the event loop waited "
           "at most %lld ms between two 10 ms ticks\n",
           qPrintable(DetailsOf(w)), static_cast<double>(clock.elapsed()) / 1000, headerMs,
           longestGapMs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: details-latency FILE.Vyrk\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    ReadDetails(path);
    ReadDetails(path);

    // Closed a tenth of a second after the channels and size show.
    auto window = std::make_unique<MainWindow>();
    window->show();
    window->AddRecordings({path});
    RunEvents(60000, [&] { return DetailsOf(*window).contains(QString::fromUtf8("个通道")); });
    RunEvents(100);
    QElapsedTimer clock;
    clock.start();
    const bool reading = Reading(*window);
    window.reset();
    printf("closing the window while %s took %lld ms\n",
           reading ? "the details were being read" : "idle (the details were read already)",
           clock.elapsed());
    return 0;
}
