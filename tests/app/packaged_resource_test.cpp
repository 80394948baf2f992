// An executable that carries its icon finds it inside itself from anywhere.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.hpp"
#include "app/resource_path.hpp"

namespace orvane {

class PackagedResourceTest : public QObject {
    Q_OBJECT

private slots:
    void icon_is_carried_and_found_from_any_working_directory() {
        QVERIFY(runs_packaged());
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        QCOMPARE(get_resource_path("icon.ico"), QString(":/orvane/icon.ico"));
        QVERIFY(!load_window_icon(get_resource_path("icon.ico")).isNull());
    }
};

}  // namespace orvane

QTEST_MAIN(orvane::PackagedResourceTest)
#include "packaged_resource_test.moc"
