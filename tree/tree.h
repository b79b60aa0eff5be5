// The writers of vosbuild's tree-string tests: one line of the characters 0, 1 and 2, the
// child counts of a rooted tree's nodes in preorder, with no line end at all.
#pragma once

#include <cstdint>

namespace tree {

// A random tree of node_count nodes (at least 1) with at most twos_planned nodes of two
// children; node_count - 1 draws.
void write_tree_string(uint16_t node_count, uint16_t twos_planned);
// "20" 4999 times, then "0": a chain of two-child nodes, each with a leaf as first child.
void write_comb_tree();
// "1" 9999 times, then "0": a chain of 10000 nodes.
void write_chain_tree();

}  // namespace tree
