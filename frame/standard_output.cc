// Standard output, which gets the two messages and the failure line, and the failure stop that
// every failed file operation leads to.
#include "frame/standard_output.h"

#include "frame/platform.h"
#include "frame/test_file.h"

namespace frame {
namespace {

struct StandardOutput {
  platform::Handle handle = platform::kNoHandle;
  bool is_device = true;
  uint32_t staged = 0;
  char buffer[kBlockSize];
} standard_output;

// One write call of what the buffer holds. The buffer is emptied before the call, so that an
// interrupt during it, whose handler writes what is left, cannot write the same text again.
uint16_t write_staged() {
  const uint32_t size = standard_output.staged;
  standard_output.staged = 0;
  uint32_t accepted = 0;
  uint16_t error = platform::write(standard_output.handle, standard_output.buffer, size, &accepted);
  if (error == 0 && accepted != size) {
    error = accepted < size ? platform::kDiskWriteError : platform::kGeneralFailure;
  }
  return error;
}

void put(std::string_view text) {
  for (char c : text) {
    if (pending_error != 0) return;
    standard_output.buffer[standard_output.staged++] = c;
    if (standard_output.staged == kBlockSize) pending_error = write_staged();
  }
}

}  // namespace

void start_standard_output() {
  standard_output.handle = platform::standard_output();
  standard_output.is_device = platform::standard_output_is_device();
}

void write_message(std::string_view text) {
  put(text);
  put("\r\n");
  if (standard_output.is_device && pending_error == 0 && standard_output.staged > 0) {
    pending_error = write_staged();
  }
}

void flush_standard_output() {
  if (standard_output.staged > 0) write_staged();
}

void fail_stop(uint16_t code, uint16_t site) {
  detail::write_blocks_before_stop(&code, &site);
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + code / 100 % 10);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  for (int digit = 0; digit < 4; ++digit) line[26 + digit] = kHex[(site >> (12 - 4 * digit)) & 15];
  flush_standard_output();
  // The line cannot be reported when standard output fails; the exit code still tells.
  uint32_t accepted = 0;
  platform::write(standard_output.handle, line, sizeof line - 1, &accepted);
  platform::exit_process(code);
}

}  // namespace frame
