// The file calls of testset and testview. A folder is held open as a descriptor, and every name
// is opened through the folder that holds it and never followed when it is a symbolic link, so
// a folder that is swapped or linked elsewhere meanwhile cannot send a write outside it. A new
// file is made only under a name that did not exist, a file is read in chunks, and a failure
// comes back with the system's own words for it. POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// A descriptor, closed when its holder goes.
class Held {
 public:
  Held() = default;
  explicit Held(int fd) : fd_(fd) {}
  ~Held();
  Held(Held&& other) noexcept : fd_(other.release()) {}
  Held& operator=(Held&& other) noexcept;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// The system's words for an error number: "No space left on device".
std::string reason(int error_number);

// The folder at path, as the user named it, links and all; with make, it is made first when
// missing, with the folders above it, as mkdir -p makes them, and made lists the paths of those
// it made, outermost first. Not ok with why set on failure, the path in it: "cannot make PATH:
// ...", "PATH is no folder", "PATH: ...".
Held open_folder(const std::string& path, bool make, std::string* why,
                 std::vector<std::string>* made = nullptr);

// Removes the empty folder at path, as the user named it; false with why set.
bool remove_empty_folder(const std::string& path, std::string* why);

// The folder open as descriptor fd, handed down by the program that started this one; it is
// held from then on and closed on exec. Not ok with why set when fd is no open folder.
Held adopt_folder(int fd, std::string* why);

// The folder name in dir, made when missing and make is set (made then says whether it was);
// a link of that name is refused.
Held open_folder_at(int dir, std::string_view name, bool make, std::string* why,
                    bool* made = nullptr);

// The folder at path below dir (a/b/c), each step opened as open_folder_at does.
Held open_folders_at(int dir, std::string_view path, bool make, std::string* why);

enum class Kind : uint8_t { kMissing, kPlain, kFolder, kLink, kOther, kUnknown };

// What name in dir is, a link seen as a link; kUnknown when the system cannot say.
Kind kind_of(int dir, const char* name);

// The words for what is not a plain file: "a symbolic link", "a folder", ...
const char* kind_name(Kind kind);

// The plain file name in dir, open for reading. A link, a folder, a FIFO or a device is refused
// without being opened, so nothing can make the open wait, and what is opened is the file that
// was looked at, even when another takes the name meanwhile; missing says that there is no such
// name at all.
Held open_plain(int dir, const char* name, std::string* why, bool* missing = nullptr);

// The same for a path from the current folder; a link is followed on the way to the last name
// only.
Held open_plain(const char* path, std::string* why);

// A new file name in dir, open for writing, made only when nothing has that name (so a link of
// that name is not followed either): mode 0666, or 0777 when executable, less the umask.
Held create_new(int dir, const char* name, bool executable, std::string* why);

// Writes all of bytes; false with why set.
bool write_all(int fd, std::string_view bytes, std::string* why);

// A new file made with create_new and written whole.
bool write_new(int dir, const char* name, std::string_view bytes, bool executable,
               std::string* why);

// Replaces name in dir by a file of bytes: written whole under a new name of its own first,
// then renamed over name, which is never followed.
bool replace(int dir, const char* name, std::string_view bytes, std::string* why);

// Reads the next bytes of fd into into: how many (0 at the end), or -1 with why set.
int64_t read_some(int fd, void* into, size_t most, std::string* why);

// Moves the offset of fd to offset from whence (SEEK_SET, SEEK_CUR or SEEK_END), giving the new
// offset in at; and cuts the file to no bytes.
bool seek(int fd, int64_t offset, int whence, int64_t* at, std::string* why);
bool truncate(int fd, std::string* why);

// A stream that reads the open file, which it then holds; null with why set.
std::FILE* open_stream(Held* file, std::string* why);

// Makes what was written to fd durable.
bool sync(int fd, std::string* why);

// The size of the open file.
bool size_of(int fd, uint64_t* size, std::string* why);

// Whether its owner may run the open file.
bool is_executable(int fd);

// The names in dir, but . and .., in no particular order.
bool names_in(int dir, std::vector<std::string>* names, std::string* why);

// Removes name in dir and, for a folder, all it holds, following no link.
bool remove_tree(int dir, const char* name, std::string* why);

// Removes all that the open folder holds, following no link.
bool remove_all_in(int folder, std::string* why);

// Removes name in dir, a file or link, or an empty folder when folder is set.
bool remove(int dir, const char* name, bool folder, std::string* why);

// Renames from in from_dir to to in to_dir. Without replace it fails when to exists already.
bool rename(int from_dir, const char* from, int to_dir, const char* to, bool replace,
            std::string* why);

// A file's identity on its device, to tell whether a name still leads to the file it led to;
// identity_at fails with why set.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};
bool identity_of(int fd, Identity* identity);
bool identity_at(int dir, const char* name, Identity* identity, std::string* why);

// The size of name in dir, a link's own; false when the system cannot say.
bool size_at(int dir, const char* name, uint64_t* size);

// A new folder in dir that only its owner can use, prefix and random letters; its name in
// name. Not ok with why set on failure.
Held make_private_folder(int dir, const char* prefix, std::string* name, std::string* why);

// A name of prefix and random letters, for a private folder whose name is needed before it is
// made; make_private_folder_named makes it, and fails with taken set when the name is there.
std::string private_name(const char* prefix);
Held make_private_folder_named(int dir, const std::string& name, bool* taken, std::string* why);

// Whether the open file or folder is the running user's own: owned by them, writable by no one
// else, and for a plain file one name only, so that no one else can have put it there or change
// it; false with why set ("owned by user 1001").
bool is_own(int fd, std::string* why);

// The plain file name in dir, open for reading and writing, made (mode 0600) when missing. A
// link, a FIFO, a device, or a file that is_own refuses, is refused without being opened for
// what it is.
Held open_own_file(int dir, const char* name, std::string* why);

// Whether a new file can be made in dir: tried with a file that has no name (where the system
// can make one), else asked of the system; false with why set.
bool can_write(int dir, std::string* why);

// Takes the exclusive lock of the open file or folder without waiting; false with why set when
// another holds it (taken set to false) or the lock fails.
bool try_lock(int fd, bool* taken, std::string* why);

}  // namespace files
