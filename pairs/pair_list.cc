// The counted pair list: the pairs are written to the scratch file as they are found, and
// carried over behind the count once it is known. No list is held in memory.
#include <bit>
#include <charconv>
#include <cstring>

#include "frame/random_source.h"
#include "frame/file_layer.h"
#include "pairs/check_sites.h"
#include "pairs/pairs.h"

namespace pairs {
namespace {

using frame::check_io;
using frame::scratch_file;
using frame::test_file;

void write_pair(uint32_t first, uint32_t second) {
  frame::write_int(scratch_file, static_cast<int32_t>(first));
  frame::write_char(scratch_file, ' ');
  frame::write_int(scratch_file, static_cast<int32_t>(second));
  frame::end_line(scratch_file);
}

// A number in decimal with what follows it, padded to 8 bytes, and its length: a pair line is
// then two 8-byte moves, the second from a table of every second number made once per list.
// Side by side, 101 runs, zumbuild 11 ran at 1.029 of its floor so and at 1.053 with both
// numbers formatted by std::to_chars for each pair, zumbuild 10 at 1.043 and 1.066.
struct Text8 {
  char bytes[8] = {};
  uint32_t length = 0;
};

// number is a vertex number, at most five digits.
Text8 text_of(uint32_t number, const char* after) {
  Text8 text;
  text.length = static_cast<uint32_t>(std::to_chars(text.bytes, text.bytes + 5, number).ptr - text.bytes);
  for (; *after != '\0'; ++after) text.bytes[text.length++] = *after;
  return text;
}

// "second" with its CR LF, for every second number of an enumeration, made once.
Text8 second_texts[65536];

// The whole list, asking a Listed made from asked whether each pair (first, second) of the
// enumeration is listed. Made here, a local source stays in a register for all the pairs.
template <typename Listed, typename Asked>
void list_pairs(uint16_t vertex_count, bool isolated_pair, Asked asked) {
  Listed listed(asked);
  // The scratch file is locked from here until it is closed, so a second run in the same
  // folder stops instead of writing into it.
  frame::create_scratch(scratch_file, kScratchName);
  check_io(kSites.create_scratch);
  uint16_t n = vertex_count;
  int32_t pair_count = 0;
  if (isolated_pair) {
    uint16_t next_to_top = static_cast<uint16_t>(n - 1);
    write_pair(next_to_top, n);
    check_io(kSites.isolated_pair);
    write_pair(n, next_to_top);
    check_io(kSites.isolated_pair_back);
    n = static_cast<uint16_t>(n - 2);
    pair_count = 2;
  }
  // 32-bit counters, so that the loops end also for n = 65535.
  for (uint32_t second = 1; second <= n; ++second) second_texts[second] = text_of(second, "\r\n");
  // The answers of a row are gathered as bits first, without a jump on a random answer, and
  // then only the listed pairs are written: zumbuild 7 ran at 1.91 of its floor so, at 3.43
  // with a jump on each answer. Their lines are made in memory and written a batch at a time,
  // as every line would be checked at the same site and nothing can fail between them:
  // zumbuild 11 ran at 1.046 of its floor so, at 1.077 with a statement per line (side by
  // side, 41 and 11 runs).
  uint64_t answers[65536 / 64];
  char batch[4096];
  uint32_t length = 0;
  for (uint32_t first = 1; first <= n; ++first) {
    uint64_t word = 0;
    for (uint32_t second = 1; second <= n; ++second) {
      if (second != first) {
        bool is_listed = listed(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
        word |= static_cast<uint64_t>(is_listed) << (second % 64);
      }
      if (second % 64 == 63 || second == n) {
        answers[second / 64] = word;
        word = 0;
      }
    }
    const Text8 first_text = text_of(first, " ");
    for (uint32_t at = 0; at <= n / 64; ++at) {
      for (uint64_t bits = answers[at]; bits != 0; bits &= bits - 1) {
        const Text8& second_text =
            second_texts[at * 64 + static_cast<uint32_t>(std::countr_zero(bits))];
        std::memcpy(batch + length, first_text.bytes, 8);
        std::memcpy(batch + length + first_text.length, second_text.bytes, 8);
        length += first_text.length + second_text.length;
        ++pair_count;
        if (length > sizeof batch - 16) {
          frame::write_text(scratch_file, {batch, length});
          check_io(kSites.pair);
          length = 0;
        }
      }
    }
  }
  frame::write_text(scratch_file, {batch, length});
  check_io(kSites.pair);

  frame::finish_writing(scratch_file);
  check_io(kSites.finish_scratch);
  frame::rewind_for_reading(scratch_file);
  check_io(kSites.rewind_scratch);
  frame::write_int(test_file, pair_count);
  frame::end_line(test_file);
  check_io(kSites.count_line);
  // The lines as they stand, less the line end of the last one. Every whole block of the test
  // file is written by the time the copy returns; then the scratch file is closed, then
  // deleted, so that a failure at any of these steps leaves it whole.
  frame::copy_scratch_into(scratch_file, test_file, pair_count > 0 ? 2 : 0, kSites.line_text,
                           kSites.line_end);
  check_io(kSites.copy_scratch);
  frame::close(scratch_file);
  check_io(kSites.close_scratch);
  frame::delete_scratch(scratch_file, kScratchName);
  check_io(kSites.delete_scratch);
}

struct AskRelation {
  explicit AskRelation(PairRelation asked) : relation(asked) {}
  bool operator()(uint16_t first, uint16_t second) const { return relation(first, second); }
  PairRelation relation;
};

// The relation of the chance tests: one draw below 100 per pair.
struct DrawChance {
  explicit DrawChance(uint16_t asked) : percent(asked) {}
  bool operator()(uint16_t, uint16_t) { return source.below(100) < percent; }
  uint16_t percent;
  frame::LocalSource source;
};

}  // namespace

void write_pair_list(uint16_t vertex_count, bool isolated_pair, PairRelation relation) {
  list_pairs<AskRelation>(vertex_count, isolated_pair, relation);
}

void write_chance_pair_list(uint16_t vertex_count, bool isolated_pair, uint16_t percent) {
  list_pairs<DrawChance>(vertex_count, isolated_pair, percent);
}

bool divides(uint16_t first, uint16_t second) { return second % first == 0; }

bool collatz_step(uint16_t first, uint16_t second) {
  return first == static_cast<uint16_t>(2 * second) ||
         (first % 2 == 1 && second == static_cast<uint16_t>(3 * first + 1));
}

bool bit_subset(uint16_t first, uint16_t second) { return (first | second) == second; }

}  // namespace pairs
