// How device names are written into diagnostic lines so that each line stays
// one line and no name can drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The text between quotes, as a reader of a log wants to see it: single
// quotes, or double quotes when the text holds a single quote and no double
// quote; backslash, line feed, carriage return, tab and the chosen quote
// escaped; other control characters as \xNN; everything else verbatim.
std::string quoted_form(std::string_view text);

// The text itself with only its control characters escaped as quoted_form
// escapes them; ordinary names come back exactly as they are.
std::string escape_controls(std::string_view text);

}  // namespace orvane
