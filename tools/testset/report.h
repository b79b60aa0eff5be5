// What testset prints: one line per file of the set and a summary line, or with --json one
// JSON object per line for each, for CI.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/testset/proof.h"

namespace report {

// One JSON object, built key by key in the order given.
class Object {
 public:
  Object& add(const char* key, std::string_view text);
  Object& add(const char* key, const char* text) { return add(key, std::string_view(text)); }
  Object& add(const char* key, uint64_t number);
  Object& add(const char* key, bool truth);
  Object& add(const char* key, const std::vector<std::string>& texts);
  Object& add_raw(const char* key, const std::string& json);  // an object or list already built
  std::string text() const { return text_ + "}"; }

 private:
  void key(const char* name);
  std::string text_ = "{";
};

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// A byte of a file as a report names it: 'x', a blank, a CR, an LF, byte 0x07, the end.
std::string byte_name(int byte);

struct Counts {
  size_t present = 0;   // files that are there (or were written)
  size_t matching = 0;  // with the bytes of the manifest
  size_t differing = 0;
  size_t missing = 0;  // not there at all, or not written by their program
  size_t unreadable = 0;
  size_t refused = 0;  // present, but testcheck's checks refuse them
};
Counts count(const std::vector<proof::FileProof>& proofs);

// All files match and pass the checks.
bool all_good(const Counts& counts);

// The line (or object) of one file.
void file(std::FILE* out, const proof::FileProof& proof, bool json);

// The names of a folder that are not files of the set, once, in one line (or object).
void not_checked(std::FILE* out, const std::vector<std::string>& names, bool json);

// "27 files written, 27 match" and what else there is to count; verb is written or checked.
std::string summary_text(const char* verb, const Counts& counts);
// The summary as a JSON object, with more keys to come from the caller.
Object summary_object(const char* command, const Counts& counts);

}  // namespace report
