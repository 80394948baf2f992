// The shape of the stream orvane opens: its block size and sample format.
// The benchmark's floors and the tests' JACK servers read them from here, and
// the Python tests and benchmark from the build's stream_shape.json, which
// CMake writes from this file (cmake/stream_shape.cmake), so that a floor is
// the same stream by construction.
#pragma once

#include <portaudio.h>

#include <cstdint>

namespace orvane {

inline constexpr unsigned long CHUNK = 1024;  // frames per block
inline constexpr PaSampleFormat FORMAT = paInt16;

template <PaSampleFormat format>
struct SampleOf;  // only the formats a block can be held in are defined
template <>
struct SampleOf<paInt16> {
    using type = std::int16_t;
};
template <>
struct SampleOf<paInt32> {
    using type = std::int32_t;
};
template <>
struct SampleOf<paFloat32> {
    using type = float;
};

// One sample of FORMAT, as a block holds it.
using Sample = SampleOf<FORMAT>::type;

}  // namespace orvane
