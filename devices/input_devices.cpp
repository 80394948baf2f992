// The PortAudio side of the catalogue: fetching the devices' information.
#include <string>
#include <vector>

#include "devices/audio_system.hpp"
#include "devices/catalogue.hpp"

namespace orvane {

// Copies each record, name included, while the AudioSystem lives, because PortAudio owns the
// strings and frees them when it terminates. The inner block ends that use and frees the turn
// before names are decoded. A failure throws, so no partial list is returned.
DeviceCatalogue list_input_devices() {
    std::vector<DeviceInfo> infos;
    {
        AudioSystem audio;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PaError; zero gives an empty catalogue.
        if (count < 0) {
            throw AudioError("could not count the audio devices: " + describe_audio_error(count));
        }
        infos.reserve(static_cast<std::size_t>(count));
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (info == nullptr) {
                throw AudioError("could not read the information of audio device " +
                                 std::to_string(index));
            }
            infos.push_back(DeviceInfo{index, info->name != nullptr ? info->name : "",
                                       info->maxInputChannels, info->defaultSampleRate});
        }
    }
    return catalogue_from_device_info(infos);
}

}  // namespace orvane
