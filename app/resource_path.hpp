// Where the program's carried files (the window icon) are looked up.
#pragma once

#include <QString>

namespace orvane {

// Where a packaged executable keeps the files compiled into it.
inline constexpr char PACKAGED_RESOURCE_DIRECTORY[] = ":/orvane";

// True when this executable carries its files inside itself.
bool runs_packaged();

// The carried files' directory when packaged, otherwise the absolute form of
// the current working directory (not the executable's directory).
QString resource_directory();

// `relative_path` joined to the resource directory.
QString get_resource_path(const QString& relative_path);

}  // namespace orvane
