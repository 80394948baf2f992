/*
 * Chooses between Qt's compiled-in resources and the working directory on each call, by whether
 * the resource directory exists.
 */
#include "app/resource_path.hpp"

#include <QDir>
#include <QFileInfo>

namespace orvane {

bool runs_packaged() {
    return QFileInfo(QString(PACKAGED_RESOURCE_DIRECTORY)).isDir();
}

QString resource_directory() {
    return runs_packaged() ? QString(PACKAGED_RESOURCE_DIRECTORY) : QDir::current().absolutePath();
}

QString get_resource_path(const QString& relative_path) {
    // An absolute path comes back unchanged.
    return QDir(resource_directory()).filePath(relative_path);
}

}  // namespace orvane
