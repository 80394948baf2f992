#include "app/standard_lines.hpp"

#include <iostream>

namespace orvane {

LineQueue& standard_lines() {
    static auto* const streams = new StreamLines(std::cout, std::cerr);
    static auto* const queue = new LineQueue(*streams);
    return *queue;
}

}  // namespace orvane
