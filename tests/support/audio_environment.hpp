// Controlled audio devices for tests that run the real PortAudio: an ALSA
// configuration of the test's own, and a JACK server with no sound card.
// Each test runs in a process of its own, so the environment it sets here is
// what PortAudio and the libraries below it see.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orvane::testing_support {

// A fresh directory that is removed again with everything in it.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Points ALSA at `asoundrc` by giving the process a home of its own.
class AlsaHome {
public:
    explicit AlsaHome(const std::string& asoundrc);
    const std::filesystem::path& path() const { return home_.path(); }

private:
    TempDirectory home_;
};

// An ALSA pcm that captures the bytes of `infile` and plays into `outfile`,
// unpaced, byte for byte.
std::string file_pcm(const std::string& name, const std::filesystem::path& infile,
                     const std::filesystem::path& outfile);

// `jackd -d dummy`, paced in real time, as the process's default server.
class JackDummyServer {
public:
    // A server that a test kills leaves its entry in JACK's registry of
    // servers (eight at most) until a server of the same name starts again:
    // such tests pass a fixed `name`.
    JackDummyServer(int sample_rate, int capture_channels, int playback_channels,
                    std::string name = {});
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;
    const std::string& name() const { return name_; }
    // Kills the server the hard way, as a crash would.
    void kill_now();

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace orvane::testing_support
