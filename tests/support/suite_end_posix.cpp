#include <cstdlib>

#include "support/suite_end.hpp"

namespace orvane::testing_support {

// exit(), so that the sanitizers' checks at exit run.
void end_suite(int status) {
    std::exit(status);
}

}  // namespace orvane::testing_support
