// testset: writes the files of the test set with the three generators and proves them against
// the manifest built into it, proves files already written, and packs the set for a judge. The
// manifest is tests/testdata.sha256, compiled in, so an installed testset needs no source tree.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pairs/pairs.h"
#include "tools/files.h"
#include "tools/testset/command_line.h"
#include "tools/testset/judge.h"
#include "tools/testset/pack.h"
#include "tools/testset/programs.h"
#include "tools/testset/proof.h"
#include "tools/testset/report.h"
#include "tools/testset/system.h"
#include "version.h"

namespace {

using command_line::Options;

// The names in dir that are no files of the set, sorted; a folder gets a '/' after its name.
// The pictures of --view and a scratch file, which the report names otherwise, are left out.
std::vector<std::string> strangers(int dir, bool skip_view, bool skip_scratch) {
  std::vector<std::string> names;
  std::vector<std::string> found;
  std::string why;
  files::names_in(dir, &found, &why);
  for (std::string& name : found) {
    if (manifest::find(name) != nullptr) continue;
    if ((skip_view && name == "view") || (skip_scratch && name == pairs::kScratchName)) continue;
    if (files::kind_of(dir, name.c_str()) == files::Kind::kFolder) name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Draws the files with testview into DIR/view; the line to end the report with, or false with
// the reason in it.
bool draw(const Options& options, int dir, std::string* line) {
  // The folder is made and opened here, a link at its name refused, and testview writes
  // through this descriptor alone. Only our own pictures go, so that none of an earlier,
  // different file stays on the page.
  std::string why;
  bool made = false;
  files::Held view = files::open_folder_at(dir, "view", true, &why, &made);
  if (!view.ok()) {
    *line = "cannot draw the pictures: " + options.dir + "/" + why;
    return false;
  }
  for (const manifest::Entry& entry : manifest::entries()) {
    files::remove(view.fd(), (std::string(entry.name) + ".png").c_str(), false, &why);
  }
  std::string note;
  switch (programs::draw(options.where, dir, view.fd(), &note)) {
    case programs::Drawn::kDrawn: {
      std::error_code error;
      std::filesystem::path page = std::filesystem::path(options.dir) / "view" / "index.html";
      *line = "pictures of the test set: " +
              std::filesystem::absolute(page, error).lexically_normal().string();
      return true;
    }
    case programs::Drawn::kNoTestview:
      // No empty folder is left for pictures that never come.
      if (made) files::remove(dir, "view", true, &why);
      *line = "pictures skipped: " + note;
      return true;
    case programs::Drawn::kFailed:
      break;
  }
  *line = "cannot draw the pictures: " + note;
  return false;
}

// Ends a report of the whole set: the lines, the strangers, the summary, and the exit code.
int finish_report(const Options& options, int dir, const std::vector<proof::FileProof>& proofs,
                  const char* verb, const std::vector<std::string>& problems) {
  for (const proof::FileProof& proof : proofs) report::file(stdout, proof, options.json);
  report::not_checked(stdout, strangers(dir, options.view, !problems.empty()), options.json);
  report::Counts counts = report::count(proofs);
  bool good = report::all_good(counts) && problems.empty();
  // The pictures of a set that is good, before the summary, which ends the report.
  std::string picture_line;
  bool drawn = true;
  if (good && options.view) drawn = draw(options, dir, &picture_line);
  if (options.json) {
    json::Object summary = report::summary_object(verb, counts);
    summary.add("problems", problems);
    if (!picture_line.empty()) summary.add(drawn ? "pictures" : "error", picture_line);
    std::printf("%s\n", summary.text().c_str());
  } else {
    for (const std::string& problem : problems) report::line(stdout, problem);
    report::line(stdout, report::summary_text(verb, counts));
    if (drawn && !picture_line.empty()) report::line(stdout, picture_line);
  }
  if (!drawn) {
    report::line(stderr, "testset: " + picture_line);
    return command_line::kExitCannotRun;
  }
  return good ? command_line::kExitGood : command_line::kExitDiffers;
}

int write(const Options& options) {
  const char* kCommand = "written";
  std::string why;
  files::Held dir = files::open_folder(options.dir, true, &why);
  if (!dir.ok()) {
    return report::stopped(kCommand, options.json, command_line::kExitCannotRun, why);
  }
  // One line for a folder that takes no file, before 27 runs fail in it one by one.
  if (!files::can_write(dir.fd(), &why)) {
    return report::stopped(kCommand, options.json, command_line::kExitCannotRun,
                           "cannot write in " + options.dir + ": " + why);
  }
  programs::Generators generators;
  if (!programs::find_generators(options.where, &generators, &why)) {
    return report::stopped(kCommand, options.json, command_line::kExitCannotRun, why);
  }
  bool interrupted = false;
  std::string refused;
  programs::Left left;
  std::vector<proof::FileProof> proofs =
      programs::write_set(generators, dir.fd(), &interrupted, &refused, &left);
  if (interrupted) {
    for (const std::string& folder : left.folders) {
      report::line(stderr, "testset: " + options.dir + "/" + folder);
    }
    return report::stopped(kCommand, options.json, command_line::kExitInterrupted, "interrupted");
  }
  if (!refused.empty()) {
    return report::stopped(kCommand, options.json, command_line::kExitCannotRun, refused);
  }
  std::vector<std::string> problems;
  // A run that ended well has deleted its scratch file.
  if (left.scratch) {
    problems.push_back(std::string(pairs::kScratchName) + " is left in " + options.dir +
                       ": zumbuild did not delete it");
  }
  for (const std::string& folder : left.folders) problems.push_back(options.dir + "/" + folder);
  return finish_report(options, dir.fd(), proofs, kCommand, problems);
}

// The generators, looked for once and only when a file differs.
struct Lazy {
  bool looked = false;
  bool found = false;
  programs::Generators generators;
  std::string missing;
};

// Where a differing file first differs from the good one, from that one test written again into a
// private folder: the manifest holds sums only. Both are read in chunks, the differing file no
// further than the good one runs.
void locate(const Options& options, int dir, Lazy* lazy, proof::FileProof* proof) {
  const std::string unknown = "where it differs is not known: ";
  if (!lazy->looked) {
    lazy->found = programs::find_generators(options.where, &lazy->generators, &lazy->missing);
    lazy->looked = true;
  }
  if (!lazy->found) {
    proof->note = unknown + lazy->missing;
    return;
  }
  std::string why;
  std::string name;
  files::Held temp = files::open_folder(sys::temp_root(), false, &why);
  files::Held scratch =
      temp.ok() ? files::make_private_folder(temp.fd(), "testset.", &name, &why) : files::Held();
  if (!scratch.ok()) {
    proof->note = unknown + why;
    return;
  }
  const manifest::Entry& entry = *proof->entry;
  if (!programs::write_one(lazy->generators, entry, scratch.fd(), &why)) {
    proof->note = unknown + why;
  } else if (proof::prove(entry, scratch.fd()).state != proof::State::kMatches) {
    proof->note =
        unknown + "a new " + std::string(entry.name) + " does not match the manifest either";
  } else {
    files::Held good = files::open_plain(scratch.fd(), entry.name, &why);
    files::Held file = good.ok() ? files::open_plain(dir, entry.name, &why) : files::Held();
    if (!file.ok() || !proof::first_difference(file.fd(), good.fd(), &proof->difference, &why)) {
      proof->note = unknown + why;
    } else {
      proof->located = true;
    }
  }
  scratch = files::Held();
  files::remove_tree(temp.fd(), name.c_str(), &why);
}

int verify(const Options& options) {
  const char* kCommand = "checked";
  std::string why;
  files::Held dir = files::open_folder(options.dir, false, &why);
  if (!dir.ok()) {
    return report::stopped(kCommand, options.json, command_line::kExitCannotRun, why);
  }
  std::vector<proof::FileProof> proofs = proof::prove_all(dir.fd());
  // A file that cannot be opened for want of descriptors even on its own, with no other open,
  // says nothing of the set: the system refused testset, which stops with its reason.
  for (const proof::FileProof& proof : proofs) {
    if (proof::refused_for_descriptors(proof)) {
      return report::stopped(kCommand, options.json, command_line::kExitCannotRun,
                             "cannot open " + std::string(proof.entry->name) + ": " + proof.note);
    }
  }
  Lazy lazy;
  for (proof::FileProof& proof : proofs) {
    if (sys::interrupted()) break;
    if (proof.state == proof::State::kDiffers) locate(options, dir.fd(), &lazy, &proof);
  }
  if (sys::interrupted()) {
    return report::stopped(kCommand, options.json, command_line::kExitInterrupted, "interrupted");
  }
  return finish_report(options, dir.fd(), proofs, kCommand, {});
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!command_line::parse(argc, argv, &options, &error)) {
    bool json = false;
    for (int i = 1; i < argc; ++i) json = json || std::strcmp(argv[i], "--json") == 0;
    report::stopped("usage", json, command_line::kExitCannotRun, error);
    std::fprintf(stderr, "%s", command_line::kUsage);
    return command_line::kExitCannotRun;
  }
  sys::take_interrupts();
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
    case command_line::Command::kJudge:
      code = judge::command(options);
      break;
  }
  for (const std::string& line : sys::end_all()) report::line(stderr, "testset: " + line);
  // The lines are the result: output that did not arrive is a failure of the whole run. (Pack
  // has said so already when its files were in place by then, with its own exit code.)
  if (!report::flushed("") && code != command_line::kExitNotReported) {
    return command_line::kExitCannotRun;
  }
  return code;
}
