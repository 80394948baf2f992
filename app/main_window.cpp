#include "app/main_window.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QProxyStyle>
#include <stdexcept>
#include <utility>

namespace orvane {
namespace {

// Styles such as Fusion show a read-only combo box's items as a menu around
// the current item, with no regard to the visible-row count. This keeps the
// scrolling list that honours it.
class ScrollingListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The window's grid: each widget keeps its natural size, and the window is
// exactly the grid's natural size, so the user cannot resize it.
QGridLayout& grid_of(QWidget& window) {
    if (auto* grid = qobject_cast<QGridLayout*>(window.layout())) return *grid;
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    return *grid;
}

// Padding outside a widget, in pixels, as a box around its grid cell.
QBoxLayout* padded(QWidget* widget, int horizontal, int vertical) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(horizontal, vertical, horizontal, vertical);
    box->setSpacing(0);
    box->addWidget(widget, 0, Qt::AlignCenter);
    return box;
}

// A plain QWidget reaches assistive technology as a client area, which
// screen readers on Linux do not announce as a window (AT-SPI's "filler");
// the program's top level is its window, to every bridge.
QAccessibleInterface* accessible_main_window(const QString& /*class_name*/, QObject* object) {
    auto* window = dynamic_cast<MainWindow*>(object);
    return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

MainWindow::MainWindow(std::function<void()> on_close_request)
    : on_close_request_(std::move(on_close_request)) {
    // Installed after the application object, whose own widget factory is
    // installed with it: the factory installed last is asked first.
    static const bool installed = (QAccessible::installFactory(accessible_main_window), true);
    (void)installed;
    // A window of fixed size offers no maximise button: Windows and X11's
    // window managers take the buttons from these flags. Windows also gives
    // a sizing border unless told the window is of fixed size; the size
    // itself comes from the grid's constraint.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (on_close_request_) on_close_request_();
}

QStringList device_names(const DeviceCatalogue& devices) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(devices.size()));
    for (const auto& [index, entry] : devices) names.append(QString::fromStdString(entry.name));
    return names;
}

QComboBox* add_device_list(QWidget& window, const QStringList& items) {
    auto* list = new QComboBox(&window);
    auto* style = new ScrollingListPopupStyle;
    style->setParent(list);
    list->setStyle(style);
    list->setEditable(false);
    list->addItems(items);
    list->setMinimumContentsLength(LIST_WIDTH_CHARACTERS);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMaxVisibleItems(LIST_VISIBLE_ROWS);
    // Said before the selected entry by screen readers on Windows; Qt's
    // AT-SPI bridge names a combo box by its current text instead.
    list->setAccessibleName(QStringLiteral("Input device"));
    grid_of(window).addLayout(padded(list, CELL_PADDING, 0), 0, 0);
    return list;
}

QPushButton* add_start_stop_button(QWidget& window, std::function<void()> action) {
    auto* button = new QPushButton(QStringLiteral("start/stop"), &window);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    grid_of(window).addLayout(padded(button, 0, CELL_PADDING), 0, 1, 1, 2);
    return button;
}

QIcon load_window_icon(const QString& path) {
    QImageReader reader(path);
    QIcon icon;
    for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
        icon.addPixmap(QPixmap::fromImage(image));
        if (!reader.jumpToNextImage()) break;
    }
    if (icon.isNull()) {
        throw std::runtime_error("could not read the window icon " + path.toStdString() + ": " +
                                 reader.errorString().toStdString());
    }
    return icon;
}

}  // namespace orvane
