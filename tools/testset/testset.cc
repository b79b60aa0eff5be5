// testset: writes the 27 files of the test set with the three generators and proves them
// against the manifest built into it, proves files already written, and packs the set for a
// judge. The manifest is tests/testdata.sha256, compiled in, so an installed testset needs no
// source tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/testset/command_line.h"
#include "tools/testset/digest.h"
#include "tools/testset/pack.h"
#include "tools/testset/programs.h"
#include "tools/testset/proof.h"
#include "tools/testset/report.h"
#include "tools/testset/system.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using command_line::Options;

int cannot_run(const std::string& what) {
  std::fprintf(stderr, "testset: %s\n", what.c_str());
  return command_line::kExitCannotRun;
}

int stopped() {
  std::fprintf(stderr, "testset: interrupted\n");
  return command_line::kExitInterrupted;
}

// The names in dir that are no files of the set, sorted; a folder gets a '/' after its name.
// The pictures of --view and a scratch file, which the report names otherwise, are left out.
std::vector<std::string> strangers(const std::string& dir, bool skip_view, bool skip_scratch) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(dir, error)) {
    std::string name = item.path().filename().string();
    if (manifest::find(name) != nullptr) continue;
    if ((skip_view && name == "view") || (skip_scratch && name == "tmp.tmp")) continue;
    std::error_code kind_error;
    if (item.is_directory(kind_error)) name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Draws the files with testview into DIR/view; the line to end the report with.
bool draw(const Options& options, std::string* last_line) {
  // Only our own pictures go, so that none of an earlier, different file stays on the page.
  fs::path view = fs::path(options.dir) / "view";
  std::error_code error;
  for (const manifest::Entry& entry : manifest::entries()) {
    fs::remove(view / (std::string(entry.name) + ".png"), error);
  }
  std::string note;
  switch (programs::draw(options.where, options.dir, "view", &note)) {
    case programs::Drawn::kDrawn:
      *last_line = "pictures of the test set: " +
                   fs::absolute(view / "index.html", error).lexically_normal().string();
      return true;
    case programs::Drawn::kNoTestview:
      *last_line = "pictures skipped: " + note;
      return true;
    case programs::Drawn::kFailed:
      break;
  }
  std::fprintf(stderr, "testset: %s\n", note.c_str());
  return false;
}

// Ends a report of the whole set: the lines, the strangers, the summary, and the exit code.
int finish_report(const Options& options, const std::vector<proof::FileProof>& proofs,
                  const char* verb, const std::vector<std::string>& problems) {
  for (const proof::FileProof& proof : proofs) report::file(stdout, proof, options.json);
  report::not_checked(stdout, strangers(options.dir, options.view, !problems.empty()),
                      options.json);
  report::Counts counts = report::count(proofs);
  bool good = report::all_good(counts) && problems.empty();
  if (options.json) {
    report::Object summary = report::summary_object(verb, counts);
    summary.add("problems", problems);
    std::printf("%s\n", summary.text().c_str());
  } else {
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    std::printf("%s\n", report::summary_text(verb, counts).c_str());
  }
  return good ? command_line::kExitGood : command_line::kExitDiffers;
}

int write(const Options& options) {
  std::error_code error;
  fs::create_directories(options.dir, error);
  if (!fs::is_directory(options.dir, error)) return cannot_run(options.dir + " is no folder");
  programs::Generators generators;
  std::string missing;
  if (!programs::find_generators(options.where, &generators, &missing)) {
    return cannot_run(missing);
  }
  bool interrupted = false;
  std::vector<proof::FileProof> proofs = programs::write_set(generators, options.dir, &interrupted);
  if (interrupted) return stopped();
  std::vector<std::string> problems;
  // A run that ended well has deleted its scratch file.
  if (fs::exists(fs::path(options.dir) / "tmp.tmp", error)) {
    problems.push_back("tmp.tmp is left in " + options.dir + ": zumbuild did not delete it");
  }
  int code = finish_report(options, proofs, "written", problems);
  if (code != command_line::kExitGood || !options.view) return code;
  std::string last_line;
  if (!draw(options, &last_line)) return command_line::kExitCannotRun;
  if (!options.json) std::printf("%s\n", last_line.c_str());
  return command_line::kExitGood;
}

// The generators, looked for once and only when a file differs.
struct Lazy {
  bool looked = false;
  bool found = false;
  programs::Generators generators;
  std::string missing;
};

// Where a differing file first differs from the good one, from that one test written again into a
// private folder: the manifest holds sums only.
void locate(const Options& options, Lazy* lazy, proof::FileProof* proof) {
  if (!lazy->looked) {
    lazy->found = programs::find_generators(options.where, &lazy->generators, &lazy->missing);
    lazy->looked = true;
  }
  if (!lazy->found) {
    proof->note = "where it differs is not known: " + lazy->missing;
    return;
  }
  std::string error;
  std::string scratch = sys::make_private_dir(sys::temp_root(), "testset", &error);
  if (scratch.empty()) {
    proof->note = "where it differs is not known: " + error;
    return;
  }
  std::string good;
  std::string bytes;
  const manifest::Entry& entry = *proof->entry;
  if (!programs::write_one(lazy->generators, entry, scratch, &error)) {
    proof->note = "where it differs is not known: " + error;
  } else if (proof::read_file((fs::path(scratch) / entry.name).string(), &good) != 0 ||
             digest::sha256(good) != entry.sha256) {
    proof->note = "where it differs is not known: a new " + std::string(entry.name) +
                  " does not match the manifest either";
  } else if (proof::read_file((fs::path(options.dir) / entry.name).string(), &bytes) == 0 &&
             digest::sha256(bytes) == proof->sha256) {
    proof->difference = proof::first_difference(bytes, good);
    proof->located = true;
  } else {
    proof->note = "where it differs is not known: it changed while it was proved";
  }
  std::error_code remove_error;
  fs::remove_all(scratch, remove_error);
}

int verify(const Options& options) {
  std::error_code error;
  if (!fs::is_directory(options.dir, error)) return cannot_run(options.dir + " is no folder");
  std::vector<proof::FileProof> proofs;
  Lazy lazy;
  for (const manifest::Entry& entry : manifest::entries()) {
    if (sys::interrupted()) return stopped();
    proofs.push_back(proof::prove(entry, (fs::path(options.dir) / entry.name).string()));
    if (proofs.back().state == proof::State::kDiffers) locate(options, &lazy, &proofs.back());
  }
  return finish_report(options, proofs, "checked", {});
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!command_line::parse(argc, argv, &options, &error)) {
    std::fprintf(stderr, "testset: %s\n%s", error.c_str(), command_line::kUsage);
    return command_line::kExitCannotRun;
  }
  sys::take_signals();
  int code = command_line::kExitGood;
  switch (options.command) {
    case command_line::Command::kHelp:
      std::fputs(command_line::kUsage, stdout);
      break;
    case command_line::Command::kVersion:
      std::printf("testset %s\n", front_end::kVersion);
      break;
    case command_line::Command::kWrite:
      code = write(options);
      break;
    case command_line::Command::kVerify:
      code = verify(options);
      break;
    case command_line::Command::kPack:
      code = pack::run(options);
      break;
  }
  // The lines are the result: output that did not arrive is a failure of the whole run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "testset: cannot write the report\n");
    return command_line::kExitCannotRun;
  }
  return code;
}
