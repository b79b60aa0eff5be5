// Test files and standard output written through 128-byte buffers, the scratch file read back
// line by line, and the failure stop that every file operation leads to when it fails.
#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/frame.h"
#include "frame/internal.h"

namespace frame {

TestFile test_file;
uint16_t pending_error = 0;
int16_t test_number = 0;

namespace {

TestFile standard_output;
bool standard_output_is_device = true;

// One write call with the first size bytes of the buffer; the buffer is empty afterwards,
// whatever the outcome. A call that the system takes only in part is a full disk.
uint16_t hand_on(TestFile& file, uint32_t size) {
  uint32_t accepted = 0;
  uint16_t error = platform::write(file.handle, file.buffer, size, &accepted);
  if (error == 0 && accepted < size) error = platform::kDiskWriteError;
  if (file.read_back) file.passed.add(file.buffer, size);
  file.held = 0;
  return error;
}

// Four lanes, so that the multiplications of a block do not wait for each other; the rotation
// keeps a change in one word from being undone by a change in another.
uint64_t mix(uint64_t lane, uint64_t word) {
  return std::rotl((lane ^ word) * 0x9E3779B97F4A7C15u, 29);
}

}  // namespace

void BlockDigest::add(const char* block, uint32_t size) {
  // The last block of a file is short; the bytes count tells it from one padded with zeros.
  char padded[kBlockSize] = {};
  if (size < kBlockSize) {
    std::memcpy(padded, block, size);
    block = padded;
  }
  for (uint32_t word = 0; word < kBlockSize / 8; ++word) {
    uint64_t value;
    std::memcpy(&value, block + 8 * word, 8);
    lanes[word % 4] = mix(lanes[word % 4], value);
  }
  bytes += size;
}

namespace detail {

// Puts bytes that fill the block into the buffer and hands on every block as soon as it is
// full. After a failed block the rest of the bytes could never reach the file, so they are
// not copied at all.
void put_across(TestFile& file, const char* bytes, uint32_t size) {
  while (size > 0) {
    uint32_t room = kBlockSize - file.held;
    uint32_t part = size < room ? size : room;
    std::memcpy(file.buffer + file.held, bytes, part);
    file.held += part;
    bytes += part;
    size -= part;
    if (file.held == kBlockSize) {
      pending_error = hand_on(file, kBlockSize);
      if (pending_error != 0) return;
    }
  }
}

}  // namespace detail

namespace {

using detail::put;
using detail::put_across;

// Fills the buffer of a file open for reading with one read call. The end of the file is an
// error here, since the caller still expects data: a read error when bytes are missing, a
// data error when they were all there but others than were written. More bytes than were
// written is a data error at once.
bool refill(TestFile& file) {
  uint32_t received = 0;
  uint16_t error = platform::read(file.handle, file.buffer, kBlockSize, &received);
  if (error == 0 && received == 0) {
    bool all_there_but_changed =
        file.passed.bytes == file.written.bytes && file.passed != file.written;
    error = all_there_but_changed ? platform::kDataError : platform::kDiskReadError;
  }
  if (error == 0) {
    file.passed.add(file.buffer, received);
    if (file.passed.bytes > file.written.bytes) error = platform::kDataError;
  }
  file.held = received;
  file.next = 0;
  if (error != 0) pending_error = error;
  return error == 0;
}

// The magnitude is taken in unsigned arithmetic, so -2147483648 needs no special case.
uint32_t magnitude_of(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Writes the decimal digits of magnitude backwards, the last one just before end.
void put_digits(uint32_t magnitude, char* end) {
  while (magnitude >= 100) {
    uint16_t pair = detail::kDigitPairs[magnitude % 100];
    magnitude /= 100;
    end -= 2;
    end[0] = static_cast<char>(pair & 0xFF);
    end[1] = static_cast<char>(pair >> 8);
  }
  if (magnitude >= 10) {
    end[-2] = static_cast<char>(detail::kDigitPairs[magnitude] & 0xFF);
    end[-1] = static_cast<char>(detail::kDigitPairs[magnitude] >> 8);
  } else {
    end[-1] = static_cast<char>('0' + magnitude);
  }
}

// read_line for a line that goes on past the buffer, or whose LF does, or that is longer than
// the 255 characters kept: the bytes up to the CR, as many at a time as the buffer holds.
[[gnu::noinline]] uint8_t read_line_across(TestFile& file, char (&line)[255]) {
  uint8_t length = 0;
  const char* cr = nullptr;
  while (cr == nullptr) {
    if (file.next == file.held && !refill(file)) return length;
    const char* start = file.buffer + file.next;
    uint32_t available = file.held - file.next;
    cr = static_cast<const char*>(std::memchr(start, '\r', available));
    uint32_t part = cr != nullptr ? static_cast<uint32_t>(cr - start) : available;
    uint32_t kept = std::min<uint32_t>(part, sizeof line - length);
    std::memcpy(line + length, start, kept);
    length = static_cast<uint8_t>(length + kept);
    file.next += cr != nullptr ? part + 1 : part;
  }
  // The LF that belongs to the CR; a file that ends in between has lost part of its data.
  if (file.next == file.held && !refill(file)) return length;
  if (file.buffer[file.next] == '\n') ++file.next;
  return length;
}

void start_writing(TestFile& file, platform::Handle handle) {
  file.handle = handle;
  file.mode = TestFile::Mode::kWriting;
  file.held = 0;
  file.next = 0;
}

// A file that cannot be created stays closed, with the code pending.
void open_file(TestFile& file, const char* name, bool read_back) {
  platform::Handle handle = platform::kNoHandle;
  platform::FileId id;
  uint16_t error = platform::create(name, read_back, &handle, &id);
  if (error != 0) {
    pending_error = error;
    return;
  }
  start_writing(file, handle);
  file.id = id;
  file.read_back = read_back;
  file.passed = {};
  file.written = {};
}

}  // namespace

uint32_t format_int(int32_t value, char (&digits)[11]) {
  uint32_t magnitude = magnitude_of(value);
  uint32_t first = sizeof digits - detail::digit_count(magnitude);
  put_digits(magnitude, digits + sizeof digits);
  if (value < 0) digits[--first] = '-';
  return first;
}

void create(TestFile& file, const char* name) { open_file(file, name, false); }

void create_scratch(TestFile& file, const char* name) { open_file(file, name, true); }

namespace detail {

void put_int(TestFile& file, int32_t value) {
  if (pending_error != 0) return;
  uint32_t magnitude = magnitude_of(value);
  uint32_t length = detail::digit_count(magnitude) + (value < 0 ? 1 : 0);
  // A number that leaves the block short of full is formatted right into it.
  if (length < kBlockSize - file.held) {
    if (value < 0) file.buffer[file.held] = '-';
    put_digits(magnitude, file.buffer + file.held + length);
    file.held += length;
    return;
  }
  char digits[11];
  uint32_t first = format_int(value, digits);
  put_across(file, digits + first, sizeof digits - first);
}

}  // namespace detail

void close(TestFile& file) {
  uint16_t error = 0;
  if (file.mode == TestFile::Mode::kWriting && pending_error == 0 && file.held > 0) {
    error = hand_on(file, file.held);
  }
  // A failed close replaces the code of a failed last block.
  uint16_t close_error = platform::close(file.handle);
  if (close_error != 0) error = close_error;
  if (error != 0) pending_error = error;
  file.handle = platform::kNoHandle;
  file.mode = TestFile::Mode::kClosed;
  file.held = 0;
  file.next = 0;
}

void finish_writing(TestFile& file) {
  if (pending_error == 0 && file.held > 0) pending_error = hand_on(file, file.held);
}

void reopen_for_reading(TestFile& file) {
  uint16_t error = platform::rewind(file.handle);
  if (error != 0) {
    pending_error = error;
    return;
  }
  file.mode = TestFile::Mode::kReading;
  file.held = 0;
  file.next = 0;
  file.written = file.passed;
  file.passed = {};
}

uint8_t read_line(TestFile& file, char (&line)[255]) {
  if (pending_error != 0) return 0;
  // Most lines lie in the buffer whole, with their LF: one search and one copy.
  const char* start = file.buffer + file.next;
  uint32_t available = file.held - file.next;
  const char* cr = static_cast<const char*>(std::memchr(start, '\r', available));
  uint32_t length = cr != nullptr ? static_cast<uint32_t>(cr - start) : available;
  if (cr == nullptr || length + 1 == available || length > sizeof line) {
    return read_line_across(file, line);
  }
  std::memcpy(line, start, length);
  file.next += length + 1;
  if (file.buffer[file.next] == '\n') ++file.next;
  return static_cast<uint8_t>(length);
}

uint32_t carry_lines(TestFile& from, TestFile& to, uint32_t most) {
  if (pending_error != 0) return 0;
  const char* start = from.buffer + from.next;
  uint32_t span = std::min(from.held - from.next, kBlockSize - 1 - to.held);
  uint32_t lines = 0;
  uint32_t taken = 0;
  while (lines < most) {
    const char* cr = static_cast<const char*>(std::memchr(start + taken, '\r', span - taken));
    // A CR without its LF is left to read_line, which keeps the byte after it.
    if (cr == nullptr || cr + 1 == start + span || cr[1] != '\n') break;
    taken = static_cast<uint32_t>(cr + 2 - start);
    ++lines;
  }
  std::memcpy(to.buffer + to.held, start, taken);
  to.held += taken;
  from.next += taken;
  return lines;
}

void prove_read_back(TestFile& file) {
  if (pending_error != 0) return;
  if (file.next != file.held || file.passed != file.written) pending_error = platform::kDataError;
}

void remove_file(TestFile& file, const char* name) {
  uint16_t error = platform::remove(name, file.id);
  if (error != 0) pending_error = error;
}

void fail_stop(uint16_t code, uint16_t site) {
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
  start_writing(standard_output, platform::standard_output());
  standard_output_is_device = platform::standard_output_is_device();
}

void write_message(std::string_view text) {
  write_text(standard_output, text);
  end_line(standard_output);
  if (standard_output_is_device && pending_error == 0 && standard_output.held > 0) {
    pending_error = hand_on(standard_output, standard_output.held);
  }
}

void hand_on_standard_output() {
  if (standard_output.held > 0) hand_on(standard_output, standard_output.held);
}

}  // namespace frame
