#include "app/orvane.hpp"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/main_window.hpp"
#include "app/process_end.hpp"
#include "app/resource_path.hpp"
#include "app/session_end.hpp"
#include "app/standard_streams.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/portaudio_stream.hpp"

namespace orvane {

const std::string toolname = "orvane";
// Never destroyed: a worker reads it until the process ends, and the
// process may end by exit() (Qt's, when the display goes away) while one runs.
DeviceCatalogue& devices = *new DeviceCatalogue;
QWidget* root = nullptr;
QComboBox* dp1 = nullptr;
QPushButton* button = nullptr;

namespace {

// Never destroyed: a detached worker may still be using it when the process
// ends, and static destructors must not run under its feet.
Passthrough& passthrough() {
    static auto* instance =
        new Passthrough(devices, open_default_duplex_stream, std::cout, std::cerr);
    return *instance;
}

}  // namespace

[[noreturn]] void on_close() {
    delete root;
    root = nullptr;
    // Nothing is flushed here: every line went out whole as it was written
    // (std::endl), and a flush would wait for the stream's lock, which a
    // worker holds while its write waits for a paused console, a stopped
    // terminal or a pipe nobody reads.
    restore_standard_streams();
    // No static destructors, no waiting for a worker.
    end_process_at_once(EXIT_SUCCESS);
}

int orvane() {
    devices = filter_unique_devices(list_input_devices());
    if (devices.empty()) std::cerr << "orvane: no audio input device was found" << std::endl;

    // Qt reads no options from this command line; the program takes none.
    static int argc = 1;
    static char name[] = "orvane";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    end_with_the_session();
    QApplication::setApplicationName(QString::fromStdString(toolname));
    // Wayland desktops find the window's icon through its app_id, the name of
    // its desktop file; Qt takes it from this, or else from the binary's name.
    QGuiApplication::setDesktopFileName(QString::fromStdString(toolname));

    root = new MainWindow(on_close);
    try {
        root->setWindowTitle(QString::fromStdString(toolname));
        root->setWindowIcon(load_window_icon(get_resource_path(QStringLiteral("icon.ico"))));

        dp1 = add_device_list(*root, device_names(devices));
        if (dp1->count() > 0) dp1->setCurrentIndex(0);
        button = add_start_stop_button(*root, [] {
            // The selected text is read here, on the main thread, and handed over.
            passthrough().on_click(dp1->currentText().toStdString());
        });
    } catch (...) {
        // Widgets must go before the application object does.
        delete root;
        root = nullptr;
        throw;
    }

    root->show();
    QApplication::exec();
    // The event loop only ends through the close handler; should it end
    // otherwise, the process ends the same way.
    on_close();
}

}  // namespace orvane
