// What testset prints: one line per file of the set and a summary line, or with --json one
// JSON object per line for each, for CI.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/testset/json.h"
#include "tools/testset/proof.h"

namespace report {

// text as a line of the report shows it: every control byte escaped (\n, \r, \t, \x1b), and so
// is a byte that is no part of UTF-8 and a control character of U+0080 to U+009F, so that a
// path or a solution's standard error is one line and sends nothing to the terminal.
std::string shown(std::string_view text);

// Writes text, shown, and a line end.
void line(std::FILE* out, std::string_view text);

// Writes out what standard output still holds of the report. False when it did not take all of
// it, said once on standard error: "testset: cannot write the report" and then what, which says
// what became of the files.
bool flushed(const std::string& what);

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
void file(std::FILE* out, const proof::FileProof& proof, bool as_json);

// The names of a folder that are not files of the set, once, in one line (or object).
void not_checked(std::FILE* out, const std::vector<std::string>& names, bool as_json);

// "27 files written, 27 match" and what else there is to count; verb is written or checked.
std::string summary_text(const char* verb, const Counts& counts);
// Says on standard error why a command stopped ("testset: WHY", then the lines of more), and with
// as_json ends the report with a summary object that says so; gives code, the exit code.
int stopped(const char* command, bool as_json, int code, const std::string& why,
            const std::vector<std::string>& more = {});

// The summary as a JSON object, with more keys to come from the caller.
json::Object summary_object(const char* command, const Counts& counts);

}  // namespace report
