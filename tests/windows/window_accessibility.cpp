// Builds orvane's window with orvane's own code, entries "Line In" and
// "Mic" with "Mic" selected, and prints what Qt's accessibility code,
// compiled for Windows, answers for the window and each widget, one a line,
// "<role> '<name>'" with " value '<value>'": what Qt's UI Automation bridge
// hands a screen reader. UTF-8 on stdout.
//
// Read here, inside the process, because Wine 8's UI Automation reaches no
// further than the window: from another process (accessibility_probe.cpp),
// and inside this one too, UiaFind into Qt's provider never returns.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QWindow>
#include <iostream>
#include <string>

#include "app/main_window.hpp"

namespace {

std::string role_name(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Window:
            return "Window";
        case QAccessible::Client:
            return "Client";
        case QAccessible::ComboBox:
            return "ComboBox";
        case QAccessible::Button:
            return "Button";
        default:
            return "Role" + std::to_string(static_cast<int>(role));
    }
}

std::string qt_line(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    if (accessible == nullptr) throw std::runtime_error("no accessible interface");
    std::string line = role_name(accessible->role()) + " '" +
                       accessible->text(QAccessible::Name).toStdString() + "'";
    const QString value = accessible->text(QAccessible::Value);
    if (!value.isEmpty()) line += " value '" + value.toStdString() + "'";
    return line;
}

}  // namespace

int main() {
    try {
        static int argc = 1;
        static char name[] = "window_accessibility";
        static char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        orvane::MainWindow window([] {});
        window.setWindowTitle(QStringLiteral("orvane"));
        QComboBox* list = orvane::add_device_list(window, {"Line In", "Mic"});
        list->setCurrentIndex(1);
        QPushButton* button = orvane::add_start_stop_button(window, [] {});
        window.show();
        while (!window.windowHandle()->isExposed()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }

        std::cout << qt_line(&window) << '\n'
                  << "  " << qt_line(list) << '\n'
                  << "  " << qt_line(button) << std::endl;
    } catch (const std::exception& failure) {
        std::cerr << "window_accessibility: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}
