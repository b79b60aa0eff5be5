// The frame's view of Windows: the command tail from the ANSI command line, file handles whose
// share mode is the lock against a second run, system error codes in the DOS numbering they
// come from, and Ctrl-C and Ctrl-Break as the interrupt key.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "frame/platform.h"

namespace platform {
namespace {

// A range of system error codes and the failure-line number of its first code; the codes
// after it follow one by one.
struct ErrorRange {
  DWORD first;
  DWORD last;
  uint16_t code;
};

// The codes up to 88 are the DOS file-service numbers and pass through, except the device
// errors, which become 150 + k like a DOS critical error k (write fault 29 gives 160, as a
// failed write gives on POSIX), and a full disk, which is the short write 101. A pipe with no
// reader is a write fault, as EPIPE is on POSIX; it comes back as any of three codes. Anything
// else, 0 included, is a general failure, so the line keeps its three digits and a failure is
// never reported as success.
constexpr ErrorRange kErrorMap[] = {
    {1, 18, 1},                   // ERROR_INVALID_FUNCTION .. ERROR_NO_MORE_FILES
    {19, 31, kWriteProtected},    // ERROR_WRITE_PROTECT .. ERROR_GEN_FAILURE
    {32, 38, kSharingViolation},  // ERROR_SHARING_VIOLATION .. ERROR_HANDLE_EOF
    {39, 39, kDiskWriteError},    // ERROR_HANDLE_DISK_FULL
    {40, 88, 40},                 // .. ERROR_NET_WRITE_FAULT
    {109, 109, kWriteFault},      // ERROR_BROKEN_PIPE
    {112, 112, kDiskWriteError},  // ERROR_DISK_FULL
    {232, 232, kWriteFault},      // ERROR_NO_DATA: the pipe is being closed
    {233, 233, kWriteFault},      // ERROR_PIPE_NOT_CONNECTED
};

uint16_t dos_error(DWORD error) {
  for (const ErrorRange& range : kErrorMap) {
    if (range.first <= error && error <= range.last) {
      return static_cast<uint16_t>(range.code + (error - range.first));
    }
  }
  return kGeneralFailure;
}

uint16_t last_error() { return dos_error(GetLastError()); }

HANDLE to_system(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

uint16_t close_with(HANDLE file, uint16_t error) {
  CloseHandle(file);
  return error;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string_view command_tail;
Handle output_handle = kNoHandle;
void (*interrupt_handler)() = nullptr;

// Locked by the main thread while the scratch file is under its private name. The console's
// handler runs on a thread of its own and locks it before it ends the run, so Ctrl-C and the
// events that close the console wait until the file is gone or back, as POSIX blocks the
// signals. The handler never gives it back, so the run cannot start a deletion after it.
SRWLOCK deleting = SRWLOCK_INIT;

// What follows the program name, by the rules of the system's own argument parsing: a quoted
// name runs to the next quote, any other name to the first blank or tab. The rest is handed
// over untouched, since quotes mean nothing to this program's split.
std::string_view tail_after_program_name(const char* line) {
  const char* at = line;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  }
  return at;
}

// Runs on a thread of its own while the main thread goes on until the exit stops it; standard
// output holds text only in the last steps of a run, so the two hardly ever meet there.
BOOL WINAPI handle_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&deleting);
  // Closing the console ends the run as the system's own handler does.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_handler != nullptr) interrupt_handler();
  ExitProcess(255);
}

// Whatever has the private name goes back under the name, replacing nothing.
uint16_t put_back(const char* private_name, const char* name, uint16_t error) {
  MoveFileExA(private_name, name, 0);
  return error;
}

uint16_t move_and_delete(const char* name, const char* private_name, HANDLE kept) {
  // What the kept handle holds is asked first: wine cannot tell the volume of a handle whose
  // file another handle has renamed. The file is kept open, so nothing else takes its numbers.
  BY_HANDLE_FILE_INFORMATION of_kept = {};
  if (!GetFileInformationByHandle(kept, &of_kept)) return last_error();
  // Under the private name, new and unguessable, the file can no longer be renamed over or
  // made anew by anyone who does not know that name.
  if (!MoveFileExA(name, private_name, 0)) return last_error();
  // What arrived is the run's own file only if it is the one the kept handle holds. Asking for
  // the attributes alone passes the share mode of anyone who holds the file.
  HANDLE arrived = CreateFileA(private_name, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (arrived == INVALID_HANDLE_VALUE) return put_back(private_name, name, last_error());
  BY_HANDLE_FILE_INFORMATION found = {};
  const bool known = GetFileInformationByHandle(arrived, &found);
  const uint16_t error = known ? 0 : last_error();
  CloseHandle(arrived);
  if (!known) return put_back(private_name, name, error);
  // Another file, renamed over the name or made anew there.
  if (!same_file(of_kept, found)) return put_back(private_name, name, kFileNotFound);
  // Deleted by its private name: wine deletes a file marked through a handle by the name
  // that handle was opened with, which the move has changed.
  if (!DeleteFileA(private_name)) return put_back(private_name, name, last_error());
  CloseHandle(kept);
  return 0;
}

}  // namespace

void start(int, char**) {
  // The ANSI command line keeps bytes 128 to 255 as single bytes of an argument, as the
  // byte-oriented split expects; the arguments the C runtime made from it are not used.
  command_tail = tail_after_program_name(GetCommandLineA());
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) {
    output_handle = reinterpret_cast<Handle>(output);
  }
}

int tail_piece_count() { return command_tail.empty() ? 0 : 1; }

std::string_view tail_piece(int) { return command_tail; }

Handle standard_output() { return output_handle; }

bool standard_output_is_device() {
  return output_handle == kNoHandle || GetFileType(to_system(output_handle)) != FILE_TYPE_DISK;
}

uint16_t create(const char* name, FileRules rules, Handle* handle) {
  // The name's attributes come first: a folder or a link is refused without being opened.
  const DWORD attributes = GetFileAttributesA(name);
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlain) != 0) return kAccessDenied;
  // Sharing nothing but deletion is the lock: a second open of the file fails with a sharing
  // violation before anything is truncated. Deletion stays shared, as a POSIX folder lets
  // whoever may write it delete a file; the deletion at the end makes sure the name still
  // leads to the file. A read-only file is refused with access denied. A link that appeared
  // since GetFileAttributesA is opened as itself, not followed, and nothing is truncated before
  // the checks.
  // An owner-only file keeps the folder's inherited permissions, as every file here does: the
  // share mode above keeps every other process out while the run has it open.
  DWORD access = GENERIC_WRITE | (rules.read_back ? GENERIC_READ : 0);
  HANDLE file = CreateFileA(name, access, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // A device has no file information to ask for.
  if (GetFileType(file) != FILE_TYPE_DISK) return close_with(file, kAccessDenied);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return close_with(file, last_error());
  if ((info.dwFileAttributes & kNotPlain) != 0 || info.nNumberOfLinks != 1) {
    return close_with(file, kAccessDenied);
  }
  if (existed && (info.nFileSizeHigh | info.nFileSizeLow) != 0 && !SetEndOfFile(file)) {
    return close_with(file, last_error());
  }
  *handle = reinterpret_cast<Handle>(file);
  return 0;
}

uint16_t write(Handle handle, const char* bytes, uint32_t size, uint32_t* accepted) {
  *accepted = 0;
  if (handle == kNoHandle) return kInvalidHandle;
  DWORD written = 0;
  if (!WriteFile(to_system(handle), bytes, size, &written, nullptr)) return last_error();
  *accepted = written;
  return 0;
}

uint16_t read(Handle handle, char* bytes, uint32_t size, uint32_t* received) {
  *received = 0;
  DWORD got = 0;
  if (!ReadFile(to_system(handle), bytes, size, &got, nullptr)) return last_error();
  *received = got;
  return 0;
}

uint16_t rewind(Handle handle) {
  LARGE_INTEGER start_of_file = {};
  return SetFilePointerEx(to_system(handle), start_of_file, nullptr, FILE_BEGIN) ? 0 : last_error();
}

uint16_t close(Handle handle) { return CloseHandle(to_system(handle)) ? 0 : last_error(); }

uint16_t keep(Handle handle, Handle* kept) {
  HANDLE second = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), to_system(handle), GetCurrentProcess(), &second, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  *kept = reinterpret_cast<Handle>(second);
  return 0;
}

uint16_t delete_by_private_name(const char* name, const char* private_name, Handle kept) {
  AcquireSRWLockExclusive(&deleting);
  const uint16_t error = move_and_delete(name, private_name, to_system(kept));
  ReleaseSRWLockExclusive(&deleting);
  return error;
}

uint16_t random_bytes(void* bytes, uint32_t size) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), size,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))
             ? 0
             : kGeneralFailure;
}

void on_interrupt(void (*handler)()) {
  interrupt_handler = handler;
  SetConsoleCtrlHandler(handle_console_event, TRUE);
}

void exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace platform
