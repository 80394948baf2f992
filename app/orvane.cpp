#include "app/orvane.hpp"

#include <QApplication>
#include <cstdlib>
#include <string>

#include "app/main_window.hpp"
#include "app/process_end.hpp"
#include "app/resource_path.hpp"
#include "app/session_end.hpp"
#include "app/standard_lines.hpp"
#include "app/standard_streams.hpp"
#include "devices/timed_listing.hpp"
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
    static auto* instance = new Passthrough(devices, open_default_duplex_stream, standard_lines());
    return *instance;
}

DeviceCatalogue list_unique_input_devices() {
    return filter_unique_devices(list_input_devices());
}

}  // namespace

[[noreturn]] void on_close() {
    delete root;
    root = nullptr;
    // Nothing is flushed here: a line still waiting for a paused console, a
    // stopped terminal or a pipe nobody reads would keep the process waiting.
    restore_standard_streams();
    // No static destructors, no waiting for a worker.
    end_process_at_once(EXIT_SUCCESS);
}

int orvane() {
    if (auto listed = list_within(list_unique_input_devices, LISTING_ALLOWANCE)) {
        devices = std::move(*listed);
        if (devices.empty()) standard_lines().err({"orvane: no audio input device was found"});
    } else {
        // The window still comes, so that a user started from a desktop
        // sees that orvane runs; a press says that the audio system is held.
        standard_lines().err({"orvane: the audio system did not answer within ",
                              std::to_string(LISTING_ALLOWANCE.count()),
                              " s while listing the devices, so the list stays empty; check that "
                              "the sound server runs, then restart orvane"});
    }

    // Qt reads no options from this command line; the program takes none.
    static int argc = 1;
    static char name[] = "orvane";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // After Qt's exit handlers are in place, so that this one comes first.
    end_exits_at_once();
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
