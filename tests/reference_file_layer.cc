// The plainest file layer that does what the programs must do, for the differential test only:
// a 128-byte buffer per file, one write call as each block fills, the scratch file read back
// line by line through a 128-byte buffer, and every step in the order of the design, with no
// stage, no digest and no site kept for later. The programs' own layer must leave the same
// failure line, exit code and bytes on disk after any failure.
#include <charconv>
#include <cstdio>

#include "frame/file_layer.h"
#include "frame/file_rules.h"
#include "frame/platform.h"
#include "frame/standard_output.h"

namespace frame {

namespace {
// The code that pending_error gives.
uint16_t pending_code = 0;
}  // namespace

uint16_t pending_error() { return pending_code; }

void clear_pending_error() { pending_code = 0; }

namespace {

struct File {
  platform::Handle handle = platform::kNoHandle;
  platform::Handle kept = platform::kNoHandle;  // a scratch file's, from its close on
  uint64_t private_tag = 0;
  bool scratch = false;
  bool reading = false;
  uint32_t count = 0;    // bytes in the buffer
  uint64_t written = 0;  // bytes handed to the system
  uint32_t read_at = 0;  // the next byte of the buffer to read
  uint64_t read = 0;     // bytes read from the buffer
  char buffer[kBlockSize];
};

File files[kFileSlots];

void write_buffer(File& file, uint32_t size) {
  uint32_t accepted = 0;
  uint16_t error = platform::write(file.handle, file.buffer, size, &accepted);
  if (error == 0 && accepted != size) {
    error = accepted < size ? platform::kDiskWriteError : platform::kGeneralFailure;
  }
  if (error != 0) pending_code = error;
  file.written += size;
}

void put(TestFile to, const char* bytes, size_t size) {
  File& file = files[to.slot];
  for (size_t at = 0; at < size; ++at) {
    if (pending_code != 0) return;
    file.buffer[file.count++] = bytes[at];
    if (file.count == kBlockSize) {
      write_buffer(file, kBlockSize);
      file.count = 0;
    }
  }
}

void open_file(TestFile to, const char* name, bool scratch) {
  File& file = files[to.slot];
  if (scratch) {
    uint16_t error = platform::random_bytes(&file.private_tag, sizeof file.private_tag);
    if (error != 0) {
      pending_code = error;
      return;
    }
  }
  uint16_t error = platform::create(
      name, scratch ? frame::kScratchFileRules : frame::kTestFileRules, &file.handle);
  if (error != 0) pending_code = error;
  file.scratch = scratch;
  file.reading = false;
  file.count = 0;
  file.written = 0;
}

// The next byte of the scratch file, or -1 with the error pending: a failed read, or the end
// of the file before all that was written.
int next_byte(File& file) {
  if (file.read_at == file.count) {
    uint32_t received = 0;
    uint16_t error = platform::read(file.handle, file.buffer, kBlockSize, &received);
    if (error == 0 && received == 0) error = platform::kDiskReadError;
    if (error != 0) {
      pending_code = error;
      return -1;
    }
    file.count = received;
    file.read_at = 0;
  }
  ++file.read;
  return static_cast<unsigned char>(file.buffer[file.read_at++]);
}

}  // namespace

void create(TestFile file, const char* name) { open_file(file, name, false); }

void create_scratch(TestFile file, const char* name) { open_file(file, name, true); }

void write_int(TestFile file, int32_t value) {
  char digits[11];
  put(file, digits, static_cast<size_t>(std::to_chars(digits, digits + 11, value).ptr - digits));
}

void write_char(TestFile file, char c) { put(file, &c, 1); }

void write_text(TestFile file, std::string_view text) { put(file, text.data(), text.size()); }

void end_line(TestFile file) { put(file, "\r\n", 2); }

void close(TestFile file) {
  File& slot = files[file.slot];
  if (pending_code == 0 && !slot.reading && slot.count > 0) write_buffer(slot, slot.count);
  slot.count = 0;
  if (slot.scratch) {
    uint16_t error = platform::keep(slot.handle, &slot.kept);
    if (error != 0) {
      if (pending_code == 0) pending_code = error;
      return;
    }
  }
  uint16_t error = platform::close(slot.handle);
  if (error != 0) pending_code = error;
  slot.handle = platform::kNoHandle;
}

void finish_writing(TestFile scratch) {
  File& slot = files[scratch.slot];
  if (pending_code == 0 && slot.count > 0) write_buffer(slot, slot.count);
  slot.count = 0;
}

void rewind_for_reading(TestFile scratch) {
  File& slot = files[scratch.slot];
  uint16_t error = platform::rewind(slot.handle);
  if (error != 0) pending_code = error;
  slot.reading = true;
  slot.count = 0;
  slot.read_at = 0;
  slot.read = 0;
}

void copy_scratch_into(TestFile scratch, TestFile to, uint32_t drop, uint16_t text_site,
                       uint16_t line_end_site) {
  File& from = files[scratch.slot];
  while (pending_code == 0 && from.read < from.written) {
    // One line: its characters up to the CR, then the CR and the LF passed over.
    char line[256];
    uint32_t length = 0;
    for (int c = next_byte(from); c != '\r'; c = next_byte(from)) {
      if (c < 0) return;
      line[length++] = static_cast<char>(c);
    }
    if (next_byte(from) < 0) return;
    write_text(to, {line, length});
    check_io(text_site);
    if (from.read < from.written || drop == 0) {
      end_line(to);
      check_io(line_end_site);
    }
  }
}

void delete_scratch(TestFile scratch, const char* name) {
  // The private name of the deletion, made from the name and the tag drawn for the run: in
  // the names of the tests, which have no folder.
  const File& slot = files[scratch.slot];
  char private_name[64];
  int length = std::snprintf(private_name, sizeof private_name, ".%s.%016llx", name,
                             static_cast<unsigned long long>(slot.private_tag));
  uint16_t error = length > 0 && static_cast<size_t>(length) < sizeof private_name
                       ? platform::delete_by_private_name(name, private_name, slot.kept)
                       : platform::kPathNotFound;
  if (error != 0) pending_code = error;
}

void write_message(std::string_view text) {
  if (pending_code == 0) pending_code = standard_output::add_message(text);
}

// The failure stop has nothing to write first: every block went to the system as it filled.
void check_io(uint16_t site) {
  if (pending_code == 0) return;
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error %03u at 0000:%04X.\r\n",
                static_cast<unsigned>(pending_code), static_cast<unsigned>(site));
  standard_output::write_last(line);
  platform::exit_process(pending_code);
}

}  // namespace frame
