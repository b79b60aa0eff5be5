// The operating system as the frame sees it: the command tail, standard output, plain files in
// the current directory and the interrupt key. One implementation per system; nothing else in
// the project includes a system header. Every failure comes back as an error number in the DOS
// numbering that the failure line shows (0 means success), never as the system's own number.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A descriptor on POSIX, a HANDLE on Windows.
using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// Error numbers of the failure line.
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kDiskReadError = 100;
inline constexpr uint16_t kDiskWriteError = 101;
inline constexpr uint16_t kWriteProtected = 150;
inline constexpr uint16_t kDataError = 154;  // the device error "data error (CRC)"
inline constexpr uint16_t kWriteFault = 160;
inline constexpr uint16_t kReadFault = 161;
inline constexpr uint16_t kGeneralFailure = 162;

// Takes over the process at the start of a run: remembers the arguments, makes sure no file
// can land on a standard descriptor, and turns signals for size limits and closed pipes into
// write errors.
void start(int argc, char** argv);

// The command tail, as pieces that make the tail when joined with one blank each.
int tail_piece_count();
std::string_view tail_piece(int index);

// Standard output; kNoHandle when the process was started without one.
Handle standard_output();
// True unless standard output is a plain file: a console, another character device, a pipe or
// a socket gets every message at once, so a failure to deliver it is seen when it happens.
bool standard_output_is_device();

// What a file is created for; the frame says which file needs which (frame/file_rules.h).
struct FileRules {
  bool read_back;   // opened for reading as well as writing
  bool owner_only;  // readable and writable by its owner alone; one of another user is refused
};

// Creates the file or truncates an existing one, and opens it for writing, or for writing and
// reading back. Nothing but a plain file with one name is ever opened: a link, a FIFO, a device
// or a folder is refused with kAccessDenied without being opened, and so is an existing file
// that nobody may write (also for the superuser) and, for an owner-only file, an existing one of
// another user. A file that the call makes itself is never refused for its mode; an owner-only
// file is made readable and writable by its owner only. The file is locked until its last handle is
// closed: a file that another run has locked is refused with kSharingViolation, and a lock that
// fails otherwise stops the call with its error, both before the file is changed in any way. A
// file system without locks still gets its files.
uint16_t create(const char* name, FileRules rules, Handle* handle);
// One write call; *accepted tells how many bytes the system took.
uint16_t write(Handle handle, const char* bytes, uint32_t size, uint32_t* accepted);
// One read call; *received is 0 at the end of the file, and may be less than size before it.
uint16_t read(Handle handle, char* bytes, uint32_t size, uint32_t* received);
// Moves back to the first byte, for reading what was written.
uint16_t rewind(Handle handle);
uint16_t close(Handle handle);
// A second handle of the open file, which keeps it open and locked once handle is closed.
uint16_t keep(Handle handle, Handle* kept);
// Deletes the scratch file that kept holds, by its name, and closes kept. The name is first
// moved to private_name, in the same folder, without replacing anything, and what arrived there
// is checked against kept: a name that leads nowhere, or to another file, is kFileNotFound.
// Whatever the check or the deletion finds wrong, the file under private_name goes back under
// name, replacing nothing. Every signal that can be blocked is blocked until the file is gone
// or back.
uint16_t delete_by_private_name(const char* name, const char* private_name, Handle kept);

// Fills bytes from the system's source of random numbers.
uint16_t random_bytes(void* bytes, uint32_t size);

// Called when the user presses the interrupt key; it must only write.
void on_interrupt(void (*handler)());

[[noreturn]] void exit_process(int code);

}  // namespace platform
