// The program's entry: start-up, the window and its close handler.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "devices/catalogue.hpp"

namespace orvane {

// The module-wide objects, each empty until start-up fills it. They live
// until the process ends; nothing destroys them before that.
extern const std::string toolname;
extern DeviceCatalogue& devices;
extern QWidget* root;
extern QComboBox* dp1;
extern QPushButton* button;

// Builds the catalogue and the window, then runs the event loop. Returns
// only by throwing a start-up failure; closing the window ends the process.
int orvane();

// The window manager's close request: destroys the window and ends the
// process at once with status 0, whatever a worker is doing.
[[noreturn]] void on_close();

}  // namespace orvane
