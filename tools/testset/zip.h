// A zip of files that gives the same bytes from the same files on every run.
#pragma once

#include <string>
#include <vector>

namespace zipfile {

struct Member {
  std::string name;  // the name inside the zip
  std::string file;  // the file whose bytes it holds
};

// Writes the zip at path with the members in the order given; false with the reason in error.
bool write(const std::string& path, const std::vector<Member>& members, std::string* error);

}  // namespace zipfile
