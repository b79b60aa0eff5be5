// The command tail: its first argument, and the one careful conversion of an argument into a
// number.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {

// The first argument of a command tail: the first maximal run of bytes above 32 (bytes 128 to
// 255 included). Empty when the tail holds no argument.
std::string_view first_argument(std::string_view tail);

// The value of a decimal or $-hexadecimal number with an optional sign; 0 for any text that is
// not such a number, or whose value does not fit in 32 bits.
int32_t parse_number(std::string_view text);

}  // namespace frame
