// How a unit suite's process ends once its tests have run.
#pragma once

namespace orvane::testing_support {

// Ends the process with `status`, whatever its other threads are doing.
[[noreturn]] void end_suite(int status);

}  // namespace orvane::testing_support
