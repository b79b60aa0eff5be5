// The pack command. Everything is made in a private folder inside OUT first, the set written
// and proved afresh, the answers, the pictures, the validators and the zips; only when all of
// it has worked does package::commit move it into place, so a failure leaves OUT as it was.
#include "tools/testset/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/testset/answers.h"
#include "tools/testset/digest.h"
#include "tools/testset/formats.h"
#include "tools/testset/package.h"
#include "tools/testset/programs.h"
#include "tools/testset/proof.h"
#include "tools/testset/report.h"
#include "tools/testset/system.h"
#include "tools/testset/validator.h"
#include "tools/testset/zip.h"

namespace pack {
namespace {

namespace fs = std::filesystem;
using command_line::Options;
using formats::Format;
using formats::Role;

int cannot_run(const std::string& what) {
  std::fprintf(stderr, "testset: %s\n", what.c_str());
  return command_line::kExitCannotRun;
}

int stopped(const Options& options) {
  std::fprintf(stderr, "testset: interrupted: %s is left as it was\n", options.dir.c_str());
  return command_line::kExitInterrupted;
}

// The private folder, removed with all it holds however pack ends.
class PrivateDir {
 public:
  explicit PrivateDir(std::string path) : path_(std::move(path)) {}
  ~PrivateDir() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  fs::path path() const { return path_; }

 private:
  std::string path_;
};

// The LF form: every CR LF as a lone LF, and an LF at the end.
std::string lf_form(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() + 1);
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
    text += bytes[at];
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

bool write_file(const fs::path& path, const std::string& bytes, std::string* error) {
  std::error_code dir_error;
  fs::create_directories(path.parent_path(), dir_error);
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  bool written =
      file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) *error = "cannot write " + path.string();
  return written;
}

size_t test_count(size_t task) {
  size_t count = 0;
  for (const manifest::Entry& entry : manifest::entries()) count += entry.task == task ? 1 : 0;
  return count;
}

bool has_answers(const Options& options, size_t task) {
  for (const command_line::Answers& given : options.answers) {
    if (given.task == task) return true;
  }
  return false;
}

std::string base_name(const manifest::Entry& entry) {
  std::string name = entry.name;
  return name.substr(0, name.size() - 3);
}

// Adds a file to the plan, with its sum.
bool stage(std::vector<package::Staged>* staged, std::string path, const fs::path& file,
           bool executable, bool only_when_missing, std::string* error) {
  std::string bytes;
  if (int read_error = proof::read_file(file.string(), &bytes); read_error != 0) {
    *error = "cannot read " + file.string() + ": " + sys::error_text(read_error);
    return false;
  }
  staged->push_back(
      {std::move(path), file.string(), digest::sha256(bytes), executable, only_when_missing});
  return true;
}

}  // namespace

int run(const Options& options) {
  Format format;
  formats::parse(options.format, &format);
  std::error_code error_code;
  // Absolute, since testview runs in a folder of its own.
  fs::path out = fs::absolute(options.dir, error_code);
  fs::create_directories(out, error_code);
  if (!fs::is_directory(out, error_code)) return cannot_run(options.dir + " is no folder");
  programs::Generators generators;
  std::string error;
  if (!programs::find_generators(options.where, &generators, &error)) return cannot_run(error);
  // Inside OUT, so that every file moves into place by a rename on the same file system.
  PrivateDir work(sys::make_private_dir(out.string(), ".testset-pack", &error));
  if (work.path().empty()) return cannot_run("cannot make a private folder in " + error);
  fs::path set_dir = work.path() / "set";
  fs::create_directory(set_dir, error_code);

  bool interrupted = false;
  std::vector<proof::FileProof> proofs =
      programs::write_set(generators, set_dir.string(), &interrupted);
  if (interrupted) return stopped(options);
  for (const proof::FileProof& proof : proofs) report::file(stdout, proof, options.json);
  report::Counts counts = report::count(proofs);
  if (!report::all_good(counts)) {
    if (options.json) {
      std::printf("%s\n", report::summary_object("pack", counts).text().c_str());
    } else {
      std::printf("%s\n", report::summary_text("written", counts).c_str());
    }
    std::fprintf(stderr, "testset: the set does not match the manifest: nothing is packed\n");
    return command_line::kExitDiffers;
  }

  // The inputs as the judge gets them.
  std::span<const manifest::Entry> entries = manifest::entries();
  std::vector<fs::path> inputs;
  for (const manifest::Entry& entry : entries) {
    fs::path written = set_dir / entry.name;
    if (!options.lf) {
      inputs.push_back(written);
      continue;
    }
    std::string bytes;
    if (int read_error = proof::read_file(written.string(), &bytes); read_error != 0) {
      return cannot_run("cannot read " + written.string() + ": " + sys::error_text(read_error));
    }
    std::string lf = lf_form(bytes);
    // The validator of the package will hold the LF form to its own checks: so does pack.
    std::FILE* stream = sys::open_bytes(lf);
    layout::Report check =
        layout::check_file(stream, tasks::kTasks[entry.task].layout, layout::LineEnds::kLf);
    std::fclose(stream);
    if (check.verdict != layout::Verdict::kGood) {
      return cannot_run(std::string("the LF form of ") + entry.name +
                        " fails the checks: " + check.text);
    }
    fs::path converted = work.path() / "lf" / entry.name;
    if (!write_file(converted, lf, &error)) return cannot_run(error);
    inputs.push_back(converted);
  }

  std::vector<answers::Job> jobs;
  std::vector<fs::path> answer_files(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const command_line::Answers& given : options.answers) {
      if (given.task != entries[i].task) continue;
      answer_files[i] = work.path() / "answers" / (base_name(entries[i]) + ".ans");
      jobs.push_back(
          {base_name(entries[i]), given.command, inputs[i].string(), answer_files[i].string()});
    }
  }
  fs::create_directory(work.path() / "answers", error_code);
  answers::Failure failure;
  if (!answers::run(jobs, options.answer_timeout_ms, &failure)) {
    std::fprintf(stderr, "testset: the solution failed on %s: %s\n", failure.test.c_str(),
                 failure.reason.c_str());
    if (!failure.last_errors.empty()) {
      std::fprintf(stderr, "the last lines of its standard error:\n%s\n",
                   failure.last_errors.c_str());
    }
    std::fprintf(stderr, "testset: %s is left as it was\n", options.dir.c_str());
    return failure.interrupted ? command_line::kExitInterrupted : command_line::kExitDiffers;
  }

  std::string picture_note;
  bool pictures = format != Format::kCms &&
                  programs::draw(options.where, set_dir.string(), (work.path() / "view").string(),
                                 &picture_note) == programs::Drawn::kDrawn;
  if (!picture_note.empty()) picture_note = "no pictures: " + picture_note;

  std::vector<package::Staged> staged;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const tasks::Task& info = tasks::kTasks[task];
    std::vector<zipfile::Member> members;
    for (size_t i = 0; i < entries.size(); ++i) {
      const manifest::Entry& entry = entries[i];
      if (entry.task != task) continue;
      std::vector<std::pair<Role, fs::path>> files = {{Role::kInput, inputs[i]}};
      if (!answer_files[i].empty()) files.push_back({Role::kAnswer, answer_files[i]});
      if (pictures) {
        files.push_back(
            {Role::kPicture, work.path() / "view" / (std::string(entry.name) + ".png")});
      }
      for (const auto& [role, file] : files) {
        std::string path = formats::test_path(format, entry, role);
        if (format == Format::kDomjudge) {
          members.push_back({path, file.string()});
        } else if (!stage(&staged, path, file, false, false, &error)) {
          return cannot_run(error);
        }
      }
    }
    if (format == Format::kDomjudge) {
      fs::path zip = work.path() / formats::zip_path(info);
      if (!zipfile::write(zip.string(), members, &error)) return cannot_run(error);
      if (!stage(&staged, formats::zip_path(info), zip, false, false, &error)) {
        return cannot_run(error);
      }
      continue;
    }
    if (format == Format::kIcpc) {
      for (const validator::File& file : validator::files(info, options.lf)) {
        std::string path = formats::validator_dir(info) + "/" + file.path;
        fs::path made = work.path() / "made" / path;
        if (!write_file(made, file.bytes, &error) ||
            !stage(&staged, path, made, file.executable, false, &error)) {
          return cannot_run(error);
        }
      }
    }
    std::string path = formats::description_path(format, info);
    fs::path made = work.path() / "made" / path;
    if (!write_file(made, formats::description(format, info, test_count(task), options.lf),
                    &error) ||
        !stage(&staged, path, made, false, true, &error)) {
      return cannot_run(error);
    }
  }
  if (sys::interrupted()) return stopped(options);

  package::Outcome outcome;
  if (!package::commit(out.string(), format, staged, &outcome, &error)) return cannot_run(error);

  // What is where now.
  std::vector<std::string> missing_answers;
  for (size_t task = 0; task < tasks::kCount; ++task) {
    const tasks::Task& info = tasks::kTasks[task];
    bool answered = has_answers(options, task);
    if (!answered) missing_answers.push_back(info.code);
    std::string where = format == Format::kDomjudge ? (out / formats::zip_path(info)).string()
                        : format == Format::kIcpc   ? (out / info.code / "data" / "secret").string()
                                                    : (out / info.code).string() + "/input, output";
    std::string description = formats::description_path(format, info);
    bool kept =
        std::find(outcome.kept.begin(), outcome.kept.end(), description) != outcome.kept.end();
    if (options.json) {
      report::Object object;
      object.add("task", info.code)
          .add("tests", static_cast<uint64_t>(test_count(task)))
          .add("answers", answered)
          .add("pictures", pictures)
          .add("path", where);
      if (!description.empty()) object.add(kept ? "kept" : "written", description);
      std::printf("%s\n", object.text().c_str());
      continue;
    }
    std::string line = std::string(info.code) + ": " + std::to_string(test_count(task)) + " tests" +
                       (answered ? " with answers" : "") +
                       (pictures ? (answered ? " and pictures" : " with pictures") : "") + " in " +
                       where;
    if (format == Format::kIcpc)
      line += ", validator in " + (out / formats::validator_dir(info)).string();
    if (!description.empty()) {
      std::string path = (out / description).string();
      line += kept ? "; " + path + " is yours and is kept" : "; " + path + " written";
      if (kept && format == Format::kCms) {
        line += " (it must say n_input: " + std::to_string(test_count(task)) + ")";
      }
    }
    std::printf("%s\n", line.c_str());
  }
  if (!options.json) {
    if (!picture_note.empty()) std::printf("%s\n", picture_note.c_str());
    for (const std::string& path : outcome.removed) {
      std::printf("removed %s, which an earlier pack wrote\n", (out / path).string().c_str());
    }
    for (const std::string& path : outcome.yours) {
      std::printf("left %s: an earlier pack wrote it, and it was changed since\n",
                  (out / path).string().c_str());
    }
  }
  std::string last = std::string("packed ") + std::to_string(entries.size()) + " tests for " +
                     formats::name(format) + " into " + options.dir;
  if (missing_answers.empty()) {
    last += ", with answers";
  } else {
    std::string how;
    for (const std::string& code : missing_answers) how += " --answers " + code + "=COMMAND";
    last += std::string(", without answers for ") + std::to_string(missing_answers.size()) +
            (missing_answers.size() == 1 ? " task" : " tasks") + ": a judge needs " +
            (format == Format::kCms ? "the output files" : "the .ans files") + "; make them with" +
            how +
            ", COMMAND being your accepted solution, which reads a "
            "test on standard input and writes its answer";
  }
  if (options.json) {
    report::Object summary = report::summary_object("pack", counts);
    summary.add("format", formats::name(format))
        .add("out", options.dir)
        .add("missing_answers", missing_answers)
        .add("removed", outcome.removed)
        .add("left", outcome.yours);
    std::printf("%s\n", summary.text().c_str());
  } else {
    std::printf("%s\n", last.c_str());
  }
  return command_line::kExitGood;
}

}  // namespace pack
