// Test files written through a stage of many 128-byte blocks, the scratch file read back, and
// the failure stop that every failed file operation leads to.
//
// A file's bytes are staged, and its whole blocks handed on one after another in a tight loop
// when the stage is full, at the close, and before a failure is reported. Each block keeps the
// check site of the statement that filled it, so a block that fails is reported where it
// would have been had it been handed on at once; what is on disk after any failure is the
// same, since nothing else reaches the disk in between.
#include "frame/test_file.h"

#include <bit>
#include <cstring>

#include "frame/internal.h"

namespace frame {

TestFile test_file;
uint16_t pending_error = 0;

namespace detail {
bool block_filled = false;
}  // namespace detail

struct FileInside {
  using State = TestFile::State;
  using Mode = TestFile::Mode;
  using Digest = TestFile::Digest;
  static constexpr uint32_t kStageSize = TestFile::kStageSize;
  static State& of(TestFile& file) { return file.state_; }
};

namespace {

using State = FileInside::State;
using Mode = FileInside::Mode;
using Digest = FileInside::Digest;
constexpr uint32_t kStageSize = FileInside::kStageSize;

// The site of the staged block whose hand-on failed; 0 while none did.
uint16_t pending_site = 0;

// The files open for writing, whose staged blocks a failure stop hands on first.
State* open_files[4] = {};

void add_open(State& file) {
  for (State*& slot : open_files) {
    if (slot == nullptr) {
      slot = &file;
      return;
    }
  }
}

void remove_open(State& file) {
  for (State*& slot : open_files) {
    if (slot == &file) slot = nullptr;
  }
}

// Four lanes, so that the multiplications of a block do not wait for each other; the rotation
// keeps a change in one word from being undone by a change in another.
uint64_t mix(uint64_t lane, uint64_t word) {
  return std::rotl((lane ^ word) * 0x9E3779B97F4A7C15u, 29);
}

void add_whole_block(Digest& digest, const char* block) {
  for (uint32_t word = 0; word < kBlockSize / 8; ++word) {
    uint64_t value;
    std::memcpy(&value, block + 8 * word, 8);
    digest.lanes[word % 4] = mix(digest.lanes[word % 4], value);
  }
}

void add_to_digest(Digest& digest, const char* block, uint32_t size) {
  if (size == kBlockSize) {
    add_whole_block(digest, block);
  } else {
    // The last block of a file is short; the byte count tells it from one padded with zeros.
    char padded[kBlockSize] = {};
    std::memcpy(padded, block, size);
    add_whole_block(digest, padded);
  }
  digest.bytes += size;
}

// One write call; a call that the system takes only in part is a full disk.
uint16_t write_block(State& file, const char* bytes, uint32_t size) {
  uint32_t accepted = 0;
  uint16_t error = platform::write(file.handle, bytes, size, &accepted);
  if (error == 0 && accepted < size) error = platform::kDiskWriteError;
  if (file.read_back) add_to_digest(file.passed, bytes, size);
  return error;
}

// Hands on the first count whole blocks of the stage and moves the rest to its front. A block
// that fails ends the file: what follows it never reaches the disk. A block without a site yet
// was filled by the statement still to be checked, whose check then reports it.
void hand_on_blocks(State& file, uint32_t count) {
  if (file.mode != Mode::kWriting || count == 0) return;
  for (uint32_t block = 0; block < count; ++block) {
    uint16_t error = write_block(file, file.stage + block * kBlockSize, kBlockSize);
    if (error != 0) {
      pending_error = error;
      pending_site = block < file.sited ? file.sites[block] : 0;
      file.mode = Mode::kFailed;
      return;
    }
  }
  uint32_t handed_on = count * kBlockSize;
  std::memmove(file.stage, file.stage + handed_on, file.held - handed_on);
  file.held -= handed_on;
  uint32_t sited_left = file.sited > count ? file.sited - count : 0;
  std::memmove(file.sites, file.sites + count, sited_left * sizeof file.sites[0]);
  file.sited = sited_left;
}

// The blocks that the statement just checked has filled get its site.
void give_sites(State& file, uint16_t site) {
  for (; file.sited < file.held / kBlockSize; ++file.sited) file.sites[file.sited] = site;
}

// A statement longer than the room left in the stage: its whole blocks go to the disk before
// its check, which reports a failure among them.
[[gnu::noinline]] void put_beyond_the_stage(State& file, const char* bytes, uint32_t size) {
  while (size > kStageSize - file.held) {
    uint32_t part = kStageSize - file.held;
    std::memcpy(file.stage + file.held, bytes, part);
    file.held = kStageSize;
    bytes += part;
    size -= part;
    hand_on_blocks(file, kStageSize / kBlockSize);
    if (pending_error != 0) return;
  }
  std::memcpy(file.stage + file.held, bytes, size);
  file.held += size;
  detail::block_filled = true;
}

// Every byte of a test passes through here, a few at a time.
void put(State& file, const char* bytes, uint32_t size) {
  if (pending_error != 0) return;
  if (size > kStageSize - file.held) {
    put_beyond_the_stage(file, bytes, size);
    return;
  }
  uint32_t before = file.held;
  std::memcpy(file.stage + before, bytes, size);
  file.held = before + size;
  if ((before ^ file.held) >= kBlockSize) detail::block_filled = true;
}

// The magnitude is taken in unsigned arithmetic, so -2147483648 needs no special case.
uint32_t magnitude_of(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// "00" to "99": two digits a step halve the divisions.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A file that cannot be created stays closed, with the code pending.
void open_file(State& file, const char* name, bool read_back) {
  platform::Handle handle = platform::kNoHandle;
  platform::FileId id;
  uint16_t error = platform::create(name, read_back, &handle, &id);
  if (error != 0) {
    pending_error = error;
    return;
  }
  file.handle = handle;
  file.id = id;
  file.mode = Mode::kWriting;
  file.read_back = read_back;
  file.held = 0;
  file.sited = 0;
  file.passed = {};
  file.written = {};
  add_open(file);
}

// Standard output: a 128-byte buffer of its own, handed on when full, and at the end of each
// message when it is not a plain file.
struct StandardOutput {
  platform::Handle handle = platform::kNoHandle;
  bool is_device = true;
  uint32_t held = 0;
  char buffer[kBlockSize];
} standard_output;

uint16_t hand_on_output() {
  uint32_t accepted = 0;
  uint16_t error = platform::write(standard_output.handle, standard_output.buffer,
                                   standard_output.held, &accepted);
  if (error == 0 && accepted < standard_output.held) error = platform::kDiskWriteError;
  standard_output.held = 0;
  return error;
}

void put_output(std::string_view text) {
  for (char c : text) {
    if (pending_error != 0) return;
    standard_output.buffer[standard_output.held++] = c;
    if (standard_output.held == kBlockSize) pending_error = hand_on_output();
  }
}

}  // namespace

TestFile::~TestFile() { remove_open(state_); }

void create(TestFile& file, const char* name) { open_file(FileInside::of(file), name, false); }

void create_scratch(TestFile& file, const char* name) {
  open_file(FileInside::of(file), name, true);
}

uint32_t format_int(int32_t value, char (&digits)[11]) {
  uint32_t magnitude = magnitude_of(value);
  char* at = digits + sizeof digits;
  while (magnitude >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--at = '-';
  return static_cast<uint32_t>(at - digits);
}

void write_int(TestFile& file, int32_t value) {
  char digits[11];
  uint32_t first = format_int(value, digits);
  put(FileInside::of(file), digits + first, sizeof digits - first);
}

void write_char(TestFile& file, char c) { put(FileInside::of(file), &c, 1); }

void write_text(TestFile& file, std::string_view text) {
  put(FileInside::of(file), text.data(), static_cast<uint32_t>(text.size()));
}

void end_line(TestFile& file) { put(FileInside::of(file), "\r\n", 2); }

void close(TestFile& file) {
  State& state = FileInside::of(file);
  hand_on_blocks(state, state.held / kBlockSize);
  if (state.mode == Mode::kFailed) return;
  uint16_t error = 0;
  if (state.mode == Mode::kWriting && pending_error == 0 && state.held > 0) {
    error = write_block(state, state.stage, state.held);
  }
  // A failed close replaces the code of a failed last block.
  uint16_t close_error = platform::close(state.handle);
  if (close_error != 0) error = close_error;
  if (error != 0) pending_error = error;
  remove_open(state);
  state.handle = platform::kNoHandle;
  state.mode = Mode::kClosed;
  state.held = 0;
  state.sited = 0;
}

void finish_writing(TestFile& file) {
  State& state = FileInside::of(file);
  hand_on_blocks(state, state.held / kBlockSize);
  if (pending_error == 0 && state.held > 0) {
    pending_error = write_block(state, state.stage, state.held);
    state.held = 0;
  }
}

void reopen_for_reading(TestFile& file) {
  State& state = FileInside::of(file);
  uint16_t error = platform::rewind(state.handle);
  if (error != 0) {
    pending_error = error;
    return;
  }
  remove_open(state);
  state.mode = Mode::kReading;
  state.held = 0;
  state.sited = 0;
  state.written = state.passed;
  state.passed = {};
}

void copy_back(TestFile& from, TestFile& to, uint32_t drop, uint16_t text, uint16_t line_end) {
  if (pending_error != 0) return;
  State& scratch = FileInside::of(from);
  State& out = FileInside::of(to);
  // The lines are carried whole: a block of the test file goes to the disk only once the
  // line of its last byte is read to its end, as it would line by line.
  uint32_t lines_end = out.held;
  while (scratch.passed.bytes < scratch.written.bytes) {
    if (out.held + kBlockSize > kStageSize) {
      hand_on_blocks(out, lines_end / kBlockSize);
      if (pending_error != 0) return;
      lines_end %= kBlockSize;
    }
    char* into = out.stage + out.held;
    uint32_t received = 0;
    // A stage still full holds one line that long, and no line that was written is.
    uint16_t error = out.held + kBlockSize > kStageSize
                         ? platform::kDataError
                         : platform::read(scratch.handle, into, kBlockSize, &received);
    if (error == 0 && received == 0) error = platform::kDiskReadError;  // cut short
    if (error == 0) {
      add_to_digest(scratch.passed, into, received);
      // More bytes than were written, or as many but others.
      if (scratch.passed.bytes > scratch.written.bytes ||
          (scratch.passed.bytes == scratch.written.bytes && scratch.passed != scratch.written)) {
        error = platform::kDataError;
      }
    }
    if (error != 0) {
      // The line being read is lost, and so is the site of any block it would have filled.
      pending_error = error;
      out.held = lines_end;
      if (out.sited > lines_end / kBlockSize) out.sited = lines_end / kBlockSize;
      return;
    }
    out.held += received;
    for (; out.sited < out.held / kBlockSize; ++out.sited) {
      char last = out.stage[(out.sited + 1) * kBlockSize - 1];
      out.sites[out.sited] = last == '\r' || last == '\n' ? line_end : text;
    }
    for (uint32_t at = out.held; at > out.held - received; --at) {
      if (out.stage[at - 1] == '\n') {
        lines_end = at;
        break;
      }
    }
  }
  out.held -= drop;
  if (out.sited > out.held / kBlockSize) out.sited = out.held / kBlockSize;
}

void remove_file(TestFile& file, const char* name) {
  uint16_t error = platform::remove(name, FileInside::of(file).id);
  if (error != 0) pending_error = error;
}

namespace detail {

void check_slow(uint16_t site) {
  if (block_filled) {
    block_filled = false;
    for (State* file : open_files) {
      if (file == nullptr) continue;
      give_sites(*file, site);
      if (file->sited >= kStagedBlocks) hand_on_blocks(*file, file->sited);
    }
  }
  if (pending_error != 0) fail_stop(pending_error, pending_site != 0 ? pending_site : site);
}

}  // namespace detail

void fail_stop(uint16_t code, uint16_t site) {
  // What the files staged before the failure goes first; a block that fails then is the
  // earlier failure, and the one reported.
  for (State* file : open_files) {
    if (file == nullptr) continue;
    uint16_t earlier = pending_error;
    pending_error = 0;
    hand_on_blocks(*file, file->sited);
    if (pending_error != 0) {
      code = pending_error;
      site = pending_site;
    }
    pending_error = earlier;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + code / 100 % 10);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  for (int digit = 0; digit < 4; ++digit) line[26 + digit] = kHex[(site >> (12 - 4 * digit)) & 15];
  hand_on_standard_output();
  // The line cannot be reported when standard output fails; the exit code still tells.
  uint32_t accepted = 0;
  platform::write(standard_output.handle, line, sizeof line - 1, &accepted);
  platform::exit_process(code);
}

void start_standard_output() {
  standard_output.handle = platform::standard_output();
  standard_output.is_device = platform::standard_output_is_device();
}

void write_message(std::string_view text) {
  put_output(text);
  put_output("\r\n");
  if (standard_output.is_device && pending_error == 0 && standard_output.held > 0) {
    pending_error = hand_on_output();
  }
}

void hand_on_standard_output() {
  if (standard_output.held > 0) hand_on_output();
}

}  // namespace frame
