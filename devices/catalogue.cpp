/*
 * Turns raw device records into a catalogue keyed by index, thins it to one entry per channel
 * count and rate, and searches it by name. Names go through the intake decoding and then the
 * repair before they are stored, so the search runs over valid UTF-8.
 */
#include "devices/catalogue.hpp"

#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <utility>

#include "devices/name_repair.hpp"
#include "devices/quoting.hpp"
#include "devices/text.hpp"

namespace orvane {

int truncate_sample_rate(double rate) {
    const double truncated = std::trunc(rate);
    // Converting an out-of-range double to int is undefined, so the test comes before the cast;
    // NaN and infinities fail isfinite. 44100.9 gives 44100.
    if (!std::isfinite(truncated) || truncated < std::numeric_limits<int>::min() ||
        truncated > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(truncated);
}

DeviceCatalogue catalogue_from_device_info(const std::vector<DeviceInfo>& infos) {
    DeviceCatalogue catalogue;
    for (const DeviceInfo& info : infos) {
        if (info.max_input_channels <= 0) continue;
        catalogue.emplace(
            info.index,
            DeviceEntry{fix_device_name(text_from_audio_library(info.raw_name)),
                        info.max_input_channels, truncate_sample_rate(info.default_sample_rate)});
    }
    return catalogue;
}

DeviceCatalogue filter_unique_devices(const DeviceCatalogue& devices) {
    DeviceCatalogue unique;
    std::set<std::pair<int, int>> seen;
    for (const auto& [index, entry] : devices) {
        // The map runs in ascending index, so the lowest index wins: 0 (2, 44100), 3 (1, 44100)
        // and 5 (2, 44100) leave 0 and 3.
        if (seen.emplace(entry.channels, entry.sample_rate).second) unique.emplace(index, entry);
    }
    return unique;
}

// Stops at the first substring match in index order, so later entries are not printed; an empty
// name hits the first entry.
std::optional<DeviceParams> get_device_params_by_name(const DeviceCatalogue& devices,
                                                      std::string_view name, std::ostream& out) {
    // Every line is flushed so that it is seen even if the process ends
    // abruptly a moment later.
    out << "DEBUG name repr: " << quoted_form(name) << std::endl;
    for (const auto& [index, entry] : devices) {
        out << "  compare: " << escape_controls(entry.name) << std::endl;
        // Both texts are valid UTF-8, so a byte-wise match is a character-wise match.
        if (entry.name.find(name) != std::string::npos) {
            out << "  HIT" << std::endl;
            return DeviceParams{entry.channels, entry.sample_rate};
        }
    }
    return std::nullopt;
}

}  // namespace orvane
