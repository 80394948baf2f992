// The worker on real PortAudio streams: an unpaced ALSA file device for a
// byte-for-byte check, and a paced JACK server for timing and cycles.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "devices/audio_system.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/portaudio_stream.hpp"
#include "support/audio_environment.hpp"
#include "support/eventually.hpp"
#include "support/stall_report.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::AlsaHome;
using testing_support::eventually;
using testing_support::HELD_REPORT;
using testing_support::JackDummyServer;
using testing_support::stall_report;
using testing_support::TempDirectory;

// Every thread's stack, for the failure message of a call that never came
// back: gdb's, where it is installed.
std::string thread_stacks() {
    // Bounded too: gdb itself can hang on a process in a bad state.
    const std::string command = "timeout 120 gdb -p " + std::to_string(getpid()) +
                                " -batch -nx -iex 'set auto-load off'"
                                " -ex 'thread apply all bt' 2>&1 < /dev/null";
    FILE* gdb = popen(command.c_str(), "r");
    if (gdb == nullptr) return "no stacks: gdb could not be started";
    std::string stacks;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, gdb)) > 0;) {
        stacks.append(chunk, got);
    }
    pclose(gdb);
    return stacks;
}

std::string noise(std::size_t bytes) {
    std::mt19937 random(42);
    std::string data(bytes, '\0');
    for (auto& byte : data) byte = static_cast<char>(random());
    return data;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct CopyCase {
    int channels;
    int sample_rate;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.channels << " channels at " << c.sample_rate << " Hz";
}

class BitExactCopy : public testing::TestWithParam<CopyCase> {};

// The default capture device reads a known file and the default playback
// device writes one, with no pacing: what is played must be what was read.
TEST_P(BitExactCopy, PlayedBytesAreTheCapturedBytes) {
    const auto [channels, rate] = GetParam();
    TempDirectory data;
    const auto captured = data.path() / "captured.raw";
    const auto played = data.path() / "played.raw";
    const std::size_t block_bytes = CHUNK * static_cast<std::size_t>(channels) * 2;
    const std::string input = noise(40 * block_bytes);
    testing_support::write_file(captured, input);
    AlsaHome home(
        "pcm.!default {\n  type asym\n  capture.pcm \"capture\"\n"
        "  playback.pcm \"playback\"\n}\n"
        "pcm.capture {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
        "  infile \"" +
        captured.string() +
        "\"\n  format \"raw\"\n}\n"
        "pcm.playback {\n  type file\n  slave.pcm \"null\"\n  file \"" +
        played.string() + "\"\n  format \"raw\"\n}\n");

    const DeviceCatalogue devices{{3, {"Test Mic", channels, rate}}};
    std::ostringstream out;
    std::ostringstream err;
    StreamLines lines{out, err};
    Passthrough passthrough(devices, open_default_duplex_stream, lines);
    passthrough.on_click("Test Mic");
    // Unpaced: the file fills as fast as blocks are copied.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(played) &&
               std::filesystem::file_size(played) >= input.size() + 2 * block_bytes;
    })) << "the played file never took in all the captured data; the threads:\n"
        << thread_stacks();
    passthrough.on_click("Test Mic");
    ASSERT_TRUE(eventually([&] { return !passthrough.worker_alive(); }))
        << "the worker never ended after the stop press; the threads:\n"
        << thread_stacks();

    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(),
              "DEBUG name repr: 'Test Mic'\n  compare: Test Mic\n  HIT\nstart Test Mic   " +
                  std::to_string(channels) + "  " + std::to_string(rate) + "\nstop\n");
    const std::string output = testing_support::read_file(played);
    ASSERT_GE(output.size(), input.size());
    EXPECT_TRUE(output.compare(0, input.size(), input) == 0)
        << "the played bytes differ from the captured ones";
}

INSTANTIATE_TEST_SUITE_P(Streams, BitExactCopy,
                         testing::Values(CopyCase{1, 44100}, CopyCase{2, 48000}),
                         [](const auto& test) {
                             return std::to_string(test.param.channels) + "ch" +
                                    std::to_string(test.param.sample_rate);
                         });

// What the worker's opens of the default duplex stream came to, as seen from
// inside the opener: set once one is open and started, and each failure's
// text, whenever it comes, even to a worker that was given up meanwhile.
struct OpensSeen {
    std::atomic<bool> started{false};

    void fail(std::string what) {
        const std::lock_guard lock(mutex_);
        failures_.push_back(std::move(what));
    }
    std::vector<std::string> failures() {
        const std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> failures_;
};

StreamOpener opener_recording(OpensSeen& seen) {
    return [&seen](const DeviceParams& params, StreamHooks hooks) {
        try {
            auto stream = open_default_duplex_stream(params, std::move(hooks));
            seen.started = true;
            return stream;
        } catch (const std::exception& e) {
            seen.fail(e.what());
            throw;
        }
    };
}

const std::string JACK_DEFAULT_DEVICE =
    "pcm.!default {\n  type jack\n"
    "  capture_ports { 0 system:capture_1 1 system:capture_2 }\n"
    "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n}\n";

// The default ALSA devices on a paced JACK dummy server: real time, 2
// channels at 48000 Hz and nothing else.
class PacedDevice : public testing::Test {
protected:
    // An empty name is a new one for each test.
    explicit PacedDevice(const std::string& server_name = "",
                         const std::string& alsa_config = JACK_DEFAULT_DEVICE)
        : jack{48000, 2, 2, server_name}, home{alsa_config} {}

    JackDummyServer jack;
    AlsaHome home;
    DeviceCatalogue devices{{0, {"Stereo Mic", 2, 48000}}, {1, {"Studio Mic", 2, 96000}}};
    std::ostringstream out;
    std::ostringstream err;
    StreamLines lines{out, err};
    OpensSeen opens;
    Passthrough passthrough{devices, opener_recording(opens), lines};
};

// How soon the stop comes is printed and recorded; the benchmark judges it
// against its floor.
TEST_F(PacedDevice, SecondPressStopsAndALaterPressStartsAgain) {
    constexpr double block_seconds = static_cast<double>(CHUNK) / 48000.0;
    for (int round = 0; round < 2; ++round) {
        passthrough.on_click("Stereo Mic");
        ASSERT_TRUE(eventually([&] { return passthrough.thread_running.load(); }))
            << "the worker never started passing through";
        std::this_thread::sleep_for(500ms);

        const double cpu_before = cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(2s);
        const double cpu = cpu_seconds() - cpu_before;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;

        const auto pressed = std::chrono::steady_clock::now();
        passthrough.on_click("Stereo Mic");
        ASSERT_TRUE(eventually([&] { return !passthrough.worker_alive(); }))
            << "the worker never ended after the stop press; the threads:\n"
            << thread_stacks();
        const std::chrono::duration<double> delay = std::chrono::steady_clock::now() - pressed;

        std::cout << "round " << round << ": stop delay " << delay.count() / block_seconds
                  << " blocks, CPU while passing through " << 100.0 * cpu / wall.count() << " %"
                  << std::endl;
        RecordProperty("stop_delay_blocks_" + std::to_string(round),
                       std::to_string(delay.count() / block_seconds));
    }
    EXPECT_EQ(err.str(), "");
    const std::string one_pass =
        "DEBUG name repr: 'Stereo Mic'\n  compare: Stereo Mic\n  HIT\n"
        "start Stereo Mic   2  48000\nstop\n";
    EXPECT_EQ(out.str(), one_pass + one_pass);
}

// The paced server's capture, which takes its server's rate and no other,
// beside a playback that takes any: the refused open has one JACK client.
// libjack cancels a closing client's notification thread at whatever
// instruction it is at; with both directions on JACK, the capture's client,
// closed a moment after the playback's arrived, can be caught handling that
// arrival and die holding libjack's lock, and then every later opening or
// closing of a JACK client in the process waits for ever.
class RefusingDevice : public PacedDevice {
protected:
    RefusingDevice()
        : PacedDevice("",
                      "pcm.!default {\n  type asym\n  capture.pcm {\n    type jack\n"
                      "    capture_ports { 0 system:capture_1 1 system:capture_2 }\n  }\n"
                      "  playback.pcm \"null\"\n}\n") {}
};

// The refusal reaches the user as one line. On a loaded machine the refused
// open can outlast the opening allowance: the line is then the stall report.
// The host is then judged by its floor, the same open made directly: it must
// be refused, and the stalled open must come back, later and without a second
// line.
TEST_F(RefusingDevice, ParametersItRefusesFailWithOneLineAndTheThirdPressTriesAgain) {
    const std::string refusal = "the stream could not be opened at 2 channels and 96000 Hz: ";
    const auto expect_refused = [&](std::size_t attempt, const std::string& report) {
        if (report != stall_report("while the stream was opening")) {
            EXPECT_TRUE(report.starts_with("orvane: pass-through failed: " + refusal)) << report;
            return;
        }
        ASSERT_TRUE(eventually([&] { return opens.failures().size() > attempt; }, 40s))
            << "the stalled open never came back; the threads:\n"
            << thread_stacks();
        // Given up, the stream left PortAudio as it was, even for the error's text.
        EXPECT_EQ(opens.failures()[attempt], "the audio device stopped answering");
        try {
            open_default_duplex_stream(
                {2, 96000}, {[](StreamStep) { return true; }, [](const std::string&) {}, 2s});
            ADD_FAILURE() << "the device took 96000 Hz";
        } catch (const AudioError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(refusal)) << e.what();
        }
    };

    passthrough.on_click("Studio Mic");
    ASSERT_TRUE(eventually([&] { return !passthrough.worker_alive(); }))
        << "the worker given refused parameters never ended; the threads:\n"
        << thread_stacks();
    EXPECT_EQ(out.str(),
              "DEBUG name repr: 'Studio Mic'\n  compare: Stereo Mic\n  compare: Studio Mic\n"
              "  HIT\nstart Studio Mic   2  96000\n");
    const std::string report = err.str();
    expect_refused(0, report);
    EXPECT_TRUE(passthrough.thread_running);

    passthrough.on_click("Studio Mic");  // clears the flag, nothing else
    EXPECT_FALSE(passthrough.worker_alive());
    EXPECT_EQ(err.str(), report);

    passthrough.on_click("Studio Mic");  // a new attempt, failing the same way
    ASSERT_TRUE(eventually([&] { return !passthrough.worker_alive() && err.str() != report; }))
        << "the third press's attempt never ended with a line of its own; the threads:\n"
        << thread_stacks();
    expect_refused(1, err.str().substr(report.size()));
    EXPECT_EQ(opens.failures().size(), 2U);
    // Each attempt one line, a stalled open that came back none: by now its
    // worker has had the floor's open or the second attempt to write one.
    const std::string reports = err.str();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 2) << reports;
}

// A killed server keeps its slot in JACK's registry of eight servers until
// one of the same name starts: the test that kills one always uses one name.
class KilledPacedDevice : public PacedDevice {
protected:
    KilledPacedDevice() : PacedDevice("orvane-test-killed") {}

    // A worker stuck in a read from the killed server never ends. What it
    // uses lives on with the process, as the program's own does, instead of
    // going with the test under its feet.
    struct Outliving {
        explicit Outliving(const DeviceCatalogue& catalogue) : devices(catalogue) {}
        DeviceCatalogue devices;
        std::ostringstream out;
        std::ostringstream err;
        StreamLines lines{out, err};
        OpensSeen opens;
        Passthrough passthrough{devices, opener_recording(opens), lines};
    };
    // Never deleted, and reachable from here to the process's end.
    static inline Outliving* last_kept = nullptr;
    Outliving& kept = *(last_kept = new Outliving(devices));
};

TEST_F(KilledPacedDevice, ServerDyingMidStreamEndsTheWorkerWithOneLineAndNoHang) {
    Passthrough& kept_passthrough = kept.passthrough;
    kept_passthrough.on_click("Stereo Mic");
    ASSERT_TRUE(eventually([&] { return kept_passthrough.thread_running.load(); }))
        << "the worker never started passing through";
    ASSERT_TRUE(eventually([&] { return kept.opens.started.load(); })) << kept.err.str();
    std::this_thread::sleep_for(200ms);
    jack.kill_now();
    ASSERT_TRUE(eventually([&] { return !kept_passthrough.worker_alive(); }))
        << "the worker reading from the killed server was never given up; the threads:\n"
        << thread_stacks();
    const std::string stalled = stall_report("during a block");
    EXPECT_EQ(kept.err.str(), stalled);
    EXPECT_TRUE(kept_passthrough.thread_running);

    // The process goes on: the next press clears, the one after says at once
    // that the stuck read still holds the audio system.
    kept_passthrough.on_click("Stereo Mic");
    kept_passthrough.on_click("Stereo Mic");
    EXPECT_FALSE(kept_passthrough.worker_alive());
    EXPECT_EQ(kept.err.str(), stalled + HELD_REPORT);
}

}  // namespace
}  // namespace orvane
