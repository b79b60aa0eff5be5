// Filling OUT without spoiling it: the files of a pack are made in a private folder inside OUT
// and moved into place only once all of them are there, and of what OUT holds only the files
// that an earlier pack wrote, with the bytes it wrote, are ever replaced or removed. A record
// in OUT, in the form of sha256sum, lists those files with their sums.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/testset/formats.h"

namespace package {

struct Staged {
  std::string path;  // relative to OUT
  int folder;        // the private folder that holds the finished file, held open
  std::string file;  // its name there
  std::string sha256;
  bool only_when_missing = false;  // problem.yaml, task.yaml: the setter's own is kept
  // The options given that this file writes down, as given ("--time-limit jat=2"); a setter's
  // own file kept in its place would drop them, so then nothing is moved. Empty: none.
  std::string options_written;
};

struct Outcome {
  std::vector<std::string> kept;     // setter's files in place of one that pack writes when missing
  std::vector<std::string> removed;  // files of an earlier pack that this one does not make
  std::vector<std::string> yours;    // files of an earlier pack that were changed since: left
  // Copies of the setter's material (a statement, a solution) that an earlier pack made and this
  // one does not: left, and from now on the setter's.
  std::vector<std::string> copies_left;
  bool interrupted = false;  // an interrupt key came before the first rename: nothing moved
  std::vector<std::string> conflicts;  // what is in the way of the pack, one line each
};

// Moves the staged files into out (held open; out_name names it in messages) and removes the
// files of an earlier pack that this one no longer makes. Refuses, before anything is changed,
// when a staged file would replace a file that is not pack's own, a setter's own file kept in
// place of a staged one would drop options given, or a name on its way is a link or no folder;
// a file longer than pack can have written at its name (the set's longest file for an input,
// longest_answer for an answer) is not pack's own, and is not read. Moving is a run of renames
// with the interrupt keys held back; should one fail, the ones before are undone, the old files
// returned to their names from the private folder (spare, held open), so that OUT is as it was;
// false with the reason in error.
bool commit(int out, const std::string& out_name, const formats::Row& row, int spare,
            const std::vector<Staged>& staged, uint64_t longest_answer, Outcome* outcome,
            std::string* error);

}  // namespace package
