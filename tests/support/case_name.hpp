// Names for the cases of table-driven tests, so that a failure names its case.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace orvane::testing_support {

// "lead byte with a trail" gives "LeadByteWithATrail": GoogleTest takes
// letters, digits and underscores only.
inline std::string case_name(std::string_view words) {
    std::string name;
    bool word_start = true;
    for (const char c : words) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0) {
            word_start = true;
            continue;
        }
        name.push_back(word_start ? static_cast<char>(std::toupper(byte)) : c);
        word_start = false;
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `what`.
struct NamedAfterWhat {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.what);
    }
};

}  // namespace orvane::testing_support
