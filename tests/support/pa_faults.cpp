// Preloaded into orvane by a test, for failures a real device shows only
// rarely: lets the first ORVANE_TEST_PA_INIT_SUCCESSES initialisations of
// PortAudio through and fails every later one, as a machine out of resources
// would; fails the first ORVANE_TEST_PA_START_FAILURES starts of a stream, as
// a device taken meanwhile by another program would. While the file named by
// ORVANE_TEST_THREADS_LEFT exists, it holds how many more threads may start:
// the one after those is refused, as a system at its limit of threads does.
#include <dlfcn.h>
#include <portaudio.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static const char* const left_file = std::getenv("ORVANE_TEST_THREADS_LEFT");
    if (left_file != nullptr) {
        if (std::FILE* file = std::fopen(left_file, "r+")) {
            int left = 0;
            const bool read = std::fscanf(file, "%d", &left) == 1;
            if (read && left > 0) {
                std::rewind(file);
                std::fprintf(file, "%d   \n", left - 1);
            }
            std::fclose(file);
            if (read && left <= 0) return EAGAIN;
        }
    }
    static const auto create =
        real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    return create(thread, attributes, start, argument);
}
