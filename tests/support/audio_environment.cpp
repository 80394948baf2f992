#include "support/audio_environment.hpp"

#include <errno.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "passthrough/stream_shape.hpp"

namespace orvane::testing_support {

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    if (!file) throw std::runtime_error("could not write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

AlsaHome::AlsaHome(const std::string& asoundrc) {
    write_file(home_.path() / ".asoundrc", asoundrc);
    setenv("HOME", home_.path().c_str(), 1);
    // Where Qt and JACK would otherwise complain about a missing runtime directory.
    setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
}

std::string file_pcm(const std::string& name, const std::filesystem::path& infile,
                     const std::filesystem::path& outfile) {
    return "pcm.\"" + name + "\" {\n  type file\n  slave.pcm \"null\"\n  file \"" +
           outfile.string() + "\"\n  infile \"" + infile.string() + "\"\n  format \"raw\"\n}\n";
}

namespace {

// Whether the server is up is read off the files it keeps in /dev/shm rather
// than asked by a JACK client of this process: clients opening and closing in
// one process while the pass-through under test opens its own have hung inside
// libjack (so has jack_lsp, with the cores busy); a directory listing cannot
// hang. jackd holds a semaphore per client, `jack_sem.<uid>_<server>_<client>`,
// from its registration to its close or death; "system" (the driver) and
// "freewheel" are its own, and "freewheel" is made once it listens for clients.
const std::filesystem::path shared_memory = "/dev/shm";

// What follows "<uid>_" in `text`, if it starts so.
std::optional<std::string_view> after_uid(std::string_view text) {
    const auto digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || text[digits] != '_') return {};
    return text.substr(digits + 1);
}

// The client of `server` that a file in /dev/shm belongs to, if any.
std::optional<std::string> jack_client_of(std::string_view file, const std::string& server) {
    constexpr std::string_view semaphore = "jack_sem.";
    if (!file.starts_with(semaphore)) return {};
    const auto rest = after_uid(file.substr(semaphore.size()));
    const std::string prefix = server + "_";
    if (!rest || !rest->starts_with(prefix) || rest->size() == prefix.size()) return {};
    return std::string(rest->substr(prefix.size()));
}

// The server's request socket, `jack_<server>_<uid>_<n>`.
bool is_jack_socket_of(std::string_view file, const std::string& server) {
    const std::string prefix = "jack_" + server + "_";
    if (!file.starts_with(prefix)) return false;
    const auto rest = after_uid(file.substr(prefix.size()));
    return rest && !rest->empty() &&
           rest->find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> jack_clients_with_own(const std::string& server) {
    std::vector<std::string> clients;
    for (const auto& entry : std::filesystem::directory_iterator(shared_memory)) {
        if (auto client = jack_client_of(entry.path().filename().string(), server)) {
            clients.push_back(std::move(*client));
        }
    }
    return clients;
}

// What a killed server of this name left would answer for a new one.
void remove_jack_footprint(const std::string& server) {
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(shared_memory)) {
        const std::string file = entry.path().filename().string();
        if (jack_client_of(file, server) || is_jack_socket_of(file, server)) {
            stale.push_back(entry.path());
        }
    }
    for (const auto& path : stale) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

bool jack_server_listens(const std::string& server) {
    const auto clients = jack_clients_with_own(server);
    return std::ranges::find(clients, "freewheel") != clients.end();
}

void quiet_jack(const char*) {}

// ALSA's jack plugin names a stream's clients PROGRAM.C.PID.N and cuts the
// name at 31 characters. Cut, it loses N and part of the pid: every stream of
// the process opens clients of one name, and so does a test process of a like
// pid, whose clients then take each other's sockets (JACK names them after
// the client alone, machine-wide). Room for a 7-digit pid and a 2-digit N.
void require_room_for_jack_plugin_names() {
    constexpr std::size_t longest_name = 31;
    constexpr std::string_view widest_rest = ".C.1234567.99";
    const std::string_view program = program_invocation_short_name;
    if (program.size() + widest_rest.size() > longest_name) {
        throw std::logic_error("the test program's name " + std::string(program) +
                               " leaves ALSA's jack plugin no room for unique client names");
    }
}

}  // namespace

JackDummyServer::JackDummyServer(int sample_rate, int capture_channels, int playback_channels,
                                 std::string name)
    : name_(name.empty() ? "orvane-test-" + std::to_string(getpid()) : std::move(name)) {
    require_room_for_jack_plugin_names();
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    std::vector<std::string> args{"jackd",
                                  "-n",
                                  name_,
                                  "-d",
                                  "dummy",
                                  "-r",
                                  std::to_string(sample_rate),
                                  "-p",  // a period of orvane's blocks
                                  std::to_string(CHUNK),
                                  "-C",
                                  std::to_string(capture_channels),
                                  "-P",
                                  std::to_string(playback_channels)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    remove_jack_footprint(name_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("could not start jackd");
    if (pid_ == 0) {
        // The server goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null_device = open("/dev/null", O_WRONLY);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        execvp("jackd", argv.data());
        _exit(127);
    }

    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!jack_server_listens(name_)) {
        // A server of the same name that is still running would answer for ours.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("jackd " + name_ + " ended at start");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("jackd did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

JackDummyServer::~JackDummyServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // A server that does not end when asked is ended, not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void JackDummyServer::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace orvane::testing_support
