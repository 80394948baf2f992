/*
 * Serialises uses of PortAudio through one process-wide flag and brackets each with Pa_Initialize
 * and Pa_Terminate. An AudioSystem takes the turn through its first member, asks whether to go on,
 * readies the backends and only then initialises. If a later step throws, the member is already
 * built, so its destructor frees the turn.
 */
#include "devices/audio_system.hpp"

#include <condition_variable>
#include <mutex>

#include "devices/audio_backends.hpp"

namespace orvane {

std::string describe_audio_error(PaError error) {
    std::string text = Pa_GetErrorText(error);
    // Only with this code does the last host error belong to this failure; otherwise it may
    // describe an earlier one.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += " (";
            text += host->errorText;
            text += ")";
        }
    }
    return text;
}

namespace {

// A flag behind a mutex rather than a timed mutex: ThreadSanitizer sees
// every step of this one.
struct Turn {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;
};

// Never destroyed: a worker may hold it, or wait for it, while the process
// runs its exit handlers.
Turn& turn_at_the_audio_system() {
    static Turn& turn = *new Turn;
    return turn;
}

}  // namespace

AudioTurn::AudioTurn(std::chrono::steady_clock::duration allowance) {
    Turn& turn = turn_at_the_audio_system();
    std::unique_lock lock(turn.mutex);
    // The flag is tested before any waiting, so a free turn is taken at once, and tested again
    // after each wake-up, so a spurious one cannot grant it.
    if (!turn.freed.wait_for(lock, allowance, [&] { return !turn.taken; })) {
        throw AudioError(AUDIO_SYSTEM_HELD);
    }
    turn.taken = true;
}

AudioTurn::~AudioTurn() {
    Turn& turn = turn_at_the_audio_system();
    {
        const std::lock_guard lock(turn.mutex);
        turn.taken = false;
    }
    // One waiter is enough, since only one can take the turn.
    turn.freed.notify_one();
}

bool audio_turn_taken() {
    Turn& turn = turn_at_the_audio_system();
    const std::lock_guard lock(turn.mutex);
    return turn.taken;
}

AudioSystem::AudioSystem() : AudioSystem([] { return true; }, TURN_ALLOWANCE) {}

AudioSystem::AudioSystem(const std::function<bool()>& may_go_on,
                         std::chrono::steady_clock::duration turn_allowance)
    : turn_(turn_allowance) {
    if (!may_go_on()) throw AudioError("the audio device stopped answering");
    prepare_audio_backends();
    if (const PaError error = Pa_Initialize(); error != paNoError) {
        throw AudioError("could not initialise the audio system: " + describe_audio_error(error));
    }
}

AudioSystem::~AudioSystem() {
    // Runs before turn_ is destroyed, so Pa_Terminate still happens within the turn.
    if (!abandoned_) Pa_Terminate();
}

void keep_initialised_while_jack_is_used() {
    if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) return;
    static std::once_flag kept;
    std::call_once(kept, [] { Pa_Initialize(); });
}

}  // namespace orvane
