// A plain int written by a std::thread and by a QTimer handler on the window's
// thread, with nothing to order the two writes: the race ThreadSanitizer must
// report between orvane's window and a worker, whatever tsan.supp overlooks
// in the uninstrumented Qt underneath.
//
//   event_loop_race_probe from_main     the thread started before the event loop
//   event_loop_race_probe from_handler  started by a handler, as a click starts a worker
//   event_loop_race_probe ordered       the same, joined before the second write: no race
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <thread>

namespace {

int shared_value = 0;  // plain, on purpose

// Not inlined: each write is a frame of its own name in the report.
[[gnu::noinline]] void write_from_thread() {
    shared_value = 1;
}

[[gnu::noinline]] void write_from_timer_handler() {
    shared_value = 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "from_main" && mode != "from_handler" && mode != "ordered") {
        std::fputs("usage: event_loop_race_probe from_main|from_handler|ordered\n", stderr);
        return 2;
    }
    // A shown window on the platform's own plugin, so that Qt's threads and
    // event handling run as under orvane's window.
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    std::thread thread;
    if (mode == "from_main") thread = std::thread(write_from_thread);
    QTimer::singleShot(0, &window, [&] {
        if (!thread.joinable()) thread = std::thread(write_from_thread);
    });
    // Only time lies between the two writes: no lock, no join, except in the
    // ordered case.
    QTimer::singleShot(300, &window, [&] {
        if (mode == "ordered") thread.join();
        write_from_timer_handler();
        if (thread.joinable()) thread.join();
        QApplication::quit();
    });
    return QApplication::exec();
}
