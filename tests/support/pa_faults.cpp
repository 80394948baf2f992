// Preloaded into orvane by a test, for failures a real device shows only
// rarely: lets the first ORVANE_TEST_PA_INIT_SUCCESSES initialisations of
// PortAudio through and fails every later one, as a machine out of resources
// would; fails the first ORVANE_TEST_PA_START_FAILURES starts of a stream, as
// a device taken meanwhile by another program would.
#include <dlfcn.h>
#include <portaudio.h>

#include <atomic>
#include <cstdlib>

namespace {

int count_from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? -1 : std::atoi(value);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" PaError Pa_Initialize(void) {
    static std::atomic<int> calls{0};
    static const int successes = count_from_environment("ORVANE_TEST_PA_INIT_SUCCESSES");
    if (successes >= 0 && calls++ >= successes) return paInsufficientMemory;
    static const auto initialize = real<PaError (*)()>("Pa_Initialize");
    return initialize();
}

extern "C" PaError Pa_StartStream(PaStream* stream) {
    static std::atomic<int> calls{0};
    static const int failures = count_from_environment("ORVANE_TEST_PA_START_FAILURES");
    if (calls++ < failures) return paDeviceUnavailable;
    static const auto start = real<PaError (*)(PaStream*)>("Pa_StartStream");
    return start(stream);
}
