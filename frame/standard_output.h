// Standard output as the frame writes it, with a 128-byte buffer of its own, and the failure
// stop, whose line goes there. Internal to the frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {

void start_standard_output();
// Writes one message and its CR LF as one write statement: at once when standard output is
// not a plain file, or else when the buffer is full or the run ends.
void write_message(std::string_view text);
// Writes whatever standard output still holds; a failure is not reported. Safe to call from
// the interrupt handler: it only makes a write call.
void flush_standard_output();

// Writes the whole blocks that the files hold, then what standard output holds and the
// failure line "Runtime error CCC at 0000:SSSS." with CR LF, and exits with the code.
[[noreturn]] void fail_stop(uint16_t code, uint16_t site);

}  // namespace frame
