// The window's widgets as start-up builds them, driven with QtTest.
#include "app/main_window.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/resource_path.hpp"

namespace orvane {

// QtTest runs each private slot as a test of its own, so every slot builds the widgets it needs
// and none relies on what another left behind.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void items_follow_catalogue_order_and_keep_equal_names() {
        // The numbers 2, 5 and 9 have gaps, so an entry's place in the list is not its number: the
        // two "Mic" entries stand at places 0 and 2, and only their place tells them apart.
        const DeviceCatalogue devices{
            {2, {"Mic", 1, 44100}}, {5, {"\u30DE\u30A4\u30AF", 2, 48000}}, {9, {"Mic", 2, 44100}}};
        QCOMPARE(device_names(devices),
                 (QStringList{"Mic", QString::fromUtf8("\u30DE\u30A4\u30AF"), "Mic"}));
    }

    void list_is_read_only_32_characters_wide_showing_5_rows() {
        QWidget window;
        QStringList items;
        // Nine items are more than the five rows allowed, so the popup has to cut the list short
        // for the row count below to mean anything.
        for (int i = 0; i < 9; ++i) items << QString("Device %1").arg(i);
        QComboBox* list = add_device_list(window, items);
        QVERIFY(!list->isEditable());
        QCOMPARE(list->count(), 9);
        QCOMPARE(list->maxVisibleItems(), 5);
        QCOMPARE(list->minimumContentsLength(), 32);
        // Width comes from the 32 characters, not from the items.
        const int with_short_items = list->sizeHint().width();
        // Sixty wide letters would stretch a list that sizes itself to its contents; the hint
        // staying the same shows that it does not.
        list->addItem(QString(60, 'W'));
        QCOMPARE(list->sizeHint().width(), with_short_items);
        // A lower bound only, since the hint also has to hold the frame and the arrow.
        QVERIFY(with_short_items >= 32 * list->fontMetrics().horizontalAdvance('x'));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        list->showPopup();
        QAbstractItemView* view = list->view();
        QTRY_VERIFY(view->isVisible());
        const int row = view->sizeHintForRow(0);
        // Whole division drops a remainder smaller than a row, so a few spare pixels in the
        // viewport still count as 5 rows.
        const int shown = view->viewport()->height() / row;
        QCOMPARE(shown, 5);
        list->hidePopup();
    }

    void grid_places_list_and_button_with_their_padding_and_fixes_the_size() {
        QWidget window;
        int presses = 0;
        QComboBox* list = add_device_list(window, {"One", "Two"});
        QPushButton* button = add_start_stop_button(window, [&] { ++presses; });
        auto* grid = qobject_cast<QGridLayout*>(window.layout());
        QVERIFY(grid != nullptr);

        int row = -1, column = -1, row_span = -1, column_span = -1;
        for (int i = 0; i < grid->count(); ++i) {
            // Each grid cell holds a nested layout rather than the bare widget, because the
            // padding is read from that layout's margins; a widget put straight into the grid
            // would give null here.
            QLayout* cell = grid->itemAt(i)->layout();
            QVERIFY(cell != nullptr);
            grid->getItemPosition(i, &row, &column, &row_span, &column_span);
            const QMargins margins = cell->contentsMargins();
            // indexOf gives -1 for a widget the layout does not hold, so this tells the two cells
            // apart whatever order they were added in.
            if (cell->indexOf(list) >= 0) {
                QCOMPARE(QList<int>({row, column, row_span, column_span}),
                         QList<int>({0, 0, 1, 1}));
                QCOMPARE(margins, QMargins(3, 0, 3, 0));
            } else {
                QVERIFY(cell->indexOf(button) >= 0);
                // The button starts in column 1 and spans two columns, while the list keeps to
                // column 0 alone.
                QCOMPARE(QList<int>({row, column, row_span, column_span}),
                         QList<int>({0, 1, 1, 2}));
                QCOMPARE(margins, QMargins(0, 3, 0, 3));
            }
        }
        QCOMPARE(button->text(), QString("start/stop"));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Natural size, and no other size allowed in either direction.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.size(), window.minimumSize());
        QCOMPARE(list->size(), list->sizeHint());
        QCOMPARE(button->size(), button->sizeHint());
        // The 6 is the list's left and right padding, 3 each. The button is padded above and below
        // only, so any spacing between the cells would break this sum.
        QCOMPARE(window.width(), list->width() + 6 + button->width());

        // The simulated press and release are delivered before mouseClick returns, so the count
        // can be compared at once.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses, 1);
    }

    // What assistive technology is told: the top level is a window by its
    // title; the list is a combo box whose value is the selected entry and
    // whose items are the entries; the button is pressed by its action.
    void window_list_and_button_reach_assistive_technology_by_role_name_and_value() {
        int presses = 0;
        MainWindow window([] {});
        window.setWindowTitle("orvane");
        QComboBox* list = add_device_list(window, {"Line In", "Mic"});
        // The second entry is selected, so that the value read below cannot be mistaken for the
        // first entry, which a filled list selects by itself.
        list->setCurrentIndex(1);
        QPushButton* button = add_start_stop_button(window, [&] { ++presses; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(top != nullptr);
        QCOMPARE(top->role(), QAccessible::Window);
        QCOMPARE(top->text(QAccessible::Name), QString("orvane"));
        // The list and the button only: layouts are not widgets and do not appear in the
        // accessible tree.
        QCOMPARE(top->childCount(), 2);

        QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(combo->role(), QAccessible::ComboBox);
        QCOMPARE(combo->parent()->object(), &window);
        QCOMPARE(combo->text(QAccessible::Value), QString("Mic"));
        // Qt answers this for the name on Windows, and the current text on
        // Unix; the Windows answer is checked under Wine.
        QCOMPARE(list->accessibleName(), QString("Input device"));
        QVERIFY(combo->actionInterface() != nullptr);
        QVERIFY(combo->state().focusable);

        QAccessibleInterface* press = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(press->role(), QAccessible::Button);
        QCOMPARE(press->text(QAccessible::Name), QString("start/stop"));
        QVERIFY(press->state().focusable);
        press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(presses, 1);  // an animated click, released after a moment
    }

    void icon_loads_every_size_of_the_ico_file() {
        // The path is a macro set by the build; it has to expand to a string literal for
        // QStringLiteral to take it.
        const QIcon icon = load_window_icon(QStringLiteral(ORVANE_ICON_FILE));
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(256, 256)));
    }

    // Two failures are tried at one path: first no file at all, then a file whose bytes are not an
    // image.
    void missing_or_unreadable_icon_is_a_failure_naming_the_file() {
        QTemporaryDir dir;
        const QString missing = dir.filePath("icon.ico");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, load_window_icon(missing));
        // The macro above swallows the exception it expects, so the call is made again to read the
        // message.
        try {
            load_window_icon(missing);
        } catch (const std::runtime_error& failure) {
            QVERIFY(QString::fromStdString(failure.what()).contains(missing));
        }
        QFile garbage(missing);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("this is not an icon");
        // Closing flushes the text to disk, so the loader meets the garbage and not an empty file.
        garbage.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, load_window_icon(missing));
    }

    void unpackaged_resources_come_from_the_working_directory() {
        // A precondition: the working directory is expected to matter only when the program does
        // not run packaged.
        QVERIFY(!runs_packaged());
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString path = get_resource_path("icon.ico");
        // The working directory belongs to the whole process. It is put back before any
        // comparison, because a failing QCOMPARE returns from the test at once and would leave
        // later tests in a directory that is removed with `dir`.
        QDir::setCurrent(before);
        QCOMPARE(path, QDir(dir.path()).absoluteFilePath("icon.ico"));
        QVERIFY(QFileInfo(path).isAbsolute());
    }
};

}  // namespace orvane

// Supplies main, with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(orvane::MainWindowTest)
#include "main_window_test.moc"
