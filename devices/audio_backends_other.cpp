#include "devices/audio_backends.hpp"

namespace orvane {

void silence_audio_backends() {}

}  // namespace orvane
