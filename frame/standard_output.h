// Standard output as the frame writes it, with a 128-byte buffer of its own. Internal to the
// frame, below the file layer, which keeps the error of a failed message pending.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame::standard_output {

void start();
// Adds one message and its CR LF, as one write statement, and writes them at once when
// standard output is not a plain file; gives the error of a write call that failed, or 0.
uint16_t add_message(std::string_view text);
// Writes whatever is staged; a failure is not reported. Safe to call from the interrupt
// handler: it only makes a write call.
void flush();
// Writes whatever is staged, then line in one write call of its own, the last output of a run;
// failures are not reported, since standard output is then where they would go.
void write_last(std::string_view line);

}  // namespace frame::standard_output
