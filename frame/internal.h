// What the files of the frame share among themselves and nobody else calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {

// Standard output as a stream of its own with a 128-byte buffer.
void start_standard_output();
// Writes one message and its CR LF as one write statement.
void write_message(std::string_view text);
// Hands on whatever standard output still holds; a failure is not reported. Safe to call from
// the interrupt handler: it only makes a write call.
void hand_on_standard_output();

}  // namespace frame
