// The tree writers. Every working value of the random tree is unsigned 16-bit and its wrap
// around is part of the result: the files come out as they do because ones_left passes below
// 0 and the sum zeros_left + ones_left is then compared modulo 65536.
#include "frame/random_source.h"
#include "frame/file_layer.h"
#include "tree/check_sites.h"
#include "tree/tree.h"

namespace tree {
namespace {

using frame::check_io;
using frame::test_file;

}  // namespace

void write_tree_string(uint16_t node_count, uint16_t twos_planned) {
  const uint16_t m = static_cast<uint16_t>(node_count - 1);
  if (m / 2 < twos_planned) twos_planned = static_cast<uint16_t>(m / 2);
  uint16_t zeros_left = twos_planned;  // the closing "0" not counted
  uint16_t ones_left = static_cast<uint16_t>(m - twos_planned - zeros_left);
  uint16_t open_slots = 0;

  frame::LocalSource source;
  for (uint16_t positions_left = m; positions_left >= 1; --positions_left) {
    // Drawn at every position, also where the character is forced, so that the draws do not
    // depend on the choices.
    const uint16_t pick = static_cast<uint16_t>(source.below(positions_left) + 1);
    if ((open_slots != 0 && pick <= zeros_left) || open_slots == positions_left) {
      frame::write_char(test_file, '0');
      check_io(kSites.zero);
      open_slots = static_cast<uint16_t>(open_slots - 1);
      zeros_left = static_cast<uint16_t>(zeros_left - 1);
    } else if (static_cast<uint16_t>(zeros_left + ones_left) >= pick ||
               static_cast<uint16_t>(open_slots + 1) == positions_left) {
      frame::write_char(test_file, '1');
      check_io(kSites.one);
      ones_left = static_cast<uint16_t>(ones_left - 1);  // from 0 it wraps to 65535
    } else {
      frame::write_char(test_file, '2');
      check_io(kSites.two);
      open_slots = static_cast<uint16_t>(open_slots + 1);
    }
  }
  frame::write_char(test_file, '0');
  check_io(kSites.closing_zero);
}

void write_comb_tree() {
  for (uint16_t tooth = 1; tooth <= 4999; ++tooth) {
    frame::write_text(test_file, "20");
    check_io(kSites.comb_tooth);
  }
  frame::write_char(test_file, '0');
  check_io(kSites.comb_end);
}

void write_chain_tree() {
  for (uint16_t link = 1; link <= 9999; ++link) {
    frame::write_char(test_file, '1');
    check_io(kSites.chain_link);
  }
  frame::write_char(test_file, '0');
  check_io(kSites.chain_end);
}

}  // namespace tree
