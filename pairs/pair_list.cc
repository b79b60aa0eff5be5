// The counted pair list: the pairs are written to the scratch file as they are found, and
// carried over behind the count once it is known. No list is held in memory.
#include "frame/random_source.h"
#include "frame/test_file.h"
#include "pairs/check_sites.h"
#include "pairs/pairs.h"

namespace pairs {
namespace {

using frame::check_io;
using frame::test_file;
using frame::TestFile;

constexpr char kScratchName[] = "tmp.tmp";

void write_pair(TestFile& scratch, uint32_t first, uint32_t second) {
  write_int(scratch, static_cast<int32_t>(first));
  write_char(scratch, ' ');
  write_int(scratch, static_cast<int32_t>(second));
  end_line(scratch);
}

// The whole list, asking listed(first, second) about each pair of the enumeration; gives back
// listed as the enumeration left it.
template <typename Listed>
Listed list_pairs(uint16_t vertex_count, bool isolated_pair, Listed listed) {
  // The scratch file is locked from here until it is deleted, so a second run in the same
  // folder stops instead of writing into it.
  TestFile scratch;
  create_scratch(scratch, kScratchName);
  check_io(site::kCreateScratch);
  uint16_t n = vertex_count;
  int32_t pair_count = 0;
  if (isolated_pair) {
    uint16_t next_to_top = static_cast<uint16_t>(n - 1);
    write_pair(scratch, next_to_top, n);
    check_io(site::kIsolatedPair);
    write_pair(scratch, n, next_to_top);
    check_io(site::kIsolatedPairBack);
    n = static_cast<uint16_t>(n - 2);
    pair_count = 2;
  }
  // 32-bit counters, so that the loops end also for n = 65535.
  for (uint32_t first = 1; first <= n; ++first) {
    for (uint32_t second = 1; second <= n; ++second) {
      if (second == first) continue;
      if (listed(static_cast<uint16_t>(first), static_cast<uint16_t>(second))) {
        write_pair(scratch, first, second);
        check_io(site::kPair);
        ++pair_count;
      }
    }
  }

  finish_writing(scratch);
  check_io(site::kFinishScratch);
  reopen_for_reading(scratch);
  check_io(site::kReopenScratch);
  write_int(test_file, pair_count);
  end_line(test_file);
  check_io(site::kCountLine);
  // The lines as they stand, less the line end of the last one.
  copy_back(scratch, test_file, pair_count > 0 ? 2 : 0, site::kReadLine, site::kLineText,
            site::kLineEnd);
  check_io(site::kReadLine);
  // The name goes while the lock is still held, so no other run can take the file over
  // between our last read and its deletion.
  remove_file(scratch, kScratchName);
  check_io(site::kRemoveScratch);
  close(scratch);
  check_io(site::kCloseScratch);
  return listed;
}

// The relation of the chance tests: one draw below 100 per pair, from a copy of the
// program-wide source that the enumeration keeps as its own, so that it stays in a register.
struct ChanceDraw {
  uint16_t percent;
  frame::RandomSource source;
  bool operator()(uint16_t, uint16_t) { return frame::below(source, 100) < percent; }
};

}  // namespace

void write_pair_list(uint16_t vertex_count, bool isolated_pair, PairRelation relation) {
  list_pairs(vertex_count, isolated_pair, relation);
}

void write_chance_pair_list(uint16_t vertex_count, bool isolated_pair, uint16_t percent) {
  ChanceDraw chance = {percent, frame::random_source};
  frame::random_source = list_pairs(vertex_count, isolated_pair, chance).source;
}

bool divides(uint16_t first, uint16_t second) { return second % first == 0; }

bool collatz_step(uint16_t first, uint16_t second) {
  return first == static_cast<uint16_t>(2 * second) ||
         (first % 2 == 1 && second == static_cast<uint16_t>(3 * first + 1));
}

bool bit_subset(uint16_t first, uint16_t second) { return (first | second) == second; }

}  // namespace pairs
