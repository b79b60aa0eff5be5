// testset as a setter runs it: the whole set written and proved, a folder of planted faults
// verified, and every format packed with small solutions of the test's own, its validator built
// by its own build script and run as a judge runs it, and packages that must survive a pack.
#include <gtest/gtest.h>
#include <signal.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // jat1.in
  std::string task;  // jat
  int test;
};

// The files of the manifest in test order: the tasks as the README lists them, each by number.
std::vector<Entry> manifest_entries() {
  std::vector<Entry> entries;
  std::istringstream in(harness::read_file(MANIFEST));
  for (std::string sum, name; in >> sum >> name;) {
    entries.push_back({name, name.substr(0, 3), std::stoi(name.substr(3))});
  }
  auto rank = [](const std::string& task) { return task == "jat" ? 0 : task == "zum" ? 1 : 2; };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    return rank(a.task) != rank(b.task) ? rank(a.task) < rank(b.task) : a.test < b.test;
  });
  return entries;
}

// testset with its standard error joined to standard output, in dir.
harness::Outcome testset(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>&1", TESTSET});
  return harness::run("/bin/sh", harness::Run::in(dir, args));
}

std::string last_line(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& out, const std::string& line) {
  std::vector<std::string> lines = lines_of(out);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A line that starts with start: what testset says, before testcheck's own words.
bool has_line_starting(const std::string& out, const std::string& start) {
  for (const std::string& line : lines_of(out)) {
    if (line.compare(0, start.size(), start) == 0) return true;
  }
  return false;
}

// Every file under dir with its bytes and whether it may be run: what a pack must not change.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    std::string path = fs::relative(item.path(), dir).string();
    if (item.is_directory()) {
      files[path + "/"] = "";
    } else {
      bool runs = (item.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      files[path] = (runs ? "x:" : "-:") + harness::read_file(item.path().string());
    }
  }
  return files;
}

// The set written once by the programs themselves, for the bytes packs must hold.
const std::map<std::string, std::string>& good_files() {
  static std::map<std::string, std::string>* files = [] {
    auto* made = new std::map<std::string, std::string>;
    harness::TempDir dir;
    for (const Entry& entry : manifest_entries()) {
      std::string program = entry.task == "jat"   ? JATBUILD
                            : entry.task == "zum" ? ZUMBUILD
                                                  : VOSBUILD;
      (*made)[entry.name] = harness::written_test(program, entry.task, entry.test);
    }
    return made;
  }();
  return *files;
}

std::string lf_form(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text.empty() || text.back() != '\n' ? text + "\n" : text;
}

// The name a package gives a test: 01-jat1.in for the first test of jat.
std::string numbered(const Entry& entry, const char* suffix) {
  int place = 0;
  for (const Entry& other : manifest_entries()) {
    if (other.task == entry.task) ++place;
    if (other.name == entry.name) break;
  }
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", place);
  return prefix + entry.name.substr(0, entry.name.size() - 3) + suffix;
}

// A copy of the packed validator folder, built by its own build script.
std::string built_validator(const harness::TempDir& scratch, const std::string& package,
                            const std::string& name) {
  std::string copy = scratch.file(name);
  fs::copy(package + "/input_validators/testcheck", copy, fs::copy_options::recursive);
  harness::Outcome built = harness::run(
      "/bin/sh", harness::Run::in(copy, {"-c", "CXX=\"$0\" ./build 2>&1", CXX_COMPILER}));
  EXPECT_EQ(built.exit_code, 0) << built.out;
  return copy + "/run";
}

// The exit code of the validator on bytes given on standard input, as a judge runs it.
int validate(const harness::TempDir& scratch, const std::string& run, const std::string& bytes) {
  std::string input = scratch.file("input");
  harness::write_file(input, bytes);
  return harness::run("/bin/sh",
                      harness::Run::in(scratch.path(),
                                       {"-c", "exec \"$0\" <\"$1\" 2>/dev/null", run, input}))
      .exit_code;
}

// ---- write ----------------------------------------------------------------------------------

TEST(Write, ProvesTheWholeSetAndLeavesOtherFilesAlone) {
  harness::TempDir top;
  std::string dir = top.file("new/set");  // made when missing
  fs::create_directories(dir);
  harness::write_file(dir + "/notes.txt", "the setter's own");
  harness::write_file(dir + "/jat1.in", "stale");  // written over
  harness::Outcome outcome = testset(top.path(), {"write", dir});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(last_line(outcome.out), "27 files written, 27 match");
  EXPECT_TRUE(has_line(outcome.out, "not files of the set, not checked: notes.txt")) << outcome.out;
  EXPECT_EQ(harness::read_file(dir + "/notes.txt"), "the setter's own");
  std::vector<std::string> names = harness::list_dir(dir);
  EXPECT_EQ(names.size(), 28u);  // the set and notes.txt: no tmp.tmp
  for (const Entry& entry : manifest_entries()) {
    EXPECT_EQ(harness::read_file(dir + "/" + entry.name), good_files().at(entry.name))
        << entry.name;
  }
  // The same sums as sha256sum finds, so the manifest built in is the one in tests/.
  EXPECT_EQ(harness::run("/bin/sh",
                         harness::Run::in(dir, {"-c", "sha256sum -c --quiet \"$0\"", MANIFEST}))
                .exit_code,
            0);
  // The programs given by a relative path, which the runs in another folder still find.
  fs::create_directory(top.file("programs"));
  for (const char* program : {JATBUILD, ZUMBUILD, VOSBUILD}) {
    fs::copy_file(program, top.file("programs/" + fs::path(program).filename().string()));
  }
  harness::Outcome relative = testset(top.path(), {"write", "--programs", "programs", "other"});
  EXPECT_EQ(relative.exit_code, 0) << relative.out;
  // Verify of the same folder: the same lines, with "checked" in the summary.
  harness::Outcome verified = testset(top.path(), {"verify", dir});
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_EQ(last_line(verified.out), "27 files checked, 27 match");
}

// The manifest names exactly the numbers each program accepts: the ones around are refused.
TEST(Write, TheManifestListsEveryTestThatTheProgramsAccept) {
  harness::TempDir dir;
  for (const char* task : {"jat", "zum", "vos"}) {
    std::string program = std::string(task) == "jat"   ? JATBUILD
                          : std::string(task) == "zum" ? ZUMBUILD
                                                       : VOSBUILD;
    std::vector<int> listed;
    for (const Entry& entry : manifest_entries()) {
      if (entry.task == task) listed.push_back(entry.test);
    }
    for (int test = 0; test <= listed.back() + 1; ++test) {
      bool in_manifest = std::count(listed.begin(), listed.end(), test) > 0;
      int code =
          harness::run(program, harness::Run::in(dir.path(), {std::to_string(test)})).exit_code;
      EXPECT_EQ(code, in_manifest ? 0 : 2) << task << " " << test;
    }
  }
}

// Generators that go wrong, in a folder given with --programs: the real ones but for one.
TEST(Write, NamesEveryFaultOfTheProgramsAndExitsWithItsCode) {
  struct Case {
    const char* what;
    const char* program;  // the one replaced by a shell script, which finds the real one as REAL
    const char* script;   // empty: no program at all
    int exit_code;
    const char* line;  // the start of a line the report must hold
  } cases[] = {
      {"other bytes", "jatbuild",
       "#!/bin/sh\nif [ \"$1\" = 3 ]; then printf '1 1\\r\\n7' >jat3.in; else exec \"$REAL\" "
       "\"$1\"; "
       "fi\n",
       1, "jat3.in         6 bytes  differs from the manifest  ok: grid 1x1"},
      {"a failure", "jatbuild",
       "#!/bin/sh\nif [ \"$1\" = 5 ]; then printf 'Runtime error 005 at 0000:0103.\\r\\n'; exit 5; "
       "fi\nexec \"$REAL\" \"$1\"\n",
       1, "jat5.in   not written: jatbuild 5 ended with 5: Runtime error 005 at 0000:0103."},
      {"a scratch file left", "zumbuild", "#!/bin/sh\n\"$REAL\" \"$1\" && : >tmp.tmp\n", 1,
       "tmp.tmp is left in .: zumbuild did not delete it"},
      {"no program", "vosbuild", "", 2, "testset: vosbuild is not in PROGRAMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir programs;
    harness::TempDir dir;
    std::string real;
    for (auto [name, path] : {std::pair<std::string, const char*>{"jatbuild", JATBUILD},
                              {"zumbuild", ZUMBUILD},
                              {"vosbuild", VOSBUILD}}) {
      if (name == c.program) {
        real = path;
      } else {
        fs::copy_file(path, programs.file(name));
      }
    }
    if (*c.script != '\0') {
      harness::write_file(programs.file(c.program), c.script);
      fs::permissions(programs.file(c.program), fs::perms::owner_all);
    }
    harness::Outcome outcome =
        harness::run("/bin/sh", harness::Run::in(dir.path(), {"-c",
                                                              "REAL=\"$0\" exec \"$1\" write "
                                                              "--programs \"$2\" . 2>&1",
                                                              real, TESTSET, programs.path()}));
    std::string out = outcome.out;
    for (auto [from, to] :
         {std::pair<std::string, std::string>{programs.path(), "PROGRAMS"}, {dir.path(), "DIR"}}) {
      for (size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, from.size(), to);
    }
    EXPECT_EQ(outcome.exit_code, c.exit_code) << out;
    EXPECT_TRUE(has_line_starting(out, c.line)) << out;
    EXPECT_EQ(out.find("not checked"), std::string::npos) << out;
  }
}

// ---- verify ---------------------------------------------------------------------------------

TEST(Verify, NamesTheOffsetLineAndColumnOfTheFirstDifference) {
  harness::TempDir dir;
  for (const auto& [name, bytes] : good_files()) harness::write_file(dir.file(name), bytes);
  harness::write_file(dir.file("README"), "not a test");
  enum class Plant { kByte, kCut, kAppend, kRemove, kFolder };
  struct Case {
    const char* name;
    Plant plant;
    size_t offset;
    const char* line;
  } cases[] = {
      {"zum11.in", Plant::kByte, 5000000,
       "zum11.in  8690376 bytes  differs at offset 5000000 (line 574256, column 6): 'x', not '5'"
       "  574256:"},
      {"jat12.in", Plant::kByte, 0,
       "jat12.in    48932 bytes  differs at offset 0 (line 1, column 1): 'x', not '1'  1:1:"},
      {"vos7.in", Plant::kByte, 49,
       "vos7.in        50 bytes  differs at offset 49 (line 1, column 50): 'x', not '0'  1:50:"},
      // The header and 49 rows of 601 bytes, then 542 bytes of row 50.
      {"jat7.in", Plant::kCut, 30000,
       "jat7.in     30000 bytes  differs at offset 30000 (line 51, column 543): the end of the "
       "file, not '0'  51:543:"},
      {"jat8.in", Plant::kAppend, 0,
       "jat8.in       308 bytes  differs at offset 306 (line 11, column 30): a CR, not the end of "
       "the file  11:30:"},
      {"vos9.in", Plant::kRemove, 0, "vos9.in   missing"},
      {"zum4.in", Plant::kFolder, 0, "zum4.in   unreadable: Is a directory"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    std::string bytes = harness::read_file(path);
    switch (c.plant) {
      case Plant::kByte:
        bytes[c.offset] = 'x';
        break;
      case Plant::kCut:
        bytes.resize(c.offset);
        break;
      case Plant::kAppend:
        bytes += "\r\n";
        break;
      case Plant::kRemove:
      case Plant::kFolder:
        fs::remove(path);
        if (c.plant == Plant::kFolder) fs::create_directory(path);
        continue;
    }
    harness::write_file(path, bytes);
  }
  std::map<std::string, std::string> before = snapshot(dir.path());
  harness::Outcome outcome = testset(dir.path(), {"verify"});
  EXPECT_EQ(outcome.exit_code, 1);
  for (const Case& c : cases) {
    EXPECT_TRUE(has_line_starting(outcome.out, c.line)) << c.line << "\n" << outcome.out;
  }
  EXPECT_TRUE(has_line(outcome.out, "not files of the set, not checked: README"));
  EXPECT_EQ(last_line(outcome.out),
            "25 files checked, 20 match, 5 differ, 1 missing, 1 unreadable, 5 refused by the "
            "checks");
  EXPECT_EQ(snapshot(dir.path()), before);  // verify writes nothing there
}

TEST(Verify, CannotRunWithoutAFolder) {
  harness::TempDir dir;
  harness::write_file(dir.file("file"), "");
  for (const char* folder : {"file", "missing"}) {
    harness::Outcome outcome = testset(dir.path(), {"verify", folder});
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, std::string("testset: ") + folder + " is no folder\n");
  }
}

// ---- pack -----------------------------------------------------------------------------------

// The answer of the test's own solution: the byte count of the input, as wc -c prints it.
std::string byte_count(const std::string& bytes) {
  return std::to_string(bytes.size()) + "\n";
}

const std::vector<std::string> kAllAnswers = {"--answers", "jat=wc -c", "--answers",
                                              "zum=wc -c", "--answers", "vos=wc -c"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A setter's package before testset ever saw it.
void plant_setters_files(const std::string& out) {
  for (const char* task : {"jat", "zum", "vos"}) {
    std::string package = out + "/" + task;
    fs::create_directories(package + "/submissions/accepted");
    fs::create_directories(package + "/problem_statement");
    fs::create_directories(package + "/data/secret");
    harness::write_file(package + "/submissions/accepted/sol.cc", "int main() {}\n");
    harness::write_file(package + "/problem_statement/problem.en.tex", "\\problemname{x}\n");
    harness::write_file(package + "/data/secret/99-extra.in", "the setter's own test\n");
  }
  harness::write_file(out + "/zum/problem.yaml", "name: the setter's own\n");
  harness::write_file(out + "/vos/task.yaml", "name: the setter's own\n");
}

TEST(Pack, IcpcPackagesTheSetWithAnswersPicturesAndAValidatorAJudgeBuilds) {
  for (bool lf : {false, true}) {
    SCOPED_TRACE(lf ? "--lf" : "the bytes of the manifest");
    harness::TempDir out;
    harness::TempDir scratch;
    plant_setters_files(out.path());
    std::map<std::string, std::string> setters = snapshot(out.path());
    std::vector<std::string> args = with({"pack", "icpc", out.path()}, kAllAnswers);
    if (lf) args.push_back("--lf");
    harness::Outcome outcome = testset(scratch.path(), args);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
    EXPECT_EQ(last_line(outcome.out),
              "packed 27 tests for icpc into " + out.path() + ", with answers");
    std::map<std::string, std::string> packed = snapshot(out.path());
    for (const auto& [path, bytes] : setters) EXPECT_EQ(packed[path], bytes) << path;

    for (const char* task : {"jat", "zum", "vos"}) {
      std::string package = out.file(task);
      std::vector<std::string> in_order;
      for (const Entry& entry : manifest_entries()) {
        if (entry.task != task) continue;
        std::string base = package + "/data/secret/";
        std::string good = good_files().at(entry.name);
        std::string input = lf ? lf_form(good) : good;
        EXPECT_EQ(harness::read_file(base + numbered(entry, ".in")), input) << entry.name;
        EXPECT_EQ(harness::read_file(base + numbered(entry, ".ans")), byte_count(input));
#ifdef TESTVIEW_BUILT
        EXPECT_EQ(harness::read_file(base + numbered(entry, ".png")).substr(1, 3), "PNG");
#endif
        in_order.push_back(numbered(entry, ".in"));
      }
      // A judge takes the tests in lexicographic order of name: that is the test order.
      std::vector<std::string> sorted = in_order;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, in_order);
      std::string yaml = harness::read_file(package + "/problem.yaml");
      if (std::string(task) == "zum") {
        EXPECT_EQ(yaml, "name: the setter's own\n");
      } else {
        EXPECT_NE(yaml.find(lf ? "\nproblem_format_version: legacy-icpc\n"
                               : "\nproblem_format_version: legacy\n"),
                  std::string::npos)
            << yaml;
      }

      // The validator, built as a judge builds it, run on every input and on broken ones.
      std::string run = built_validator(scratch, package, std::string("validator-") + task);
      for (const Entry& entry : manifest_entries()) {
        if (entry.task != task) continue;
        std::string good = good_files().at(entry.name);
        std::string input = lf ? lf_form(good) : good;
        EXPECT_EQ(validate(scratch, run, input), 42) << entry.name;
        std::string changed = input;
        changed[changed.size() / 2] = 'x';
        struct Broken {
          const char* what;
          std::string bytes;
        } broken[] = {
            {"a byte changed", changed},
            {"cut in half", input.substr(0, input.size() / 2)},
            {"the other line ends", lf ? good : lf_form(good)},
        };
        for (const Broken& b : broken) EXPECT_EQ(validate(scratch, run, b.bytes), 43) << b.what;
      }
    }
  }
}

TEST(Pack, ARepackReplacesOnlyWhatAnEarlierPackWroteAndStillHolds) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  std::map<std::string, std::string> setters = snapshot(out.path());
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  // The setter edits one file that pack wrote: it is theirs from then on.
  harness::write_file(out.file("jat/problem.yaml"), "name: edited\n");

  harness::Outcome again = testset(scratch.path(), {"pack", "icpc", out.path()});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  std::map<std::string, std::string> repacked = snapshot(out.path());
  for (const auto& [path, bytes] : setters) EXPECT_EQ(repacked[path], bytes) << path;
  EXPECT_EQ(harness::read_file(out.file("jat/problem.yaml")), "name: edited\n");
  for (const auto& [path, bytes] : repacked) {
    EXPECT_EQ(path.find(".ans"), std::string::npos) << path << " stayed from the first pack";
    EXPECT_EQ(path.find(".testset"), std::string::npos) << path;
  }
  EXPECT_TRUE(has_line(again.out, "left " + out.path() +
                                      "/jat/problem.yaml: an earlier pack wrote it, and it was "
                                      "changed since"))
      << again.out;
  EXPECT_NE(last_line(again.out).find("without answers for 3 tasks: a judge needs the .ans "
                                      "files; make them with --answers jat=COMMAND"),
            std::string::npos);

  // A file of the setter's where pack writes one of its own, or an edited record that names
  // a file pack never makes: nothing changes.
  struct Case {
    const char* what;
    const char* path;
    const char* bytes;
    int exit_code;
  } cases[] = {
      {"a test of the setter's", "jat/data/secret/01-jat1.in", "the setter's own\n", 2},
      {"a folder in the way", "vos/input_validators/testcheck/run", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir copy;
    fs::copy(out.path(), copy.path(), fs::copy_options::recursive);
    fs::remove(copy.file(c.path));
    if (c.bytes != nullptr) {
      harness::write_file(copy.file(c.path), c.bytes);
    } else {
      fs::create_directory(copy.file(c.path));
    }
    std::map<std::string, std::string> before = snapshot(copy.path());
    harness::Outcome outcome = testset(scratch.path(), {"pack", "icpc", copy.path()});
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.out;
    EXPECT_NE(outcome.out.find(copy.file(c.path) + " is not a file that testset pack wrote"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(snapshot(copy.path()), before);
  }
  // The record is no way to reach other files: entries with the true sums of the setter's
  // statement and of a file outside OUT are ignored.
  harness::TempDir outside;
  harness::write_file(outside.file("precious"), "not the package's\n");
  auto sum_of = [](const std::string& path) {
    return harness::run("/bin/sh", harness::Run::in("", {"-c", "sha256sum <\"$0\"", path}))
        .out.substr(0, 64);
  };
  std::string record = harness::read_file(out.file("testset-icpc.sha256"));
  std::string statement = "jat/problem_statement/problem.en.tex";
  std::string escape = fs::relative(outside.file("precious"), out.path()).string();
  harness::write_file(out.file("testset-icpc.sha256"),
                      record + sum_of(out.file(statement)) + "  " + statement + "\n" +
                          sum_of(outside.file("precious")) + "  " + escape + "\n");
  ASSERT_EQ(testset(scratch.path(), {"pack", "icpc", out.path()}).exit_code, 0);
  std::map<std::string, std::string> last = snapshot(out.path());
  for (const auto& [path, bytes] : setters) EXPECT_EQ(last[path], bytes) << path;
  EXPECT_EQ(harness::read_file(outside.file("precious")), "not the package's\n");
}

// Every process whose pid is a line of the file has ended (or is a zombie that its new
// parent has not reaped yet): the solutions' own children went with their process groups.
bool all_ended(const std::string& pid_file) {
  std::istringstream pids(harness::read_file(pid_file));
  for (int pid; pids >> pid;) {
    if (kill(pid, 0) == 0 &&
        harness::read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z ") ==
            std::string::npos) {
      return false;
    }
  }
  return true;
}

// A solution that fails, in each way it can, ends pack and leaves OUT as it was, with nothing
// of the solution left running.
TEST(Pack, AFailingSolutionLeavesThePackageAsItWas) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());
  ASSERT_EQ(testset(scratch.path(), with({"pack", "icpc", out.path()}, kAllAnswers)).exit_code, 0);
  std::map<std::string, std::string> before = snapshot(out.path());
  std::string pid_file = scratch.file("pid");
  struct Case {
    const char* what;
    std::string solution;
    std::vector<std::string> more;
    int exit_code;
    std::string says;
  } cases[] = {
      {"an exit code",
       "if [ $(wc -c) = 451 ]; then echo 'no grid here' >&2; exit 3; fi; wc -c",
       {},
       1,
       "testset: the solution failed on jat3: exit code 3\nthe last lines of its "
       "standard error:\nno grid here\n"},
      {"a signal", "kill -SEGV $$", {}, 1, "killed by signal 11"},
      {"too slow",
       "sleep 30 & echo $! >>" + pid_file + "; wait",
       {"--answer-timeout", "1"},
       1,
       "no answer within 1 s: its process group was ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(pid_file.c_str());
    std::vector<std::string> args = {"pack", "icpc", out.path(), "--answers", "jat=" + c.solution};
    args.insert(args.end(), c.more.begin(), c.more.end());
    harness::Outcome outcome = testset(scratch.path(), args);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("testset: " + out.path() + " is left as it was"), std::string::npos);
    EXPECT_EQ(snapshot(out.path()), before);
    if (harness::exists(pid_file)) {
      EXPECT_TRUE(all_ended(pid_file));
    }
  }
  // An interrupt key during the answers: the same.
  std::remove(pid_file.c_str());
  harness::Run how = harness::Run::in(
      scratch.path(),
      {"pack", "icpc", out.path(), "--answers", "jat=sleep 30 & echo $! >>" + pid_file + "; wait"});
  how.interrupt_once_written = "pid";
  harness::Outcome interrupted = harness::run(TESTSET, how);
  EXPECT_EQ(interrupted.exit_code, 130);
  EXPECT_EQ(snapshot(out.path()), before);
  EXPECT_TRUE(all_ended(pid_file));
}

// The names and bytes of a zip, in the order it holds them.
std::vector<std::pair<std::string, std::string>> zip_members(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> members;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto at = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, at, 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, at, 0);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    members.push_back({stat.name, bytes});
  }
  zip_close(archive);
  return members;
}

TEST(Pack, DomjudgeZipsHoldTheTestsInOrderAndAreTheSameEveryTime) {
  harness::TempDir first;
  harness::TempDir second;
  harness::TempDir scratch;
  for (const harness::TempDir* out : {&first, &second}) {
    harness::Outcome outcome =
        testset(scratch.path(), with({"pack", "domjudge", out->path()}, kAllAnswers));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  }
  for (const char* task : {"jat", "zum", "vos"}) {
    std::string zip = std::string(task) + ".zip";
    EXPECT_EQ(harness::read_file(first.file(zip)), harness::read_file(second.file(zip))) << zip;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Entry& entry : manifest_entries()) {
      if (entry.task != task) continue;
      const std::string& good = good_files().at(entry.name);
      expected.push_back({"data/secret/" + numbered(entry, ".in"), good});
      expected.push_back({"data/secret/" + numbered(entry, ".ans"), byte_count(good)});
    }
    std::vector<std::pair<std::string, std::string>> members = zip_members(first.file(zip));
#ifdef TESTVIEW_BUILT
    // Each test's picture follows its answer.
    ASSERT_EQ(members.size(), expected.size() / 2 * 3);
    for (size_t i = 0; i < members.size(); i += 3) {
      EXPECT_EQ(members[i + 2].first.substr(members[i + 2].first.size() - 4), ".png");
      members.erase(members.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      --i;
    }
#endif
    EXPECT_EQ(members, expected);
  }
  EXPECT_EQ(harness::list_dir(first.path()),
            (std::vector<std::string>{"jat.zip", "testset-domjudge.sha256", "vos.zip", "zum.zip"}));
}

TEST(Pack, CmsTasksNumberTheTestsFromZero) {
  harness::TempDir out;
  harness::TempDir scratch;
  plant_setters_files(out.path());  // vos has its own task.yaml
  // jat's solution counts its open descriptors: only the standard three reach it (and the
  // one of ls's own listing), none of another run's files.
  harness::Outcome outcome =
      testset(scratch.path(), {"pack", "cms", out.path(), "--answers", "zum=wc -c", "--answers",
                               "jat=ls /proc/self/fd | wc -l"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  std::map<std::string, int> count;
  for (const Entry& entry : manifest_entries()) {
    std::string k = std::to_string(count[entry.task]++);
    const std::string& good = good_files().at(entry.name);
    EXPECT_EQ(harness::read_file(out.file(entry.task + "/input/input" + k + ".txt")), good);
    std::string answer = out.file(entry.task + "/output/output" + k + ".txt");
    EXPECT_EQ(harness::exists(answer), entry.task != "vos");
    if (entry.task != "vos") {
      EXPECT_EQ(harness::read_file(answer), entry.task == "zum" ? byte_count(good) : "4\n");
    }
  }
  std::string yaml = harness::read_file(out.file("jat/task.yaml"));
  for (const char* line : {"\nname: jat\n", "\nn_input: 11\n", "\ninfile: \"\"\n",
                           "\noutfile: \"\"\n", "\ntoken_mode: disabled\n"}) {
    EXPECT_NE(yaml.find(line), std::string::npos) << line << yaml;
  }
  EXPECT_EQ(harness::read_file(out.file("vos/task.yaml")), "name: the setter's own\n");
  EXPECT_NE(outcome.out.find("vos/task.yaml is yours and is kept (it must say n_input: 8)"),
            std::string::npos)
      << outcome.out;
}

}  // namespace
