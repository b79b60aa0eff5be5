// Standard output, which gets the two messages and the failure line.
#include "frame/standard_output.h"

#include "frame/platform.h"

namespace frame::standard_output {
namespace {

// Staged until the run ends where standard output is a plain file, as a test file's block is.
constexpr uint32_t kBufferSize = 128;

struct StandardOutput {
  platform::Handle handle = platform::kNoHandle;
  bool is_device = true;
  uint32_t staged = 0;
  char buffer[kBufferSize];
} output;

// One write call of what the buffer holds. The buffer is emptied before the call, so that an
// interrupt during it, whose handler writes what is left, cannot write the same text again.
uint16_t write_staged() {
  const uint32_t size = output.staged;
  output.staged = 0;
  uint32_t accepted = 0;
  uint16_t error = platform::write(output.handle, output.buffer, size, &accepted);
  if (error == 0 && accepted != size) {
    error = accepted < size ? platform::kDiskWriteError : platform::kGeneralFailure;
  }
  return error;
}

uint16_t buffer_text(std::string_view text) {
  for (char c : text) {
    output.buffer[output.staged++] = c;
    if (output.staged == kBufferSize) {
      if (const uint16_t error = write_staged(); error != 0) return error;
    }
  }
  return 0;
}

}  // namespace

void start() {
  output.handle = platform::standard_output();
  output.is_device = platform::standard_output_is_device();
}

uint16_t add_message(std::string_view text) {
  uint16_t error = buffer_text(text);
  if (error == 0) error = buffer_text("\r\n");
  if (error == 0 && output.is_device && output.staged > 0) error = write_staged();
  return error;
}

void flush() {
  if (output.staged > 0) write_staged();
}

void write_last(std::string_view line) {
  flush();
  uint32_t accepted = 0;
  platform::write(output.handle, line.data(), static_cast<uint32_t>(line.size()), &accepted);
}

}  // namespace frame::standard_output
