// The commit is planned whole before anything moves: every folder on the way is opened from OUT
// without following a link and held, every file in the way summed. Then it runs as a list of
// steps, each a rename that can be undone: an old file is first moved aside into the private
// folder (and checked there to be the file that was planned), then the new one is moved in under
// a name that must still be free. The record is moved in first listing both the old files and
// the new ones, and last with the new ones alone, so that even a pack that could not undo a
// failed step leaves a record that knows every file it may have left.
#include "tools/testset/package.h"

#include <map>
#include <memory>
#include <set>

#include "tools/files.h"
#include "tools/testset/sha256.h"
#include "tools/testset/system.h"

namespace package {
namespace {

using Record = std::map<std::string, std::set<std::string>>;  // path, the sums it had

// No record of pack's is near this long; a longer one is no record of pack's.
constexpr uint64_t kLongestRecord = 1 << 20;

bool is_sum(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A path of names below OUT, none of them empty, "." or "..".
bool is_inside(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// The record of an earlier pack. Only names that pack makes are taken from it, and the names of
// the setter's material that this pack copies in (a statement, the solutions), so that an edited
// record cannot make a pack touch any other file.
bool read_record(int out, const std::string& out_name, const formats::Row& row,
                 const std::set<std::string>& staged, Record* record, Record* copied,
                 std::string* error) {
  std::string name = formats::record_path(row);
  std::string why;
  bool missing = false;
  files::Held file = files::open_plain(out, name.c_str(), &why, &missing);
  if (missing) return true;
  std::string bytes;
  char chunk[1 << 16];
  for (int64_t got = 1; file.ok() && got > 0 && bytes.size() <= kLongestRecord;) {
    got = files::read_some(file.fd(), chunk, sizeof chunk, &why);
    if (got < 0) file = files::Held();
    if (got > 0) bytes.append(chunk, static_cast<size_t>(got));
  }
  if (!file.ok() || bytes.size() > kLongestRecord) {
    *error = out_name + "/" + name + ", the record of an earlier pack: " +
             (bytes.size() > kLongestRecord ? "too long for one" : why);
    return false;
  }
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.size() < 67 || line[64] != ' ' || line[65] != ' ') continue;
    std::string sum = line.substr(0, 64);
    std::string path = line.substr(66);
    if (!is_sum(sum)) continue;
    if (formats::is_own_path(row, path) || staged.count(path) > 0) {
      (*record)[path].insert(sum);
    } else if (is_inside(path)) {
      (*copied)[path].insert(sum);
    }
  }
  return true;
}

// The most bytes that pack can have written at path, for a test's input or answer: a file
// past it is no file of pack's, and summing it (it may be a sparse file of terabytes) would
// take minutes. 0 where pack has no such bound (a picture, a description, a zip).
uint64_t longest_at(const formats::Row& row, const std::string& path, uint64_t longest_answer) {
  formats::Role role = formats::Role::kPicture;
  if (!formats::role_of(row, path, &role)) return 0;
  if (role == formats::Role::kInput) return manifest::kLongestFile;
  return role == formats::Role::kAnswer ? longest_answer : 0;
}

// A plain file at name in dir, open, when it is no longer than longest allows (0: any length);
// not ok otherwise, with too_long set when its length alone refuses it.
files::Held open_to_sum(int dir, const std::string& name, uint64_t longest, bool* too_long,
                        std::string* why) {
  *too_long = false;
  files::Held file = files::open_plain(dir, name.c_str(), why);
  uint64_t size = 0;
  if (file.ok() && longest != 0 && files::size_of(file.fd(), &size, why) && size > longest) {
    *too_long = true;
    *why = std::to_string(size) + " bytes, more than pack writes there";
    return files::Held();
  }
  return file;
}

std::string record_text(const formats::Row& row, const Record& record) {
  std::string text = std::string("# The files that testset pack wrote here for the ") + row.name +
                     " format, with their SHA-256 sums: a later pack\n"
                     "# replaces or removes only those that still have these bytes.\n";
  for (const auto& [path, sums] : record) {
    for (const std::string& sum : sums) text += sum + "  " + path + "\n";
  }
  return text;
}

// The folders of OUT on the way to the files, opened once from OUT and held; a folder that is
// missing is made by the commit.
class Folders {
 public:
  Folders(int out, const std::string& out_name) : out_(out), out_name_(out_name) {}

  // The folder at path (relative to OUT; empty for OUT itself): its descriptor, -1 when it or a
  // folder above is missing; false with error set when a name on the way is a link or no
  // folder.
  bool find(const std::string& path, int* fd, std::string* error) {
    *fd = -1;
    if (path.empty()) {
      *fd = out_;
      return true;
    }
    auto known = held_.find(path);
    if (known != held_.end()) {
      *fd = known->second.fd();
      return true;
    }
    size_t slash = path.rfind('/');
    std::string above = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    int parent = -1;
    if (!find(above, &parent, error)) return false;
    if (parent < 0) return true;
    files::Kind kind = files::kind_of(parent, name.c_str());
    if (kind == files::Kind::kMissing) return true;
    std::string why;
    files::Held folder = files::open_folder_at(parent, name, false, &why);
    if (!folder.ok()) {
      *error = out_name_ + "/" + path + " is " + files::kind_name(kind) +
               (kind == files::Kind::kLink ? ": pack follows no link" : ", not a folder");
      return false;
    }
    *fd = folder.fd();
    held_[path] = std::move(folder);
    return true;
  }

  // Makes the folder at path, whose folder above is there by now; false with why set.
  bool make(const std::string& path, bool* made, std::string* why) {
    size_t slash = path.rfind('/');
    std::string above = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    int parent = -1;
    std::string error;
    if (!find(above, &parent, &error) || parent < 0) {
      *why = error.empty() ? "the folder above is missing" : error;
      return false;
    }
    files::Held folder = files::open_folder_at(parent, name, true, why, made);
    if (!folder.ok()) {
      // Made but not opened (no descriptor was left): the folder goes again, as no step of the
      // commit that failed leaves anything to undo.
      std::string ignored;
      if (*made) files::remove(parent, name.c_str(), true, &ignored);
      *made = false;
      return false;
    }
    held_[path] = std::move(folder);
    return true;
  }

  // Forgets a folder that was removed again.
  void forget(const std::string& path) { held_.erase(path); }

 private:
  int out_;
  const std::string& out_name_;
  std::map<std::string, files::Held> held_;
};

// One rename of the commit, or the making of a folder, with what it takes to undo it.
struct Step {
  enum class Kind : uint8_t { kMakeFolder, kAside, kIn } kind;
  std::string path;       // relative to OUT: the name in OUT it acts on
  std::string dir;        // the folder of path, relative to OUT
  std::string name;       // the last part of path
  int spare_folder = -1;  // where the file comes from or goes to
  std::string spare_name;
  files::Identity identity;  // kAside: the file that was planned
  bool made = false;         // kMakeFolder: it made the folder (it was not made meanwhile)
};

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool run_step(Folders& folders, Step& step, std::string* why) {
  int dir = -1;
  std::string error;
  if (step.kind == Step::Kind::kMakeFolder) return folders.make(step.path, &step.made, why);
  if (!folders.find(step.dir, &dir, &error) || dir < 0) {
    *why = error.empty() ? "its folder is gone" : error;
    return false;
  }
  if (step.kind == Step::Kind::kIn) {
    return files::rename(step.spare_folder, step.spare_name.c_str(), dir, step.name.c_str(), false,
                         why);
  }
  if (!files::rename(dir, step.name.c_str(), step.spare_folder, step.spare_name.c_str(), false,
                     why)) {
    return false;
  }
  files::Identity moved;
  if (!files::identity_at(step.spare_folder, step.spare_name.c_str(), &moved, why) ||
      !(moved == step.identity)) {
    // Another file took its name since it was summed: it goes back, and nothing replaces it.
    files::rename(step.spare_folder, step.spare_name.c_str(), dir, step.name.c_str(), false, why);
    *why = "it changed while pack was moving files";
    return false;
  }
  return true;
}

bool undo_step(Folders& folders, const Step& step, std::string* why) {
  int dir = -1;
  std::string error;
  if (!folders.find(step.kind == Step::Kind::kMakeFolder ? folder_of(step.path) : step.dir, &dir,
                    &error) ||
      dir < 0) {
    *why = error.empty() ? "its folder is gone" : error;
    return false;
  }
  switch (step.kind) {
    case Step::Kind::kMakeFolder:
      folders.forget(step.path);
      return !step.made || files::remove(dir, step.name.c_str(), true, why);
    case Step::Kind::kIn:
      return files::rename(dir, step.name.c_str(), step.spare_folder, step.spare_name.c_str(),
                           false, why);
    case Step::Kind::kAside:
      return files::rename(step.spare_folder, step.spare_name.c_str(), dir, step.name.c_str(),
                           false, why);
  }
  return false;
}

}  // namespace

bool commit(int out, const std::string& out_name, const formats::Row& row, int spare,
            const std::vector<Staged>& staged, uint64_t longest_answer, Outcome* outcome,
            std::string* error) {
  Record old;
  std::set<std::string> staged_paths;
  for (const Staged& file : staged) staged_paths.insert(file.path);
  Record copied;  // the setter's material that an earlier pack copied and this one does not
  if (!read_record(out, out_name, row, staged_paths, &old, &copied, error)) return false;
  auto ours = [&](const std::string& path, const std::string& sum) {
    auto found = old.find(path);
    return found != old.end() && found->second.count(sum) > 0;
  };
  Folders folders(out, out_name);
  std::vector<std::string> conflicts;
  std::vector<std::string> dropped;  // setter's files kept that would drop options given
  std::vector<Step> steps;
  std::set<std::string> to_make;  // folders, in the order a path lists them
  std::vector<std::string> folders_to_make;
  int next_spare = 0;
  auto spare_name = [&] { return "old." + std::to_string(next_spare++); };

  // What is in the way of a file: missing (and its folders to make), the old file to move
  // aside, or a conflict. Gives false when the file is not to move at all.
  auto plan_target = [&](const std::string& path, const std::string* staged_sum,
                         bool only_when_missing, const std::string& options_written, bool* aside,
                         files::Identity* identity) {
    *aside = false;
    int dir = -1;
    std::string why;
    if (!folders.find(folder_of(path), &dir, &why)) {
      conflicts.push_back(why);
      return false;
    }
    if (dir < 0) {
      // Each folder above that is missing is made, outermost first.
      std::vector<std::string> missing;
      for (std::string above = folder_of(path); !above.empty(); above = folder_of(above)) {
        int found = -1;
        folders.find(above, &found, &why);
        if (found >= 0) break;
        missing.push_back(above);
      }
      for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (to_make.insert(*folder).second) folders_to_make.push_back(*folder);
      }
      return true;
    }
    std::string name = name_of(path);
    files::Kind kind = files::kind_of(dir, name.c_str());
    if (kind == files::Kind::kMissing) return true;
    std::string sum;
    bool too_long = false;
    files::Held file =
        kind == files::Kind::kPlain
            ? open_to_sum(dir, name, longest_at(row, path, longest_answer), &too_long, &why)
            : files::Held();
    bool summed = file.ok() && sha256::of_file(file.fd(), &sum, &why) &&
                  files::identity_of(file.fd(), identity);
    if (summed && (ours(path, sum) || (staged_sum != nullptr && sum == *staged_sum))) {
      *aside = true;
      return true;
    }
    if (only_when_missing && !options_written.empty()) {
      dropped.push_back(out_name + "/" + path +
                        " is yours (pack did not write it as it is now), "
                        "so " +
                        options_written +
                        " would not be written into it: write that "
                        "into it yourself and leave the option out, or remove the file for pack "
                        "to write it afresh");
      return false;
    }
    if (only_when_missing) {
      outcome->kept.push_back(path);
      return false;
    }
    conflicts.push_back(out_name + "/" + path + " is not a file that testset pack wrote" +
                        (kind != files::Kind::kPlain
                             ? std::string(" (") + files::kind_name(kind) + ")"
                         : too_long ? " (" + why + ")"
                                    : ""));
    return false;
  };

  // The files of this pack, each moved in where it was planned to.
  std::vector<Step> file_steps;
  std::set<std::string> new_paths;
  Record next;
  for (const Staged& file : staged) {
    bool aside = false;
    files::Identity identity;
    if (!plan_target(file.path, &file.sha256, file.only_when_missing, file.options_written, &aside,
                     &identity)) {
      continue;
    }
    if (aside) {
      file_steps.push_back({Step::Kind::kAside, file.path, folder_of(file.path), name_of(file.path),
                            spare, spare_name(), identity, false});
    }
    file_steps.push_back({Step::Kind::kIn,
                          file.path,
                          folder_of(file.path),
                          name_of(file.path),
                          file.folder,
                          file.file,
                          {},
                          false});
    new_paths.insert(file.path);
    next[file.path].insert(file.sha256);
  }
  // A key that stopped the summing of a file in the way stops the pack: that file is not known.
  if (sys::interrupted()) {
    outcome->interrupted = true;
    *error = "interrupted";
    return false;
  }
  if (!dropped.empty()) {
    *error = out_name + " is left as it was, since options given would not be written:";
    for (const std::string& line : dropped) outcome->conflicts.push_back("  " + line);
    return false;
  }
  if (!conflicts.empty()) {
    *error = out_name + " is left as it was, since the pack would replace what is not its own:";
    // A folder in the way stands in the way of every file under it: it is named once.
    std::set<std::string> named;
    for (const std::string& conflict : conflicts) {
      if (named.insert(conflict).second) outcome->conflicts.push_back("  " + conflict);
    }
    return false;
  }
  // A copy of the setter's material that an earlier pack made and this one does not is left,
  // since only the names that pack makes are ever removed; it is named while it holds the bytes
  // copied.
  for (const auto& [path, sums] : copied) {
    int dir = -1;
    std::string why;
    if (!folders.find(folder_of(path), &dir, &why) || dir < 0) continue;
    std::string name = name_of(path);
    files::Held file = files::kind_of(dir, name.c_str()) == files::Kind::kPlain
                           ? files::open_plain(dir, name.c_str(), &why)
                           : files::Held();
    std::string sum;
    if (file.ok() && sha256::of_file(file.fd(), &sum, &why) && sums.count(sum) > 0) {
      outcome->copies_left.push_back(path);
    }
  }
  // The files of an earlier pack that this one does not make go, while they hold its bytes.
  Record both = next;
  std::vector<std::string> stale;
  for (const auto& [path, sums] : old) {
    if (new_paths.count(path) > 0) continue;
    int dir = -1;
    std::string why;
    if (!folders.find(folder_of(path), &dir, &why) || dir < 0) continue;
    std::string name = name_of(path);
    bool too_long = false;
    files::Held file =
        files::kind_of(dir, name.c_str()) == files::Kind::kPlain
            ? open_to_sum(dir, name, longest_at(row, path, longest_answer), &too_long, &why)
            : files::Held();
    std::string sum;
    files::Identity identity;
    if (too_long) {
      outcome->yours.push_back(path);
      continue;
    }
    if (!file.ok() || !sha256::of_file(file.fd(), &sum, &why) ||
        !files::identity_of(file.fd(), &identity)) {
      continue;
    }
    if (sums.count(sum) == 0) {
      outcome->yours.push_back(path);
      continue;
    }
    both[path].insert(sum);
    file_steps.push_back({Step::Kind::kAside, path, folder_of(path), name_of(path), spare,
                          spare_name(), identity, false});
    stale.push_back(path);
  }
  for (const auto& [path, sums] : old) {
    for (const std::string& sum : sums) {
      if (new_paths.count(path) > 0) both[path].insert(sum);
    }
  }
  if (sys::interrupted()) {
    outcome->interrupted = true;
    *error = "interrupted";
    return false;
  }

  // Every new file durable before any name leads to it; the two records written.
  std::string why;
  for (const Staged& file : staged) {
    if (new_paths.count(file.path) == 0) continue;
    files::Held made = files::open_plain(file.folder, file.file.c_str(), &why);
    if (!made.ok() || !files::sync(made.fd(), &why)) {
      *error = "cannot make " + file.path + " durable: " + why;
      return false;
    }
  }
  std::string record = formats::record_path(row);
  files::Identity both_identity;  // of the record of both packs, to move it aside at the end
  for (bool of_both : {true, false}) {
    files::Held file =
        files::create_new(spare, of_both ? "record.both" : "record.next", false, &why);
    std::string text = record_text(row, of_both ? both : next);
    files::Identity identity;
    if (!file.ok() || !files::write_all(file.fd(), text, &why) || !files::sync(file.fd(), &why) ||
        !files::identity_of(file.fd(), &identity)) {
      *error = "cannot write the record " + out_name + "/" + record + ": " + why;
      return false;
    }
    if (of_both) both_identity = identity;
  }
  bool record_there = files::kind_of(out, record.c_str()) != files::Kind::kMissing;
  files::Identity record_identity;
  if (record_there && !files::identity_at(out, record.c_str(), &record_identity, &why)) {
    *error = "cannot read the record " + out_name + "/" + record + ": " + why;
    return false;
  }
  for (const std::string& folder : folders_to_make) {
    steps.push_back(
        {Step::Kind::kMakeFolder, folder, folder_of(folder), name_of(folder), -1, "", {}, false});
  }
  if (record_there) {
    steps.push_back(
        {Step::Kind::kAside, record, "", record, spare, "record.old", record_identity, false});
  }
  steps.push_back({Step::Kind::kIn, record, "", record, spare, "record.both", {}, false});
  steps.insert(steps.end(), file_steps.begin(), file_steps.end());
  // The record of both packs makes way for the record of this one.
  steps.push_back(
      {Step::Kind::kAside, record, "", record, spare, "record.both.done", both_identity, false});
  steps.push_back({Step::Kind::kIn, record, "", record, spare, "record.next", {}, false});

  // The renames, with the interrupt keys held back so that none stops them midway; a key that
  // came while the files were made durable still stops the pack before them.
  sys::hold_interrupts(true);
  if (sys::interrupted()) {
    sys::hold_interrupts(false);
    outcome->interrupted = true;
    *error = "interrupted";
    return false;
  }
  size_t done = 0;
  std::string failure;
  for (; done < steps.size(); ++done) {
    if (!run_step(folders, steps[done], &failure)) break;
  }
  if (done == steps.size()) {
    sys::hold_interrupts(false);
    for (const std::string& path : stale) outcome->removed.push_back(path);
    return true;
  }
  const Step& failed = steps[done];
  *error = "cannot " +
           std::string(failed.kind == Step::Kind::kMakeFolder ? "make the folder "
                       : failed.kind == Step::Kind::kIn       ? "move into place "
                                                              : "move aside ") +
           out_name + "/" + failed.path + ": " + failure;
  while (done-- > 0) {
    std::string undo_failure;
    if (!undo_step(folders, steps[done], &undo_failure)) {
      *error += "; undoing the steps before it failed at " + out_name + "/" + steps[done].path +
                ": " + undo_failure + ". The files before that one are this pack's, the others " +
                "the earlier pack's, and the record " + out_name + "/" + record +
                " lists both, so the next pack replaces or removes each";
      sys::hold_interrupts(false);
      return false;
    }
  }
  *error += "; the steps before it were undone: " + out_name + " is as it was";
  sys::hold_interrupts(false);
  return false;
}

}  // namespace package
