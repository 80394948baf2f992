// The program's only window: a read-only list of input devices beside the
// start/stop button.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "devices/catalogue.hpp"

namespace orvane {

inline constexpr int LIST_WIDTH_CHARACTERS = 32;
inline constexpr int LIST_VISIBLE_ROWS = 5;
inline constexpr int CELL_PADDING = 3;

// A top-level window that hands the window manager's close request to a
// handler of its own instead of closing by itself.
class MainWindow : public QWidget {
public:
    explicit MainWindow(std::function<void()> on_close_request);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_close_request_;
};

// The list's items: every entry's name, in catalogue order.
QStringList device_names(const DeviceCatalogue& devices);

// A read-only drop-down list of `items`, 32 characters wide, 5 rows shown
// when opened, placed in `window`'s grid at row 0, column 0.
QComboBox* add_device_list(QWidget& window, const QStringList& items);

// The "start/stop" button at row 0, column 1, spanning 2 columns.
QPushButton* add_start_stop_button(QWidget& window, std::function<void()> action);

// Loads a Windows icon file, throwing when it is missing or unreadable.
QIcon load_window_icon(const QString& path);

}  // namespace orvane
