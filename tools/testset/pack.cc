// The pack command: a short run of steps over the tasks and the row of the format. Everything is
// made in a private folder inside OUT first, the set written and proved afresh, the inputs in
// their form, the answers, the pictures, the validators, the descriptions and the zips; only
// when all of it has worked does package::commit move it into place. OUT is held open and
// locked for the whole pack, so no other pack works in it meanwhile.
#include "tools/testset/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/testset/answers.h"
#include "tools/testset/formats.h"
#include "tools/testset/judge.h"
#include "tools/testset/package.h"
#include "tools/testset/private_folders.h"
#include "tools/testset/programs.h"
#include "tools/testset/proof.h"
#include "tools/testset/report.h"
#include "tools/testset/sha256.h"
#include "tools/testset/system.h"
#include "tools/testset/validator.h"
#include "tools/testset/zip.h"

namespace pack {
namespace {

using command_line::Options;
using formats::Role;

constexpr int kGoOn = -1;

// A file of a package, made in the private folder.
struct Made {
  std::string path;  // within the package
  int folder;        // the private folder that holds it
  std::string file;  // its name there
  std::string sha256;
  bool only_when_missing = false;
  // The place of the file in its package: the description, the validator and the statement,
  // then each test in test order with its input, answer and picture.
  size_t order = 0;
  std::string options_written;  // the options given that it writes down
};

size_t order_of(const manifest::Entry& entry, Role role) {
  return 2 + manifest::rank_in_task(entry) * 3 + static_cast<size_t>(role);
}

// Everything of one pack, handed from step to step.
struct Pack {
  explicit Pack(const Options& given) : options(given), row(*given.format) {}

  const Options& options;
  const formats::Row& row;
  programs::Generators generators;
  std::vector<std::string> made_folders;  // OUT and the folders above it that pack made
  files::Held out;
  files::Held work;  // the private folder in OUT
  // Descriptors kept back for the removal of the private folder, which holds a few at once, so
  // that a pack that met the limit of open files still removes what it made.
  std::vector<files::Held> reserve;
  std::string work_name;
  files::Held set;   // work/set: the set as the generators wrote it
  files::Held made;  // work/made: the files made for the packages, by number
  files::Held view;  // work/view: testview's pictures
  size_t made_count = 0;
  std::vector<proof::FileProof> proofs;
  report::Counts counts;
  std::vector<Made> files[tasks::kCount];  // of each task's package
  std::vector<package::Staged> staged;
  bool pictures = false;
  package::Outcome outcome;
  // With --solutions: what judge made of them, its built solutions kept until the pack ends.
  bool judged = false;
  judge::Outcome judgement;
  std::string answers[tasks::kCount];  // the command that makes each task's answers; empty: none
  std::vector<std::string> notes;      // lines said before the last
  bool interrupted_in_commit = false;
  bool committed = false;  // the new files are in place
};

int cannot_run(const Pack& pack, const std::string& why) {
  return report::stopped("pack", pack.options.json, command_line::kExitCannotRun, why);
}

int stopped(const Pack& pack) {
  return report::stopped("pack", pack.options.json, command_line::kExitInterrupted,
                         "interrupted: " + pack.options.dir + " is left as it was");
}

bool is_sample(const Pack& pack, const manifest::Entry& entry) {
  return std::find(pack.options.samples.begin(), pack.options.samples.end(), &entry) !=
         pack.options.samples.end();
}

// A new file of the private folder, by number.
files::Held make_file(Pack& pack, std::string* name, std::string* why) {
  *name = std::to_string(pack.made_count++);
  return files::create_new(pack.made.fd(), name->c_str(), false, why);
}

// A text of advice with OUT replaced by the folder given.
std::string with_out(const Pack& pack, std::string text) {
  for (size_t at = text.find("OUT"); at != std::string::npos; at = text.find("OUT", at)) {
    text.replace(at, 3, pack.options.dir);
    at += pack.options.dir.size();
  }
  return text;
}

// jat, zum and vos.
std::string listed(const std::vector<std::string>& codes) {
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    text += i == 0 ? "" : i + 1 == codes.size() ? " and " : ", ";
    text += codes[i];
  }
  return text;
}

// ---- The steps --------------------------------------------------------------------------------

// What can be checked before OUT is made, so that a pack that cannot run leaves no folder.
int check_first(Pack& pack) {
  if (pack.row.zip && !zipfile::available()) {
    return cannot_run(
        pack, std::string("pack ") + pack.row.name + " makes zips, and " + zipfile::kWhatItNeeds);
  }
  std::string why;
  if (!programs::find_generators(pack.options.where, &pack.generators, &why)) {
    return cannot_run(pack, why);
  }
  return kGoOn;
}

// OUT made when missing, held and locked, and a private folder in it.
int open_out(Pack& pack) {
  std::string why;
  pack.out = files::open_folder(pack.options.dir, true, &why, &pack.made_folders);
  if (!pack.out.ok()) return cannot_run(pack, why);
  bool taken = false;
  if (!files::try_lock(pack.out.fd(), &taken, &why)) {
    if (taken) {
      return cannot_run(pack, "another testset is packing into " + pack.options.dir +
                                  " now: try again once it has ended");
    }
    // A file system without locks (some network ones) is packed all the same, as the programs
    // write their files there; only two packs at once go unseen.
    pack.notes.push_back(pack.options.dir + " takes no lock (" + why +
                         "): a second pack into it at the same time would not be stopped");
  }
  for (int kept = 0; kept < 4; ++kept) {
    pack.reserve.push_back(files::open_folder_at(pack.out.fd(), ".", false, &why));
    if (!pack.reserve.back().ok()) {
      return cannot_run(pack, "cannot pack into " + pack.options.dir + ": " +
                                  (why.starts_with(".: ") ? why.substr(3) : why));
    }
  }
  pack.work =
      private_folders::make(pack.out.fd(), pack.options.dir, &pack.work_name, &pack.notes, &why);
  if (pack.work.ok()) pack.set = files::open_folder_at(pack.work.fd(), "set", true, &why);
  if (pack.set.ok()) pack.made = files::open_folder_at(pack.work.fd(), "made", true, &why);
  if (!pack.made.ok()) return cannot_run(pack, "cannot write in " + pack.options.dir + ": " + why);
  return kGoOn;
}

// The set, written and proved afresh; only a set that is proved whole is packed.
int write_set(Pack& pack) {
  bool interrupted = false;
  std::string refused;
  pack.proofs = programs::write_set(pack.generators, pack.set.fd(), &interrupted, &refused);
  if (interrupted) return stopped(pack);
  if (!refused.empty()) {
    return cannot_run(pack, refused + ": " + pack.options.dir + " is left as it was");
  }
  for (const proof::FileProof& proof : pack.proofs) report::file(stdout, proof, pack.options.json);
  pack.counts = report::count(pack.proofs);
  if (report::all_good(pack.counts)) return kGoOn;
  std::string why_not = "the set does not match the manifest: nothing is packed";
  if (pack.options.json) {
    std::printf("%s\n", report::summary_object("pack", pack.counts)
                            .add("exit_code", static_cast<uint64_t>(command_line::kExitDiffers))
                            .add("error", why_not)
                            .text()
                            .c_str());
  } else {
    std::printf("%s\n", report::summary_text("written", pack.counts).c_str());
  }
  report::line(stderr, "testset: " + why_not);
  return command_line::kExitDiffers;
}

// A command for sh -c that runs argv as it stands: each word in single quotes.
std::string shell_command(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& word : argv) {
    if (!command.empty()) command += ' ';
    command += '\'';
    for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

// With --solutions, the setter's solutions judged on the set as judge judges them: a pack whose
// solutions miss what their folders expect is not made. The answers of a task without --answers
// come from its first accepted solution, as judge built it, run as the answers are.
int judge_solutions(Pack& pack) {
  const Options& options = pack.options;
  for (size_t task = 0; task < tasks::kCount; ++task) pack.answers[task] = options.answers[task];
  if (options.solutions.empty() && options.named_solutions.empty()) return kGoOn;
  int code = judge::run(options, pack.set.fd(), &pack.judgement);
  if (code == command_line::kExitInterrupted) return stopped(pack);
  if (code != command_line::kExitGood) {
    std::fflush(stdout);  // judge's report first, whole
    return report::stopped("pack", options.json, code,
                           std::string(code == command_line::kExitDiffers
                                           ? "the solutions do not all do what is expected of "
                                             "them: nothing is packed, "
                                           : "nothing is packed, ") +
                               options.dir + " is left as it was");
  }
  pack.judged = true;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const judge::Task& judged = pack.judgement.tasks[task];
    if (!pack.answers[task].empty() || judged.answers_argv.empty()) continue;
    // judge has said where they come from.
    pack.answers[task] = shell_command(judged.answers_argv);
  }
  return kGoOn;
}

// Each test's input in the form of the package: the set's own file, or its LF form made and
// checked as the packed validator will check it.
int make_inputs(Pack& pack) {
  for (size_t i = 0; i < pack.proofs.size(); ++i) {
    const manifest::Entry& entry = *pack.proofs[i].entry;
    std::string path = pack.row.test_path(entry, Role::kInput, is_sample(pack, entry));
    if (pack.options.line_ends == layout::LineEnds::kCrLf) {
      pack.files[entry.task].push_back({path, pack.set.fd(), entry.name, pack.proofs[i].sha256,
                                        false, order_of(entry, Role::kInput), ""});
      continue;
    }
    std::string why;
    std::string name;
    files::Held from = files::open_plain(pack.set.fd(), entry.name, &why);
    files::Held to = from.ok() ? make_file(pack, &name, &why) : files::Held();
    if (!to.ok())
      return cannot_run(pack, "cannot make the LF form of " + std::string(entry.name) + ": " + why);
    proof::FileProof lf = proof::copy_in_lf_form(entry, from.fd(), to.fd());
    if (lf.state != proof::State::kMatches) {
      return cannot_run(pack,
                        "cannot make the LF form of " + std::string(entry.name) + ": " + lf.note);
    }
    if (lf.check.verdict != layout::Verdict::kGood) {
      return cannot_run(
          pack, std::string("the LF form of ") + entry.name + " fails the checks:" + lf.check.text);
    }
    pack.files[entry.task].push_back(
        {path, pack.made.fd(), name, lf.sha256, false, order_of(entry, Role::kInput), ""});
  }
  if (pack.options.line_ends != pack.row.line_ends && pack.row.line_ends == layout::LineEnds::kLf) {
    pack.notes.push_back(std::string("the tests keep their CR LF line ends, which ") +
                         pack.row.name + " asks to be LF alone: a judge warns about each");
  }
  return kGoOn;
}

// The answers of the setter's solutions, through pipes into files of pack's own.
int make_answers(Pack& pack) {
  std::vector<answers::Job> jobs;
  std::vector<std::pair<const manifest::Entry*, std::string>> places;  // of each job's answer
  std::span<const manifest::Entry> entries = manifest::entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const manifest::Entry& entry = entries[i];
    const std::string& command = pack.answers[entry.task];
    if (command.empty()) continue;
    const Made& input = pack.files[entry.task][manifest::rank_in_task(entry)];
    std::string base = entry.name;
    base.resize(base.size() - 3);
    std::string answer = std::to_string(pack.made_count++);
    jobs.push_back({base, command, input.folder, input.file, pack.made.fd(), answer});
    places.push_back({&entry, pack.row.test_path(entry, Role::kAnswer, is_sample(pack, entry))});
  }
  std::vector<answers::Made> made;
  answers::Failure failure;
  if (!answers::run(jobs, pack.options.answer_timeout_ms, pack.options.answer_limit, &made,
                    &failure)) {
    for (const std::string& line : failure.not_ended) report::line(stderr, "testset: " + line);
    if (failure.interrupted) return stopped(pack);
    // With nothing else running, the system had not what one run takes: no fault of the solution.
    if (failure.refused) {
      return cannot_run(pack, "the solution cannot run on " + failure.test + ": " + failure.reason +
                                  ": " + pack.options.dir + " is left as it was");
    }
    std::string why = failure.test.empty()
                          ? "a process of the solution could not be ended: nothing is packed"
                          : "the solution failed on " + failure.test + ": " + failure.reason;
    std::vector<std::string> more;
    if (!failure.last_errors.empty()) {
      // Each line of the solution's own is shown as one line of the report.
      more.push_back("the last lines of its standard error:");
      for (size_t start = 0; start <= failure.last_errors.size();) {
        size_t end = failure.last_errors.find('\n', start);
        if (end == std::string::npos) end = failure.last_errors.size();
        more.push_back(failure.last_errors.substr(start, end - start));
        start = end + 1;
      }
    }
    more.push_back("testset: " + pack.options.dir + " is left as it was");
    return report::stopped("pack", pack.options.json, command_line::kExitDiffers, why, more);
  }
  for (size_t job = 0; job < jobs.size(); ++job) {
    const manifest::Entry& entry = *places[job].first;
    pack.files[entry.task].push_back({places[job].second, pack.made.fd(), jobs[job].answer,
                                      made[job].sha256, false, order_of(entry, Role::kAnswer), ""});
  }
  return kGoOn;
}

// testview's picture of each test beside it, where the format takes illustrations. testview
// writes into work/view through a descriptor handed to it, so no name is followed on the way;
// a drawing that fails is a failure of the pack, since packing on would drop the pictures of
// an earlier pack as stale.
int draw(Pack& pack) {
  if (!pack.row.pictures) return kGoOn;
  std::string why;
  pack.view = files::open_folder_at(pack.work.fd(), "view", true, &why);
  if (!pack.view.ok()) {
    return report::stopped(
        "pack", pack.options.json, command_line::kExitCannotRun,
        "cannot draw the pictures: " + pack.options.dir + "/" + pack.work_name + "/" + why,
        {"testset: " + pack.options.dir + " is left as it was"});
  }
  std::string note;
  programs::Drawn drawn = programs::draw(pack.options.where, pack.set.fd(), pack.view.fd(), &note);
  if (sys::interrupted()) return stopped(pack);
  if (drawn == programs::Drawn::kNoTestview) {
    pack.notes.push_back("no pictures: " + note);
    return kGoOn;
  }
  if (drawn == programs::Drawn::kFailed) {
    return report::stopped("pack", pack.options.json, command_line::kExitCannotRun,
                           "cannot draw the pictures: " + note,
                           {"testset: " + pack.options.dir + " is left as it was"});
  }
  pack.pictures = true;
  for (const manifest::Entry& entry : manifest::entries()) {
    std::string name = std::string(entry.name) + ".png";
    files::Held picture = files::open_plain(pack.view.fd(), name.c_str(), &why);
    std::string sum;
    if (!picture.ok() || !sha256::of_file(picture.fd(), &sum, &why)) {
      return cannot_run(pack, "cannot read the picture " + name + ": " + why);
    }
    pack.files[entry.task].push_back(
        {pack.row.test_path(entry, Role::kPicture, is_sample(pack, entry)), pack.view.fd(), name,
         sum, false, order_of(entry, Role::kPicture), ""});
  }
  return kGoOn;
}

// Once every solution and all it left have ended, each file made so far is summed again: a
// process of the solution can reach the private folder by its name and write there, and what is
// packed must be what was proved and summed.
int recheck(Pack& pack) {
  std::vector<std::string> not_ended = sys::end_all();
  if (!not_ended.empty()) {
    for (const std::string& line : not_ended) std::fprintf(stderr, "testset: %s\n", line.c_str());
    return report::stopped("pack", pack.options.json, command_line::kExitDiffers,
                           "a process that was started for the pack could not be ended: " +
                               pack.options.dir + " is left as it was");
  }
  for (size_t task = 0; task < tasks::kCount; ++task) {
    for (const Made& made : pack.files[task]) {
      std::string why;
      std::string sum;
      files::Held file = files::open_plain(made.folder, made.file.c_str(), &why);
      if (file.ok() && !sha256::of_file(file.fd(), &sum, &why)) file = files::Held();
      if (sys::interrupted()) return stopped(pack);
      if (!file.ok() || sum != made.sha256) {
        return report::stopped("pack", pack.options.json, command_line::kExitDiffers,
                               formats::out_path(pack.row, tasks::kTasks[task], made.path) +
                                   " changed after it was made" +
                                   (file.ok() ? "" : " (" + why + ")") +
                                   ", while the solutions ran: nothing is packed, and " +
                                   pack.options.dir + " is left as it was");
      }
    }
  }
  return kGoOn;
}

// Writes a made file of bytes into the package's list.
int add_file(Pack& pack, size_t task, const std::string& path, const std::string& bytes,
             bool executable, bool only_when_missing, size_t order) {
  std::string name = std::to_string(pack.made_count++);
  std::string why;
  if (!files::write_new(pack.made.fd(), name.c_str(), bytes, executable, &why)) {
    return cannot_run(pack, "cannot write " + path + ": " + why);
  }
  pack.files[task].push_back(
      {path, pack.made.fd(), name, sha256::of(bytes), only_when_missing, order, ""});
  return kGoOn;
}

// The input validator, where the format has one.
int add_validator(Pack& pack) {
  if (!pack.row.validator) return kGoOn;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    for (const validator::File& file :
         validator::files(tasks::kTasks[task], pack.options.line_ends)) {
      int code = add_file(pack, task, "input_validators/testcheck/" + file.path, file.bytes,
                          file.executable, false, 1);
      if (code != kGoOn) return code;
    }
  }
  return kGoOn;
}

// An option that the description may write down: how it reads as given, and the description's
// problem without it.
struct Written {
  std::string option;
  void (*leave_out)(formats::Problem* problem);
};

// The description of each problem, with the limits, samples and rights given. The options that
// it writes down are those without which it would read otherwise: a setter's own description,
// kept in its place, would drop those.
int add_description(Pack& pack) {
  const Options& options = pack.options;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    std::string code = tasks::kTasks[task].code;
    formats::Problem problem;
    problem.task = &tasks::kTasks[task];
    problem.tests = manifest::test_count(task);
    problem.time_limit_ms = options.time_limit_ms[task];
    problem.memory_mib = options.memory_mib[task];
    std::string samples;
    for (const manifest::Entry* sample : options.samples) {
      if (sample->task != task) continue;
      problem.samples.push_back(manifest::rank_in_task(*sample));
      samples += (samples.empty() ? "--sample " : " --sample ") + code + "=" +
                 std::to_string(sample->test);
    }
    problem.license = options.license;
    problem.rights_owner = options.rights_owner;
    // The limits the runs had, so that the judge's and testset's never differ in silence.
    if (pack.judged) {
      const judge::Task& judged = pack.judgement.tasks[task];
      problem.time_limit_ms = judged.time_limit_ms;
      if (problem.memory_mib == 0) problem.memory_mib = command_line::kDefaultMemoryMib;
      problem.time_resolution_ms = judged.resolution_ms;
      problem.ac_to_time_limit =
          static_cast<uint64_t>(std::llround(judged.ac_to_time_limit * 1000));
      problem.time_limit_to_tle =
          static_cast<uint64_t>(std::llround(judged.time_limit_to_tle * 1000));
    }
    const Written given[] = {
        {options.time_limit_ms[task] != 0
             ? "--time-limit " + code + "=" + formats::seconds(problem.time_limit_ms)
             : "--solutions (the time limit derived, " + formats::seconds(problem.time_limit_ms) +
                   " s)",
         [](formats::Problem* p) { p->time_limit_ms = 0; }},
        {options.memory_mib[task] != 0
             ? "--memory-limit " + code + "=" + std::to_string(problem.memory_mib)
             : "--solutions (the memory limit of the runs, " + std::to_string(problem.memory_mib) +
                   " MiB)",
         [](formats::Problem* p) { p->memory_mib = 0; }},
        {samples, [](formats::Problem* p) { p->samples.clear(); }},
        {"--license " + problem.license, [](formats::Problem* p) { p->license.clear(); }},
        {"--rights-owner " + problem.rights_owner,
         [](formats::Problem* p) { p->rights_owner.clear(); }},
        {"--solutions (the rule of the time limit)",
         [](formats::Problem* p) {
           p->time_resolution_ms = p->ac_to_time_limit = p->time_limit_to_tle = 0;
         }},
    };
    std::string text = pack.row.describe(problem);
    std::string written;
    for (const Written& option : given) {
      formats::Problem without = problem;
      option.leave_out(&without);
      if (pack.row.describe(without) == text) continue;
      written += (written.empty() ? "" : ", ") + option.option;
    }
    int code_of_add = add_file(pack, task, pack.row.description, text, false, !pack.row.zip, 0);
    if (code_of_add != kGoOn) return code_of_add;
    pack.files[task].back().options_written = written;
  }
  return kGoOn;
}

// Copies the open file from into the new file to, giving the sum of its bytes.
bool copy_file(int from, int to, std::string* sum, std::string* why) {
  sha256::Sum summed;
  char chunk[1 << 16];
  for (;;) {
    int64_t got = files::read_some(from, chunk, sizeof chunk, why);
    if (got < 0) return false;
    if (got == 0) break;
    std::string_view bytes(chunk, static_cast<size_t>(got));
    if (!files::write_all(to, bytes, why)) return false;
    summed.add(bytes);
  }
  *sum = summed.hex();
  return true;
}

// Each statement given, copied as it is to where the format reads it. Only a plain file is
// read, as everywhere in testset: a link is refused, not followed.
int add_statements(Pack& pack) {
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const std::string& given = pack.options.statements[task];
    if (given.empty()) continue;
    size_t slash = given.rfind('/');
    std::string folder_name = slash == std::string::npos ? "." : given.substr(0, slash + 1);
    std::string file_name = slash == std::string::npos ? given : given.substr(slash + 1);
    std::string why;
    std::string name;
    std::string sum;
    files::Held folder = files::open_folder(folder_name, false, &why);
    files::Held from =
        folder.ok() ? files::open_plain(folder.fd(), file_name.c_str(), &why) : files::Held();
    files::Held to = from.ok() ? make_file(pack, &name, &why) : files::Held();
    if (!to.ok() || !copy_file(from.fd(), to.fd(), &sum, &why)) {
      return cannot_run(pack, "cannot copy the statement " + given + ": " + why);
    }
    std::string kind = given.substr(given.rfind('.') + 1);
    pack.files[task].push_back(
        {formats::statement_path(pack.row, kind), pack.made.fd(), name, sum, false, 1, ""});
  }
  return kGoOn;
}

// Copies the plain file name of folder into the package's list at path, with its bytes and
// whether it may be run.
int add_copy(Pack& pack, size_t task, int folder, const std::string& name, const std::string& path,
             const std::string& shown) {
  std::string why;
  std::string made;
  std::string sum;
  files::Held from = files::open_plain(folder, name.c_str(), &why);
  files::Held to;
  if (from.ok()) {
    made = std::to_string(pack.made_count++);
    to = files::create_new(pack.made.fd(), made.c_str(), files::is_executable(from.fd()), &why);
  }
  if (!to.ok() || !copy_file(from.fd(), to.fd(), &sum, &why)) {
    return cannot_run(pack, "cannot copy " + shown + ": " + why);
  }
  pack.files[task].push_back({path, pack.made.fd(), made, sum, false, 1, ""});
  return kGoOn;
}

// Copies a folder of sources, and the folders in it, to path; names that begin with a dot are
// passed over, as the formats say, and a link is refused.
int add_folder_copy(Pack& pack, size_t task, int folder, const std::string& path,
                    const std::string& shown) {
  std::vector<std::string> names;
  std::string why;
  if (!files::names_in(folder, &names, &why)) {
    return cannot_run(pack, "cannot read " + shown + ": " + why);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.starts_with(".")) continue;
    files::Kind kind = files::kind_of(folder, name.c_str());
    int code = kGoOn;
    if (kind == files::Kind::kFolder) {
      files::Held inside = files::open_folder_at(folder, name, false, &why);
      if (!inside.ok()) return cannot_run(pack, "cannot read " + shown + "/" + name + ": " + why);
      code = add_folder_copy(pack, task, inside.fd(), path + "/" + name, shown + "/" + name);
    } else {
      code = add_copy(pack, task, folder, name, path + "/" + name, shown + "/" + name);
    }
    if (code != kGoOn) return code;
  }
  return kGoOn;
}

// The solutions judged, copied to submissions/VERDICT/NAME where the format runs solutions of
// that folder, with the task's submissions.yaml where the format reads one; the others are
// named as left out.
int add_solutions(Pack& pack) {
  if (!pack.judged) return kGoOn;
  std::vector<std::string> left_out;
  size_t judged_count = 0;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const judge::Task& judged = pack.judgement.tasks[task];
    std::string code = tasks::kTasks[task].code;
    for (const judge::Solution& solution : judged.solutions) {
      ++judged_count;
      std::string shown = code + " " + solution.verdict + "/" + solution.name;
      if (!formats::takes_solutions_of(pack.row, solution.verdict)) {
        left_out.push_back(shown);
        continue;
      }
      std::string path = "submissions/" + solution.verdict + "/" + solution.name;
      size_t slash = solution.path.rfind('/');
      std::string above = slash == std::string::npos ? "." : solution.path.substr(0, slash + 1);
      std::string name = solution.path.substr(slash == std::string::npos ? 0 : slash + 1);
      std::string why;
      files::Held folder = files::open_folder(above, false, &why);
      if (!folder.ok()) return cannot_run(pack, "cannot copy " + solution.path + ": " + why);
      int result = kGoOn;
      if (files::kind_of(folder.fd(), name.c_str()) == files::Kind::kFolder) {
        files::Held sources = files::open_folder_at(folder.fd(), name, false, &why);
        if (!sources.ok()) return cannot_run(pack, "cannot copy " + solution.path + ": " + why);
        result = add_folder_copy(pack, task, sources.fd(), path, solution.path);
      } else {
        result = add_copy(pack, task, folder.fd(), name, path, solution.path);
      }
      if (result != kGoOn) return result;
    }
    if (pack.row.submissions_yaml && !judged.submissions_yaml.empty()) {
      const std::string& yaml = judged.submissions_yaml;
      size_t slash = yaml.rfind('/');
      std::string why;
      files::Held folder = files::open_folder(
          slash == std::string::npos ? "." : yaml.substr(0, slash + 1), false, &why);
      if (!folder.ok()) return cannot_run(pack, "cannot copy " + yaml + ": " + why);
      int result =
          add_copy(pack, task, folder.fd(), yaml.substr(slash == std::string::npos ? 0 : slash + 1),
                   "submissions/submissions.yaml", yaml);
      if (result != kGoOn) return result;
    }
  }
  if (pack.row.solution_folders == nullptr) {
    pack.notes.push_back(formats::full_name(pack.row) +
                         " takes no solutions of the jury: none of "
                         "the " +
                         std::to_string(judged_count) + " judged is copied");
  } else if (!left_out.empty()) {
    std::vector<std::string> folders;
    for (std::string_view rest = pack.row.solution_folders; !rest.empty();) {
      size_t end = std::min(rest.find(' '), rest.size());
      folders.push_back(std::string(rest.substr(0, end)) + "/");
      rest = rest.substr(std::min(end + 1, rest.size()));
    }
    pack.notes.push_back("left out, since " + formats::full_name(pack.row) +
                         " runs the solutions of " + listed(folders) +
                         " alone: " + listed(left_out));
  }
  return kGoOn;
}

// The longest line of a file, in bytes, a CR before its LF not counted.
bool longest_line(int folder, const std::string& name, uint64_t* longest, std::string* why) {
  files::Held file = files::open_plain(folder, name.c_str(), why);
  if (!file.ok()) return false;
  *longest = 0;
  uint64_t line = 0;
  char chunk[1 << 16];
  char before = '\0';
  for (;;) {
    int64_t got = files::read_some(file.fd(), chunk, sizeof chunk, why);
    if (got < 0) return false;
    if (got == 0) break;
    for (int64_t i = 0; i < got; ++i) {
      char c = chunk[i];
      if (c == '\n') {
        *longest = std::max(*longest, before == '\r' ? line - 1 : line);
        line = 0;
      } else {
        ++line;
      }
      before = c;
    }
  }
  *longest = std::max(*longest, line);
  return true;
}

// Statements typeset their samples, where a long line runs off the page: BAPCtools' build of
// the statement failed on vos5, one line of 9999 characters. A line of a sample past this many
// characters is named among the last lines.
constexpr uint64_t kLongestSampleLine = 200;

// Names each sample whose input or answer has a line longer than a statement can show.
int look_at_samples(Pack& pack) {
  for (const manifest::Entry* sample : pack.options.samples) {
    std::string base = sample->name;
    base.resize(base.size() - 3);
    for (Role role : {Role::kInput, Role::kAnswer}) {
      size_t order = order_of(*sample, role);
      for (const Made& made : pack.files[sample->task]) {
        if (made.order != order) continue;
        uint64_t longest = 0;
        std::string why;
        if (!longest_line(made.folder, made.file, &longest, &why)) {
          return cannot_run(pack, "cannot read the sample " + made.path + ": " + why);
        }
        if (longest <= kLongestSampleLine) continue;
        pack.notes.push_back("the sample " + base + " has a line of " + std::to_string(longest) +
                             " characters in its " + (role == Role::kInput ? "input" : "answer") +
                             ": a statement typesets its samples, and a line longer than " +
                             std::to_string(kLongestSampleLine) +
                             " runs off its page (BAPCtools' build of a statement failed on "
                             "vos5's 9999)");
      }
    }
  }
  return kGoOn;
}

// The staged files of OUT: each package's files, or its zip.
int stage(Pack& pack) {
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const tasks::Task& info = tasks::kTasks[task];
    std::stable_sort(pack.files[task].begin(), pack.files[task].end(),
                     [](const Made& a, const Made& b) { return a.order < b.order; });
    if (!pack.row.zip) {
      for (const Made& made : pack.files[task]) {
        pack.staged.push_back({formats::out_path(pack.row, info, made.path), made.folder, made.file,
                               made.sha256, made.only_when_missing, made.options_written});
      }
      continue;
    }
    std::vector<zipfile::Member> members;
    for (const Made& made : pack.files[task])
      members.push_back({made.path, made.folder, made.file});
    std::string name;
    std::string why;
    files::Held zip = make_file(pack, &name, &why);
    std::string sum;
    int64_t at = 0;
    if (!zip.ok() || !zipfile::write(zip.fd(), members, &why) ||
        !files::seek(zip.fd(), 0, SEEK_SET, &at, &why)) {
      return cannot_run(pack, "cannot write the zip of " + std::string(info.code) + ": " + why);
    }
    files::Held reading = files::open_plain(pack.made.fd(), name.c_str(), &why);
    if (!reading.ok() || !sha256::of_file(reading.fd(), &sum, &why)) {
      return cannot_run(pack, "cannot read the zip of " + std::string(info.code) + ": " + why);
    }
    pack.staged.push_back(
        {formats::out_path(pack.row, info, ""), pack.made.fd(), name, sum, false, ""});
  }
  return sys::interrupted() ? stopped(pack) : kGoOn;
}

// The report so far, written out before OUT changes: output that cannot be written (a full
// disk, a closed pipe) stops the pack while OUT is as it was.
int flush_report(Pack& pack) {
  if (report::flushed(": " + pack.options.dir + " is left as it was")) return kGoOn;
  return command_line::kExitCannotRun;
}

// Into place: the one step that changes OUT.
int commit(Pack& pack) {
  std::string error;
  // An answer longer than this pack's --answer-limit is still pack's own when an earlier pack
  // was given a larger one: only past the largest of all is a file at an answer's name no pack's.
  if (!package::commit(pack.out.fd(), pack.options.dir, pack.row, pack.made.fd(), pack.staged,
                       command_line::kLongestAnswerLimitMib << 20, &pack.outcome, &error)) {
    if (pack.outcome.interrupted) return stopped(pack);
    return report::stopped("pack", pack.options.json, command_line::kExitCannotRun, error,
                           pack.outcome.conflicts);
  }
  pack.committed = true;
  // A key that came while the files moved was held back until they were all in place.
  pack.interrupted_in_commit = sys::interrupted();
  return kGoOn;
}

// Whether a package holds a name of the setter's: one of names, split at '|', within it.
bool holds(const Pack& pack, const tasks::Task& task, const char* names) {
  std::string why;
  files::Held folder = files::open_folder_at(pack.out.fd(), task.code, false, &why);
  std::string_view rest = names;
  while (folder.ok() && !rest.empty()) {
    std::string_view name = rest.substr(0, rest.find('|'));
    rest = rest.substr(name.size() == rest.size() ? rest.size() : name.size() + 1);
    std::vector<std::string> inside;
    files::Held found = files::open_folders_at(folder.fd(), name, false, &why);
    if (found.ok() && files::names_in(found.fd(), &inside, &why) && !inside.empty()) return true;
  }
  return false;
}

// What is where now, and what the setter must still add.
int tell(Pack& pack) {
  const Options& options = pack.options;
  std::vector<std::string> missing_answers, no_time, no_memory, no_statement, no_solution,
      no_sample, no_license;
  bool some_time = false;
  std::vector<std::string> judged_limits;  // jat 1 s
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const tasks::Task& info = tasks::kTasks[task];
    size_t tests = manifest::test_count(task);
    size_t samples = 0;
    for (const manifest::Entry* sample : options.samples) samples += sample->task == task ? 1 : 0;
    bool answered = !pack.answers[task].empty();
    if (!answered) missing_answers.push_back(info.code);
    if (options.time_limit_ms[task] == 0 && !pack.judged) no_time.push_back(info.code);
    if (options.time_limit_ms[task] != 0) some_time = true;
    if (options.memory_mib[task] == 0 && !pack.judged) no_memory.push_back(info.code);
    if (pack.judged) {
      judged_limits.push_back(std::string(info.code) + " " +
                              formats::seconds(pack.judgement.tasks[task].time_limit_ms) + " s");
    }
    if (samples == 0) no_sample.push_back(info.code);
    // What a zip lacks, pack knows from what it put in; a folder may hold the setter's own.
    if (options.statements[task].empty() &&
        (pack.row.zip ||
         (pack.row.statement != nullptr && !holds(pack, info, pack.row.statement)))) {
      no_statement.push_back(info.code);
    }
    bool copied_accepted = false;
    if (pack.judged) {
      for (const judge::Solution& solution : pack.judgement.tasks[task].solutions) {
        copied_accepted = copied_accepted || solution.verdict == "accepted";
      }
    }
    if (pack.row.solution_advice != nullptr && !copied_accepted &&
        (pack.row.zip || (pack.row.solution != nullptr && !holds(pack, info, pack.row.solution)))) {
      no_solution.push_back(info.code);
    }
    std::string where = options.dir + "/" +
                        (pack.row.zip ? std::string(info.code) + ".zip"
                                      : std::string(info.code) + "/" + pack.row.tests_in);
    std::string description = formats::out_path(pack.row, info, pack.row.description);
    bool kept = std::find(pack.outcome.kept.begin(), pack.outcome.kept.end(), description) !=
                pack.outcome.kept.end();
    if (!kept && (options.license.empty() || options.license == "unknown")) {
      no_license.push_back(info.code);
    }
    if (options.json) {
      json::Object object;
      object.add("task", info.code)
          .add("tests", static_cast<uint64_t>(tests))
          .add("samples", static_cast<uint64_t>(samples))
          .add("answers", answered)
          .add("pictures", pack.pictures)
          .add("path", where);
      if (!pack.row.zip) object.add(kept ? "kept" : "written", description);
      std::printf("%s\n", object.text().c_str());
      continue;
    }
    std::string line =
        std::string(info.code) + ": " + std::to_string(tests) + " tests" +
        (answered ? " with answers" : "") +
        (pack.pictures ? (answered ? " and pictures" : " with pictures") : "") + " in " + where +
        (samples > 0 ? " (" + std::to_string(samples) + (samples == 1 ? " sample)" : " samples)")
                     : "");
    if (pack.row.validator) {
      line += ", validator in " + options.dir + "/" + info.code + "/input_validators/testcheck";
    }
    if (pack.row.zip) {
      line += std::string(", ") + pack.row.description + " in it";
    } else {
      std::string path = options.dir + "/" + description;
      line += kept ? "; " + path + " is yours and is kept" : "; " + path + " written";
      if (kept && pack.row.description_counts_tests) {
        line += " (it must say n_input: " + std::to_string(tests) + ")";
      }
    }
    report::line(stdout, line);
  }

  std::vector<std::string>& notes = pack.notes;
  for (const std::string& path : pack.outcome.removed) {
    notes.push_back("removed " + options.dir + "/" + path + ", which an earlier pack wrote");
  }
  for (const std::string& path : pack.outcome.copies_left) {
    notes.push_back("left " + options.dir + "/" + path +
                    ", which an earlier pack copied there and this one does not: it is yours "
                    "now, to remove if it is no longer wanted");
  }
  for (const std::string& path : pack.outcome.yours) {
    notes.push_back("left " + options.dir + "/" + path +
                    ": an earlier pack wrote it, and it was changed since");
  }
  if (pack.row.no_place_for_time_limit != nullptr && pack.judged) {
    const judge::Task& rule = pack.judgement.tasks[0];
    notes.push_back(
        std::string(pack.row.no_place_for_time_limit) +
        (some_time ? ", so --time-limit is not written" : "") +
        ": its limits.time_multiplier and limits.time_safety_margin are judge's, " +
        formats::multiplier(static_cast<uint64_t>(std::llround(rule.ac_to_time_limit * 1000))) +
        " and " +
        formats::multiplier(static_cast<uint64_t>(std::llround(rule.time_limit_to_tle * 1000))) +
        ", so that the verifier derives the limit from the accepted solutions by judge's rule "
        "(the runs had " +
        listed(judged_limits) + ")");
  } else if (pack.row.no_place_for_time_limit != nullptr) {
    notes.push_back(std::string(pack.row.no_place_for_time_limit) +
                    (some_time ? ", so --time-limit is not written: " : ": ") +
                    pack.row.without_time_limit);
  } else if (!no_time.empty()) {
    notes.push_back("no time limit for " + listed(no_time) +
                    " (--time-limit TASK=SECONDS): " + pack.row.without_time_limit);
  }
  if (!no_memory.empty()) {
    notes.push_back("no memory limit for " + listed(no_memory) +
                    " (--memory-limit TASK=MIB): " + pack.row.without_memory_limit);
  }
  if (!no_sample.empty() && pack.row.without_sample != nullptr) {
    notes.push_back("no sample for " + listed(no_sample) +
                    " (--sample TASK=NUMBER): " + pack.row.without_sample);
  }
  if (!no_license.empty() && pack.row.without_license != nullptr) {
    notes.push_back("no license for " + listed(no_license) + ": " +
                    with_out(pack, pack.row.without_license));
  }
  if (!no_statement.empty()) {
    notes.push_back("still to add for " + listed(no_statement) + ": " +
                    with_out(pack, pack.row.statement_advice));
  }
  if (!no_solution.empty()) {
    notes.push_back("still to add for " + listed(no_solution) + ": " +
                    with_out(pack, pack.row.solution_advice));
  }
  if (pack.row.licenses == nullptr && !(options.license.empty() && options.rights_owner.empty())) {
    std::string given = options.license.empty()        ? "--rights-owner is"
                        : options.rights_owner.empty() ? "--license is"
                                                       : "--license and --rights-owner are";
    notes.push_back(std::string(pack.row.description) + " has no key for a license, so " + given +
                    " not written");
  }
  if (pack.row.last_advice != nullptr) notes.push_back(with_out(pack, pack.row.last_advice));
  if (pack.interrupted_in_commit) {
    notes.push_back("interrupted while the files moved into place, which went on to the end: " +
                    options.dir + " holds this pack whole");
  }
  // Last, what the judge does with the solutions copied.
  if (pack.judged && pack.row.solutions_advice != nullptr) {
    notes.push_back(pack.row.solutions_advice);
  }

  std::string last = "packed " + std::to_string(manifest::entries().size()) + " tests for " +
                     formats::full_name(pack.row) + " into " + options.dir;
  if (missing_answers.empty()) {
    last += ", with answers";
  } else {
    std::string how;
    for (const std::string& code : missing_answers) how += " --answers " + code + "=COMMAND";
    last += ", without answers for " + std::to_string(missing_answers.size()) +
            (missing_answers.size() == 1 ? " task" : " tasks") + ": a judge needs " +
            pack.row.answer_files + "; make them with" + how +
            ", COMMAND being your accepted solution, which reads a test on standard input and "
            "writes its answer";
  }
  int code = pack.interrupted_in_commit ? command_line::kExitInterrupted : command_line::kExitGood;
  if (options.json) {
    json::Object summary = report::summary_object("pack", pack.counts);
    summary.add("format", pack.row.name)
        .add("version", pack.row.version != nullptr ? pack.row.version : "")
        .add("line_ends", options.line_ends == layout::LineEnds::kLf ? "lf" : "crlf")
        .add("out", options.dir)
        .add("missing_answers", missing_answers)
        .add("removed", pack.outcome.removed)
        .add("left", pack.outcome.yours)
        .add("notes", notes)
        .add("exit_code", static_cast<uint64_t>(code));
    std::printf("%s\n", summary.text().c_str());
  } else {
    for (const std::string& note : notes) report::line(stdout, note);
    report::line(stdout, last);
  }
  if (!report::flushed(", but " + options.dir + " holds this pack whole")) {
    return command_line::kExitNotReported;
  }
  return code;
}

using Step = int (*)(Pack& pack);

constexpr Step kSteps[] = {check_first,   open_out,      write_set,       judge_solutions,
                           make_inputs,   make_answers,  recheck,         look_at_samples,
                           draw,          add_validator, add_description, add_statements,
                           add_solutions, stage,         flush_report,    commit,
                           tell};

}  // namespace

int run(const Options& options) {
  Pack pack(options);
  int code = kGoOn;
  for (Step step : kSteps) {
    // Once the files are in place, a key is told of at the end instead.
    if (code == kGoOn && sys::interrupted() && step != tell) code = stopped(pack);
    if (code == kGoOn) code = step(pack);
  }
  if (pack.work.ok()) {
    pack.made = files::Held();
    pack.view = files::Held();
    pack.set = files::Held();
    pack.reserve.clear();
    std::string why;
    if (!private_folders::remove(pack.out.fd(), pack.work_name, pack.work.fd(), &why)) {
      report::line(stderr, "testset: left " + pack.options.dir + "/" + pack.work_name +
                               " alone: " + why);
    }
    pack.work = files::Held();
  }
  // A pack that made OUT and did not fill it leaves no folder: OUT and those above it that it
  // made go, innermost first, each only while it is empty.
  pack.out = files::Held();
  if (!pack.committed) {
    std::string why;
    for (auto folder = pack.made_folders.rbegin(); folder != pack.made_folders.rend(); ++folder) {
      if (!files::remove_empty_folder(*folder, &why)) break;
    }
  }
  return code;
}

}  // namespace pack
