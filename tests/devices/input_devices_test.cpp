// The catalogue built from real PortAudio enumeration of controlled devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/catalogue.hpp"
#include "support/audio_environment.hpp"

namespace orvane {
namespace {

using testing_support::AlsaHome;
using testing_support::file_pcm;
using testing_support::JackDummyServer;
using testing_support::TempDirectory;

std::vector<std::string> names_of(const DeviceCatalogue& catalogue) {
    std::vector<std::string> names;
    for (const auto& [index, entry] : catalogue) names.push_back(entry.name);
    return names;
}

TEST(ListInputDevices, AlsaDevicesAreListedRepairedAndOutputOnlyOnesLeftOut) {
    TempDirectory data;
    const auto silence = data.path() / "silence.raw";
    testing_support::write_file(silence, std::string(4096, '\0'));
    const auto sink = data.path() / "sink.raw";
    AlsaHome home(file_pcm("usbmic", silence, sink) +
                  "pcm.speakers { type asym playback.pcm \"null\" }\n" +
                  // A code-page-932 name, once as raw bytes, once read as Latin-1.
                  file_pcm("\x83\x7d\x83\x43\x83\x4e", silence, sink) +
                  file_pcm("\xc2\x83\x7d\xc2\x83\x43\xc2\x83\x4e 2", silence, sink));

    const DeviceCatalogue catalogue = list_input_devices();
    const std::vector<std::string> expected{"usbmic", "\u30DE\u30A4\u30AF", "\u30DE\u30A4\u30AF 2"};
    std::vector<std::string> listed = names_of(catalogue);
    // ALSA adds its own "default" and friends after the configured ones.
    ASSERT_GE(listed.size(), expected.size());
    listed.resize(expected.size());
    EXPECT_EQ(listed, expected);
    for (const auto& [index, entry] : catalogue) {
        EXPECT_NE(entry.name, "speakers");
        EXPECT_GT(entry.channels, 0);
    }
    // All of these ALSA pcms offer the same channels and rate: one entry stays.
    const DeviceCatalogue unique = filter_unique_devices(catalogue);
    ASSERT_EQ(unique.size(), 1U);
    EXPECT_EQ(unique.begin()->second.name, "usbmic");
    EXPECT_EQ(unique.begin()->first, catalogue.begin()->first);
}

TEST(ListInputDevices, JackDevicesGiveExactChannelsAndRateAndIndexGaps) {
    JackDummyServer jack(32000, 3, 2);
    AlsaHome home(
        "pcm.stereo {\n  type jack\n  capture_ports { 0 system:capture_1 1 system:capture_2 }\n"
        "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n}\n"
        "pcm.stereo_again {\n  type jack\n"
        "  capture_ports { 0 system:capture_2 1 system:capture_3 }\n}\n"
        "pcm.speakers { type asym playback.pcm \"null\" }\n");

    const DeviceCatalogue catalogue = list_input_devices();
    const DeviceCatalogue unique = filter_unique_devices(catalogue);

    auto find = [&](const DeviceCatalogue& in, const std::string& name) {
        for (const auto& [index, entry] : in) {
            if (entry.name == name)
                return std::optional<std::pair<int, DeviceEntry>>({index, entry});
        }
        return std::optional<std::pair<int, DeviceEntry>>();
    };
    const auto stereo = find(catalogue, "stereo");
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->second, (DeviceEntry{"stereo", 2, 32000}));
    const auto system = find(catalogue, "system");  // JACK's own host API
    ASSERT_TRUE(system);
    EXPECT_EQ(system->second, (DeviceEntry{"system", 3, 32000}));

    // Every (2, 32000) pcm repeats one pair: only the lowest index stays
    // (ALSA's own "jack" pcm may come first). Indices are PortAudio's own.
    int first_stereo = -1;
    for (const auto& [index, entry] : catalogue) {
        if (entry.channels == 2 && entry.sample_rate == 32000) {
            if (first_stereo < 0) first_stereo = index;
            EXPECT_EQ(unique.count(index), index == first_stereo ? 1U : 0U) << entry.name;
        }
    }
    EXPECT_LE(first_stereo, stereo->first);
    EXPECT_FALSE(find(unique, "stereo_again"));
    ASSERT_TRUE(find(unique, "system"));
    EXPECT_EQ(find(unique, "system")->first, system->first);
    EXPECT_FALSE(find(catalogue, "speakers"));
}

}  // namespace
}  // namespace orvane
