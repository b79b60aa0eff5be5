// The generator frame shared by jatbuild, zumbuild and vosbuild: the command line and exit
// protocol, test files written in 128-byte blocks, the failure stop and the seeded random
// source. A program is this frame plus one GeneratorProfile.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "frame/platform.h"

namespace frame {

// ---- Command line -------------------------------------------------------------------------

// The first argument of a command tail: the first maximal run of bytes above 32 (bytes 128 to
// 255 included). Empty when the tail holds no argument.
std::string_view first_argument(std::string_view tail);

// The value of a decimal or $-hexadecimal number with an optional sign; 0 for any text that is
// not such a number, or whose value does not fit in 32 bits.
int32_t parse_number(std::string_view text);

// ---- Program profile ----------------------------------------------------------------------

struct TestRange {
  int32_t first;
  int32_t last;
};

// One test of a program: its number and the generator call, with its fixed arguments.
struct DispatchEntry {
  int16_t test;
  void (*run)();
};

struct GeneratorProfile {
  std::string_view task_code;
  std::string_view usage_message;
  std::string_view range_message;
  std::span<const TestRange> accepted;
  std::span<const DispatchEntry> dispatch;
};

bool is_accepted(const GeneratorProfile& profile, int32_t value);

// True when every accepted number has exactly one dispatch entry and no other number has one;
// each program checks its own profile with it at compile time.
constexpr bool dispatch_covers_accepted(std::span<const TestRange> accepted,
                                        std::span<const DispatchEntry> dispatch) {
  int64_t accepted_count = 0;
  for (const TestRange& range : accepted) accepted_count += range.last - range.first + 1;
  if (accepted_count != static_cast<int64_t>(dispatch.size())) return false;
  for (size_t i = 0; i < dispatch.size(); ++i) {
    bool inside = false;
    for (const TestRange& range : accepted) {
      inside = inside || (range.first <= dispatch[i].test && dispatch[i].test <= range.last);
    }
    if (!inside) return false;
    for (size_t j = 0; j < i; ++j) {
      if (dispatch[j].test == dispatch[i].test) return false;
    }
  }
  return true;
}

// The whole run of a program: never returns, ends the process with its exit code.
[[noreturn]] void run_frame(const GeneratorProfile& profile, int argc, char** argv);

// ---- Files --------------------------------------------------------------------------------

inline constexpr uint32_t kBlockSize = 128;

// A running digest of the blocks that pass the system calls of a file, and their bytes: what
// is read back of a scratch file is proved to be what was written.
struct BlockDigest {
  uint64_t lanes[4] = {1, 2, 3, 4};
  uint64_t bytes = 0;
  void add(const char* block, uint32_t size);
  bool operator==(const BlockDigest&) const = default;
};

// A text file written, or read back, through a 128-byte buffer: one system call per full
// block, and one at the end for the rest.
struct TestFile {
  enum class Mode : uint8_t { kClosed, kWriting, kReading };
  platform::Handle handle = platform::kNoHandle;
  platform::FileId id;
  Mode mode = Mode::kClosed;
  bool read_back = false;  // a scratch file, whose blocks are digested both ways
  uint32_t held = 0;  // bytes in the buffer: waiting to be written, or read and not yet taken
  uint32_t next = 0;  // when reading, the next byte of the buffer to take
  BlockDigest passed;   // the blocks handed on so far, or received so far
  BlockDigest written;  // when reading, what was handed on while writing
  char buffer[kBlockSize] = {};
};

// The program-wide objects: the test file, the code of the first failed operation (0 while
// none failed) and the test number once it is accepted.
extern TestFile test_file;
extern uint16_t pending_error;
extern int16_t test_number;

// Creates or truncates the file and opens it for writing. Until it is closed no other run can
// open it the same way.
void create(TestFile& file, const char* name);
// The same for a scratch file, which is written, then read back without being closed, and
// which only its owner may read or write.
void create_scratch(TestFile& file, const char* name);
inline void write_int(TestFile& file, int32_t value);
// The decimal digits that write_int writes, at the end of digits; gives the index of the
// first byte.
uint32_t format_int(int32_t value, char (&digits)[11]);
inline void write_char(TestFile& file, char c);
inline void write_text(TestFile& file, std::string_view text);
inline void end_line(TestFile& file);
// A text of at most 16 bytes at the start of a 16-byte array: where the block has room for
// all 16 it goes in as one move of the whole array, not a copy of its length.
inline void write_short_text(TestFile& file, const char (&text)[16], uint32_t length);
// Hands on the rest of the buffer and closes the file.
void close(TestFile& file);

// Hands on the rest of the buffer and moves back to the start for reading, keeping the file
// open (and locked) in between.
void finish_writing(TestFile& file);
void reopen_for_reading(TestFile& file);
// Reads one line up to its CR LF into line, keeping at most 255 characters, and gives its
// length. A file that ends before the line end is a read error, since the data is not all
// there, unless it holds as many bytes as were written but others: then, as when it holds
// more bytes than were written, it is a data error.
uint8_t read_line(TestFile& file, char (&line)[255]);
// Proves that what was read back is all that was written, byte for byte; a data error when
// it is not.
void prove_read_back(TestFile& file);
// Carries up to most lines from the buffer of from, a file being read, to the buffer of to, a
// file being written, each line with its CR LF, as long as no system call is needed: the
// lines and their CR LF lie whole in the one buffer and leave the block of the other short of
// full. For each of them read_line, write_text and end_line would have done the same. Gives
// the number of lines carried.
uint32_t carry_lines(TestFile& from, TestFile& to, uint32_t most);
// Deletes the name of the file while it still leads to the file; a name that leads nowhere or
// elsewhere is file not found, and what it leads to is left alone.
void remove_file(TestFile& file, const char* name);

// Writes out held standard output, then the failure line
// "Runtime error CCC at 0000:SSSS." with CR LF, and exits with the code.
[[noreturn]] void fail_stop(uint16_t code, uint16_t site);

// Ends the run through fail_stop when an operation has failed; site names the place of the
// check in the failure line and is different for every check in the program. Inline, as it
// follows every write statement.
inline void check_io(uint16_t site) {
  if (pending_error != 0) fail_stop(pending_error, site);
}

// ---- The short path of the writes ---------------------------------------------------------

// Every byte of a test passes through here, mostly a few at a time: the bytes that leave the
// block short of full are one copy, inline; the ones that fill it take put_across.
namespace detail {
void put_across(TestFile& file, const char* bytes, uint32_t size);
inline void put(TestFile& file, const char* bytes, uint32_t size) {
  if (pending_error != 0) return;
  if (size < kBlockSize - file.held) {
    std::memcpy(file.buffer + file.held, bytes, size);
    file.held += size;
    return;
  }
  put_across(file, bytes, size);
}

// A number in the slow way: any value, and one that fills the block.
void put_int(TestFile& file, int32_t value);

// "00" to "99", the first digit in the low byte: two digits a step halve the divisions.
inline constexpr std::array<uint16_t, 100> kDigitPairs = [] {
  std::array<uint16_t, 100> pairs = {};
  for (uint16_t value = 0; value < 100; ++value) {
    pairs[value] = static_cast<uint16_t>(('0' + value / 10) | ('0' + value % 10) << 8);
  }
  return pairs;
}();

// The number of decimal digits of a magnitude, 1 for zero: log10(2) is about 1233 / 4096, so
// the bit length gives it or one less, and the power of ten tells which.
inline constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
inline uint32_t digit_count(uint32_t magnitude) {
  uint32_t value = magnitude | 1;
  uint32_t guess = (static_cast<uint32_t>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value < kPowersOfTen[guess] ? 0 : 1);
}
}  // namespace detail

// Every number of the tests is below a million and nearly every one lands well short of the
// end of the block: its six digits, leading zeros included, are made in one word, shifted
// past the zeros and stored at once; what lies past the last digit is the unused part of the
// block.
inline void write_int(TestFile& file, int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (pending_error != 0 || magnitude >= 1000000 || file.held + 8 > kBlockSize) {
    detail::put_int(file, value);
    return;
  }
  uint64_t text = detail::kDigitPairs[magnitude / 10000] |
                  uint64_t{detail::kDigitPairs[magnitude / 100 % 100]} << 16 |
                  uint64_t{detail::kDigitPairs[magnitude % 100]} << 32;
  uint32_t length = detail::digit_count(magnitude);
  text >>= 8 * (6 - length);
  char* at = file.buffer + file.held;
  for (int byte = 0; byte < 8; ++byte) at[byte] = static_cast<char>(text >> (8 * byte));
  file.held += length;
}

inline void write_char(TestFile& file, char c) { detail::put(file, &c, 1); }

inline void write_text(TestFile& file, std::string_view text) {
  detail::put(file, text.data(), static_cast<uint32_t>(text.size()));
}

inline void end_line(TestFile& file) { detail::put(file, "\r\n", 2); }

inline void write_short_text(TestFile& file, const char (&text)[16], uint32_t length) {
  if (pending_error != 0 || file.held + sizeof text >= kBlockSize) {
    detail::put(file, text, length);
    return;
  }
  std::memcpy(file.buffer + file.held, text, sizeof text);
  file.held += length;
}

// ---- Random source ------------------------------------------------------------------------

// The linear congruential generator from which every random choice is drawn: a step takes
// the seed s to s * kMultiplier + kIncrement, in unsigned 32-bit arithmetic, which wraps modulo
// 2^32, the generator's modulus.
struct RandomSource {
  static constexpr uint32_t kMultiplier = 134775813u;
  static constexpr uint32_t kIncrement = 1u;
  uint32_t seed = 0;
};

extern RandomSource random_source;

namespace detail {
// The value in 0..bound - 1 (0 when bound is 0) that a state gives, from its high bits: the
// 48-bit product is needed whole, and its top 16 bits are the result.
inline uint16_t scaled(uint32_t state, uint16_t bound) {
  return static_cast<uint16_t>((static_cast<uint64_t>(state) * bound) >> 32);
}
}  // namespace detail

// Advances the seed of source one step and gives the value of the new state below bound.
// Inline, as a test may draw a million times.
inline uint16_t below(RandomSource& source, uint16_t bound) {
  source.seed = source.seed * RandomSource::kMultiplier + RandomSource::kIncrement;
  return detail::scaled(source.seed, bound);
}

// A draw from the program-wide source.
inline uint16_t below(uint16_t bound) { return below(random_source, bound); }

// The program-wide source held in a local by a loop that draws thousands of times, and handed
// back when the loop is done. The draws are the same, but they wait less for each other: a
// draw from the program-wide object waits for the store of the one before, and even a state
// in a register waits for the multiplication of the last. So the states of the next two draws
// are kept in registers, and each new state is made straight from the one two draws back;
// the two halves of the sequence step on side by side. Nothing else may draw while the source
// is held.
class HeldSource {
 public:
  HeldSource()
      : seed_(random_source.seed),
        next_(step(seed_, kOneStep)),
        after_next_(step(next_, kOneStep)) {}
  ~HeldSource() { random_source.seed = seed_; }
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;

  uint16_t below(uint16_t bound) {
    seed_ = next_;
    next_ = after_next_;
    after_next_ = step(seed_, kTwoSteps);
    return detail::scaled(seed_, bound);
  }

 private:
  // The state k steps on from s is s * multiplier + increment, modulo 2^32.
  struct Steps {
    uint32_t multiplier;
    uint32_t increment;
  };
  static constexpr Steps kOneStep = {RandomSource::kMultiplier, RandomSource::kIncrement};
  static constexpr Steps kTwoSteps = {
      kOneStep.multiplier * kOneStep.multiplier,
      kOneStep.increment * kOneStep.multiplier + kOneStep.increment};
  static constexpr uint32_t step(uint32_t state, Steps steps) {
    return state * steps.multiplier + steps.increment;
  }

  uint32_t seed_;        // the state of the last draw
  uint32_t next_;        // the state of the next draw
  uint32_t after_next_;  // and of the one after it
};

}  // namespace frame
