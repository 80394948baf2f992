#include "passthrough/lines.hpp"

#include <ostream>

namespace orvane {

void StreamLines::line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept {
    const std::lock_guard lock(stream == Stream::out ? out_mutex_ : err_mutex_);
    std::ostream& to = stream == Stream::out ? out_ : err_;
    try {
        for (const std::string_view piece : pieces) {
            to.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        to.put('\n');
        to.flush();
    } catch (...) {
        // A stream set to throw: the line is lost, as on a closed descriptor.
    }
}

}  // namespace orvane
