// What a worker given up by the stall watch, or a press that finds the audio
// system still held by its call, leaves on the error stream.
#pragma once

#include <string>

namespace orvane::testing_support {

inline const std::string RESTART_ADVICE = "; restart orvane to use the audio devices again\n";

// `during` names the step: "while the stream was opening", "during a block",
// "while the stream was closing".
inline std::string stall_report(const std::string& during) {
    return "orvane: pass-through failed: the audio device stopped answering " + during +
           RESTART_ADVICE;
}

inline const std::string HELD_REPORT =
    "orvane: pass-through not started: the audio system is still held by a call that has not "
    "returned" +
    RESTART_ADVICE;

}  // namespace orvane::testing_support
