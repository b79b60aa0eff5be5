// The lock file holds one line per private folder: its name alone while it is being made, its
// name, device and inode once it is there. A folder written down by name alone was stopped before
// anything went into it, so only an empty folder of that name is removed.
#include "tools/testset/private_folders.h"

#include <algorithm>
#include <cstdio>

#include "tools/options.h"

namespace private_folders {
namespace {

// No lock file of pack's is near this long: a longer one is read no further.
constexpr size_t kLongestLockFile = 1 << 16;

struct Entry {
  std::string name;
  bool made = false;  // the device and inode are known
  files::Identity identity;
};

std::vector<Entry> parse(const std::string& text) {
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    Entry entry;
    size_t blank = line.find(' ');
    entry.name = std::string(line.substr(0, blank));
    if (!entry.name.starts_with(kPrefix) || entry.name == kLockFile) continue;
    if (blank != std::string_view::npos) {
      std::string_view numbers = line.substr(blank + 1);
      size_t second = numbers.find(' ');
      if (second == std::string_view::npos ||
          !options::parse_number(numbers.substr(0, second), 0, UINT64_MAX,
                                 &entry.identity.device) ||
          !options::parse_number(numbers.substr(second + 1), 0, UINT64_MAX,
                                 &entry.identity.inode)) {
        continue;
      }
      entry.made = true;
    }
    entries.push_back(entry);
  }
  return entries;
}

bool read_entries(int lock, std::vector<Entry>* entries, std::string* why) {
  int64_t at = 0;
  if (!files::seek(lock, 0, SEEK_SET, &at, why)) return false;
  std::string text;
  char chunk[4096];
  for (int64_t got = 1; got > 0 && text.size() < kLongestLockFile;) {
    got = files::read_some(lock, chunk, sizeof chunk, why);
    if (got < 0) return false;
    text.append(chunk, static_cast<size_t>(got));
  }
  *entries = parse(text);
  return true;
}

// The lock file rewritten in place, and made durable before a folder that it names is made.
bool write_entries(int lock, const std::vector<Entry>& entries, std::string* why) {
  std::string text;
  for (const Entry& entry : entries) {
    text += entry.name;
    if (entry.made) {
      text +=
          " " + std::to_string(entry.identity.device) + " " + std::to_string(entry.identity.inode);
    }
    text += "\n";
  }
  int64_t at = 0;
  return files::seek(lock, 0, SEEK_SET, &at, why) && files::truncate(lock, why) &&
         files::write_all(lock, text, why) && files::sync(lock, why);
}

// What became of a folder of a private name in OUT: removed, or left alone and why.
bool remove_left(int out, const std::string& name, const Entry* entry, std::string* why) {
  if (entry == nullptr) {
    *why = "no pack of yours wrote it down as its own";
    return false;
  }
  if (!entry->made) {
    // Stopped between its making and its numbers: it was still empty then.
    if (files::remove(out, name.c_str(), true, why)) return true;
    *why = "it is not the empty folder that a pack of yours began (" + *why + ")";
    return false;
  }
  files::Held folder = files::open_folder_at(out, name, false, why);
  files::Identity identity;
  if (!folder.ok() || !files::identity_of(folder.fd(), &identity) ||
      !(identity == entry->identity)) {
    *why = "it is not the folder that a pack of yours made there";
    return false;
  }
  if (!files::is_own(folder.fd(), why)) return false;
  // Emptied through the folder held, so that a folder renamed to its name meanwhile is not
  // touched; the last step removes only an empty folder.
  if (!files::remove_all_in(folder.fd(), why) || !files::remove(out, name.c_str(), true, why)) {
    *why = "cannot remove it: " + *why;
    return false;
  }
  return true;
}

}  // namespace

files::Held make(int out, const std::string& out_name, std::string* name,
                 std::vector<std::string>* lines, std::string* why) {
  const std::string lock_path = out_name + "/" + kLockFile;
  std::vector<Entry> entries;
  std::string lock_why;
  files::Held lock = files::open_own_file(out, kLockFile, &lock_why);
  if (lock.ok() && !read_entries(lock.fd(), &entries, &lock_why)) lock = files::Held();
  if (!lock.ok()) {
    lines->push_back("left " + lock_path + " alone: " + lock_why +
                     "; the private folder of this pack is not written down in it");
  }

  std::vector<std::string> names;
  files::names_in(out, &names, why);
  std::sort(names.begin(), names.end());
  std::vector<Entry> kept;
  for (const std::string& found : names) {
    if (!found.starts_with(kPrefix) || found == kLockFile ||
        files::kind_of(out, found.c_str()) != files::Kind::kFolder) {
      continue;
    }
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& each) { return each.name == found; });
    const Entry* written = entry == entries.end() ? nullptr : &*entry;
    std::string left_why;
    if (remove_left(out, found, written, &left_why)) {
      lines->push_back("removed " + out_name + "/" + found +
                       ", which a pack that was stopped left");
      continue;
    }
    lines->push_back("left " + out_name + "/" + found + " alone: " + left_why);
    // Still the folder of an earlier pack, which a later pack may remove.
    if (written != nullptr && left_why.starts_with("cannot remove")) kept.push_back(*written);
  }

  for (int attempt = 0; attempt < 16; ++attempt) {
    entries = kept;
    entries.push_back({files::private_name(kPrefix), false, {}});
    *name = entries.back().name;
    if (lock.ok() && !write_entries(lock.fd(), entries, why)) {
      *why = "cannot write down the private folder in " + lock_path + ": " + *why;
      return files::Held();
    }
    bool taken = false;
    files::Held folder = files::make_private_folder_named(out, *name, &taken, why);
    if (taken) continue;
    if (!folder.ok()) {
      // Not made (no descriptor was left, say): its line goes again, and the lock file with it
      // when it names no other folder, so that nothing of this pack is left in OUT.
      entries.pop_back();
      std::string ignored;
      files::Identity held;
      files::Identity there;
      if (lock.ok() && entries.empty() && files::identity_of(lock.fd(), &held) &&
          files::identity_at(out, kLockFile, &there, &ignored) && held == there) {
        files::remove(out, kLockFile, false, &ignored);
      } else if (lock.ok()) {
        write_entries(lock.fd(), entries, &ignored);
      }
      return folder;
    }
    entries.back().made = files::identity_of(folder.fd(), &entries.back().identity);
    if (lock.ok() && (!entries.back().made || !write_entries(lock.fd(), entries, why))) {
      *why = "cannot write down the private folder in " + lock_path + ": " + *why;
      std::string ignored;
      remove(out, *name, folder.fd(), &ignored);
      return files::Held();
    }
    return folder;
  }
  *why = "no free name for a private folder";
  return files::Held();
}

bool remove(int out, const std::string& name, int folder, std::string* why) {
  // Emptied through the folder held, and its name removed only while it still leads there: in a
  // shared OUT someone may have moved this folder away and renamed a package of the setter's to
  // its name meanwhile. The last step removes only an empty folder.
  files::Identity held;
  files::Identity there;
  if (!files::remove_all_in(folder, why)) {
    *why = "cannot remove it: " + *why;
    return false;
  }
  std::string ignored;
  bool still_there = files::identity_of(folder, &held) &&
                     files::identity_at(out, name.c_str(), &there, &ignored) && held == there;
  if (still_there && !files::remove(out, name.c_str(), true, why)) {
    *why = "cannot remove it: " + *why;
    return false;
  }
  std::string lock_why;
  files::Held lock = files::open_own_file(out, kLockFile, &lock_why);
  std::vector<Entry> entries;
  if (lock.ok() && read_entries(lock.fd(), &entries, &lock_why)) {
    std::erase_if(entries, [&](const Entry& entry) { return entry.name == name; });
    files::Identity lock_held;
    files::Identity lock_there;
    if (entries.empty() && files::identity_of(lock.fd(), &lock_held) &&
        files::identity_at(out, kLockFile, &lock_there, &lock_why) && lock_held == lock_there) {
      files::remove(out, kLockFile, false, &lock_why);
    } else {
      write_entries(lock.fd(), entries, &lock_why);
    }
  }
  if (!still_there) {
    *why = "it is no longer the private folder of this pack, which was moved away (emptied)";
    return false;
  }
  return true;
}

}  // namespace private_folders
