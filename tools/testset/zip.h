// A zip of files that gives the same bytes from the same files on every run: libzip writes it,
// where testset is built with libzip; without it, available() says so and no zip is made.
#pragma once

#include <string>
#include <vector>

namespace zipfile {

struct Member {
  std::string name;  // the name inside the zip
  int folder;        // the file whose bytes it holds, a plain file in a folder held open
  std::string file;
};

// Whether this testset makes zips.
bool available();

// What to do to get a testset that makes zips.
extern const char kWhatItNeeds[];

// Writes the zip into the open, empty file out, with the members in the order given; false
// with the reason in error.
bool write(int out, const std::vector<Member>& members, std::string* error);

}  // namespace zipfile
