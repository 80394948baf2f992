// The device listing within an allowance: an audio layer whose server is
// frozen keeps PortAudio's initialisation waiting for as long as it is.
#pragma once

#include <chrono>
#include <optional>

#include "devices/catalogue.hpp"

namespace orvane {

// As long as opening a stream may take: a JACK server waits 5 s for a client
// that does not answer one of its notifications, and the listing may open two.
inline constexpr std::chrono::seconds LISTING_ALLOWANCE{12};

// `list()` on a thread of its own, waited for at most `allowance`; nothing
// when it took longer. The listing then goes on by itself, holding the turn
// at the audio system until it returns, and its result is dropped. A failure
// of the listing is thrown here. Where no thread can be had, lists on the
// calling thread.
std::optional<DeviceCatalogue> list_within(DeviceCatalogue (*list)(),
                                           std::chrono::steady_clock::duration allowance);

}  // namespace orvane
