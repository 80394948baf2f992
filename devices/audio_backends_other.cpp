/*
 * Does nothing, so callers need no platform check before initialising PortAudio.
 */
#include "devices/audio_backends.hpp"

namespace orvane {

void prepare_audio_backends() {}

}  // namespace orvane
