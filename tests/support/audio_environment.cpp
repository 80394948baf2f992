#include "support/audio_environment.hpp"

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

bool jack_server_answers(const std::string& name) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        "orvane-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, name.c_str());
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

void quiet_jack(const char*) {}

// What the program writes on stdout within the time given; its stderr goes
// nowhere, and a program still running then is killed.
std::string command_output(std::vector<std::string> args, std::chrono::milliseconds limit) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("could not make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        throw std::runtime_error("could not run " + args.front());
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipe_ends[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipe_ends[0]);
    waitpid(pid, nullptr, 0);
    return output;
}

}  // namespace

JackDummyServer::JackDummyServer(int sample_rate, int capture_channels, int playback_channels,
                                 std::string name)
    : name_(name.empty() ? "orvane-test-" + std::to_string(getpid()) : std::move(name)) {
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    std::vector<std::string> args{"jackd",
                                  "-n",
                                  name_,
                                  "-d",
                                  "dummy",
                                  "-r",
                                  std::to_string(sample_rate),
                                  "-p",
                                  "1024",
                                  "-C",
                                  std::to_string(capture_channels),
                                  "-P",
                                  std::to_string(playback_channels)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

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
    while (!jack_server_answers(name_)) {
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
    waitpid(pid_, nullptr, 0);
}

bool JackDummyServer::has_client_ports() const {
    // Listed by jack_lsp, not by a JACK client of this process: the pass-through
    // under test opens its own clients meanwhile, and two clients opening and
    // closing at once in one process have hung inside libjack. Closing has hung
    // in jack_lsp too, with the cores busy, so the listing gets a time limit
    // and the caller a later try.
    std::istringstream ports(command_output({"jack_lsp", "-s", name_}, std::chrono::seconds(3)));
    for (std::string port; std::getline(ports, port);) {
        if (!port.empty() && !port.starts_with("system:")) return true;
    }
    return false;
}

void JackDummyServer::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace orvane::testing_support
