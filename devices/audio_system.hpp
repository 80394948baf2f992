// RAII access to PortAudio and the error type that carries its failures.
#pragma once

#include <portaudio.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace orvane {

class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PortAudio's text for an error, with the host API's own message where the
// failure came from below PortAudio.
std::string describe_audio_error(PaError error);

// What a user is told when the audio system is held by a call that has not
// returned, and what orvane cannot undo.
inline constexpr const char* AUDIO_SYSTEM_HELD =
    "the audio system is still held by a call that has not returned; "
    "restart orvane to use the audio devices again";

// The process's one turn at PortAudio, whose API takes calls from one thread
// at a time. Held for a whole use of the audio system, and by a test's
// stand-in for one.
class AudioTurn {
public:
    // Waits at most `allowance` for the turn, and throws AudioError
    // (AUDIO_SYSTEM_HELD) when it does not come: the holder is then stuck in
    // a call, since no use waits for another in the ordinary course.
    explicit AudioTurn(std::chrono::steady_clock::duration allowance);
    ~AudioTurn();
    AudioTurn(const AudioTurn&) = delete;
    AudioTurn& operator=(const AudioTurn&) = delete;
};

// Whether some thread holds the turn right now; never waits.
bool audio_turn_taken();

// How long a use waits for its turn unless told otherwise.
inline constexpr std::chrono::seconds TURN_ALLOWANCE{2};

// One use of the audio system: initialised on construction, terminated on
// destruction, holding the turn for its whole life, abandoned or not: a use
// on another thread waits (within its allowance) until this one has ended,
// also while this one is stuck in a call that returns late or never. A thread
// never holds two at once: the second would wait for itself.
class AudioSystem {
public:
    AudioSystem();
    // Asks `may_go_on` once its turn has come, and throws without
    // initialising when the answer is no.
    AudioSystem(const std::function<bool()>& may_go_on,
                std::chrono::steady_clock::duration turn_allowance);
    ~AudioSystem();
    // Leaves the audio system initialised: the destructor makes no call.
    void abandon() noexcept { abandoned_ = true; }
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

private:
    AudioTurn turn_;
    bool abandoned_ = false;
};

// PortAudio's JACK layer asserts, and so aborts the whole process, when the
// audio system is terminated after the JACK server it connected to has gone
// away. Once a stream may depend on JACK, the process therefore keeps one
// initialisation of its own until it ends, made within that stream's turn;
// later uses count on top of it, and terminating them never reaches the JACK
// layer.
void keep_initialised_while_jack_is_used();

}  // namespace orvane
