// Preloaded into orvane by a test: lets the first ORVANE_TEST_PA_INIT_SUCCESSES
// initialisations of PortAudio through and fails every later one, as a
// machine out of resources would.
#include <dlfcn.h>
#include <portaudio.h>

#include <atomic>
#include <cstdlib>

extern "C" PaError Pa_Initialize(void) {
    static std::atomic<int> calls{0};
    const char* successes = std::getenv("ORVANE_TEST_PA_INIT_SUCCESSES");
    if (successes != nullptr && calls++ >= std::atoi(successes)) return paInsufficientMemory;
    using Initialize = PaError (*)();
    static const auto real = reinterpret_cast<Initialize>(dlsym(RTLD_NEXT, "Pa_Initialize"));
    return real();
}
