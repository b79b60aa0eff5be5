// The record is written twice: before the files move, listing both the old files and the new
// ones, so that a pack stopped midway still knows every file it may have left; and after, with
// the new ones alone. Each file moves by one rename, so a reader of OUT sees either the old
// file or the new one whole, never half of one.
#include "tools/testset/package.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "tools/testset/digest.h"
#include "tools/testset/proof.h"
#include "tools/testset/system.h"

namespace package {
namespace {

namespace fs = std::filesystem;

using Record = std::map<std::string, std::set<std::string>>;  // path, the sums it had

bool is_sum(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The record of an earlier pack. Only names that pack makes are taken from it, so that an
// edited record cannot make a pack touch any other file.
Record read_record(const fs::path& path, formats::Format format) {
  Record record;
  std::string bytes;
  if (proof::read_file(path.string(), &bytes) != 0) return record;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.size() < 67 || line[64] != ' ' || line[65] != ' ') continue;
    std::string sum = line.substr(0, 64);
    std::string file = line.substr(66);
    if (is_sum(sum) && formats::is_own_path(format, file)) record[file].insert(sum);
  }
  return record;
}

// The sum of a plain file at path; empty when it is missing, not a plain file or unreadable.
std::string sum_of_plain_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return "";
  std::string bytes;
  if (proof::read_file(path.string(), &bytes) != 0) return "";
  return digest::sha256(bytes);
}

bool write_durably(const fs::path& path, const std::string& bytes, std::string* error) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  bool written = file != nullptr &&
                 std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                 sys::sync(file);
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) *error = "cannot write " + path.string();
  return written;
}

// Replaces the record at once, so that it is never seen half written.
bool write_record(const fs::path& out, formats::Format format, const Record& record,
                  std::string* error) {
  std::string text = std::string("# The files that testset pack wrote here for the ") +
                     formats::name(format) +
                     " format, with their SHA-256 sums: a later pack\n"
                     "# replaces or removes only those that still have these bytes.\n";
  for (const auto& [path, sums] : record) {
    for (const std::string& sum : sums) text += sum + "  " + path + "\n";
  }
  fs::path target = out / formats::record_path(format);
  fs::path next = target;
  next += ".new";
  if (!write_durably(next, text, error)) return false;
  std::error_code rename_error;
  fs::rename(next, target, rename_error);
  if (rename_error) {
    *error = "cannot write " + target.string() + ": " + rename_error.message();
    return false;
  }
  return true;
}

// Why the folders above a file cannot hold it; empty when they can or can be made.
std::string in_the_way(const fs::path& out, const std::string& path) {
  fs::path above = out;
  fs::path relative = fs::path(path).parent_path();
  for (const fs::path& folder : relative) {
    above /= folder;
    std::error_code error;
    fs::file_status status = fs::status(above, error);
    if (fs::exists(status) && !fs::is_directory(status)) return above.string() + " is no folder";
  }
  return "";
}

bool sync_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb+");
  if (file == nullptr) return false;
  bool synced = sys::sync(file);
  return std::fclose(file) == 0 && synced;
}

}  // namespace

bool commit(const std::string& out_text, formats::Format format, const std::vector<Staged>& staged,
            Outcome* outcome, std::string* error) {
  fs::path out = out_text;
  Record old = read_record(out / formats::record_path(format), format);
  auto ours = [&](const std::string& path, const std::string& sum) {
    auto found = old.find(path);
    return found != old.end() && found->second.count(sum) > 0;
  };

  // The plan, checked whole before anything moves.
  std::vector<const Staged*> moving;
  std::vector<std::string> conflicts;
  for (const Staged& file : staged) {
    fs::path target = out / file.path;
    std::error_code status_error;
    bool present = fs::exists(fs::symlink_status(target, status_error));
    if (!present) {
      std::string blocked = in_the_way(out, file.path);
      if (blocked.empty()) {
        moving.push_back(&file);
      } else {
        conflicts.push_back(blocked);
      }
      continue;
    }
    std::string sum = sum_of_plain_file(target);
    if (!sum.empty() && (ours(file.path, sum) || sum == file.sha256)) {
      moving.push_back(&file);
    } else if (file.only_when_missing) {
      outcome->kept.push_back(file.path);
    } else {
      conflicts.push_back(target.string() + " is not a file that testset pack wrote");
    }
  }
  if (!conflicts.empty()) {
    *error = "OUT is left as it was, since the pack would replace what is not its own:";
    for (const std::string& conflict : conflicts) *error += "\n  " + conflict;
    return false;
  }
  std::set<std::string> new_paths;
  for (const Staged* file : moving) new_paths.insert(file->path);
  Record both;
  std::vector<std::string> stale;
  for (const auto& [path, sums] : old) {
    std::string sum = sum_of_plain_file(out / path);
    if (sum.empty() || sums.count(sum) == 0) {
      if (!sum.empty() && new_paths.count(path) == 0) outcome->yours.push_back(path);
      continue;
    }
    both[path].insert(sum);
    if (new_paths.count(path) == 0) stale.push_back(path);
  }
  Record next;
  for (const Staged* file : moving) {
    both[file->path].insert(file->sha256);
    next[file->path].insert(file->sha256);
  }
  if (!write_record(out, format, both, error)) return false;

  for (const Staged* file : moving) {
    fs::path target = out / file->path;
    std::error_code move_error;
    fs::create_directories(target.parent_path(), move_error);
    if (file->executable && !move_error) {
      fs::permissions(file->file,
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add, move_error);
    }
    if (!move_error && !sync_file(file->file)) {
      move_error = std::make_error_code(std::errc::io_error);
    }
    if (!move_error) fs::rename(file->file, target, move_error);
    if (move_error) {
      *error = "cannot move " + file->path + " into place: " + move_error.message() +
               "; the record " + formats::record_path(format) + " lists the files of both packs";
      return false;
    }
  }
  for (const std::string& path : stale) {
    std::error_code remove_error;
    if (fs::remove(out / path, remove_error)) outcome->removed.push_back(path);
  }
  return write_record(out, format, next, error);
}

}  // namespace package
