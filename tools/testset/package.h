// Filling OUT without spoiling it: the files of a pack are made in a private folder inside OUT
// and moved into place only once all of them are there, and of what OUT holds only the files
// that an earlier pack wrote, with the bytes it wrote, are ever replaced or removed. A record
// in OUT, in the form of sha256sum, lists those files with their sums.
#pragma once

#include <string>
#include <vector>

#include "tools/testset/formats.h"

namespace package {

struct Staged {
  std::string path;  // relative to OUT
  std::string file;  // the finished file in the private folder
  std::string sha256;
  bool executable = false;
  bool only_when_missing = false;  // problem.yaml, task.yaml: the setter's own is kept
};

struct Outcome {
  std::vector<std::string> kept;     // setter's files in place of one that pack writes when missing
  std::vector<std::string> removed;  // files of an earlier pack that this one does not make
  std::vector<std::string> yours;    // files of an earlier pack that were changed since: left
};

// Moves the staged files into out and removes the files of an earlier pack that this one no
// longer makes. Refuses, before anything is changed, when a staged file would replace a file
// that is not pack's own; false with the reason in error.
bool commit(const std::string& out, formats::Format format, const std::vector<Staged>& staged,
            Outcome* outcome, std::string* error);

}  // namespace package
