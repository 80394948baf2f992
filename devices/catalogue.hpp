// The catalogue of input devices: what the audio system reports, reduced to
// one entry per distinct (channels, sample rate) pair, and the lookup that
// the pass-through uses to find the parameters of the selected name.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct DeviceEntry {
    std::string name;  // UTF-8, after the name repair
    int channels = 0;
    int sample_rate = 0;  // hertz, fraction dropped

    bool operator==(const DeviceEntry&) const = default;
};

// Keyed by the audio system's own device index, in ascending order.
using DeviceCatalogue = std::map<int, DeviceEntry>;

// One device as the audio system describes it, before anything is decided.
struct DeviceInfo {
    int index = 0;
    std::string raw_name;  // bytes as handed over
    int max_input_channels = 0;
    double default_sample_rate = 0.0;
};

struct DeviceParams {
    int channels = 0;
    int sample_rate = 0;

    bool operator==(const DeviceParams&) const = default;
};

// Truncates toward zero; a rate that is not a finite number within int range
// gives 0, which no stream will accept, rather than undefined behaviour.
int truncate_sample_rate(double rate);

// Entries for the devices that can record, names repaired, in index order.
DeviceCatalogue catalogue_from_device_info(const std::vector<DeviceInfo>& infos);

// Asks PortAudio for every input device.
DeviceCatalogue list_input_devices();

// Keeps the first entry of every (channels, sample rate) pair.
DeviceCatalogue filter_unique_devices(const DeviceCatalogue& devices);

// The parameters of the first entry whose name contains `name`, writing the
// search's diagnostic lines to `out` as it goes.
std::optional<DeviceParams> get_device_params_by_name(const DeviceCatalogue& devices,
                                                      std::string_view name, std::ostream& out);

}  // namespace orvane
