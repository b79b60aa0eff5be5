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

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

std::string_view command_tail;
Handle output_handle = kNoHandle;
void (*interrupt_handler)() = nullptr;

// A name that remove may have moved aside, and the private name it moved it to; set before the
// move, so that an interrupt at any moment puts the name back (a move that has not happened, or
// a file already deleted, makes the move back fail, which changes nothing).
volatile LONG moving_aside = 0;
const char* moved_name = nullptr;
const char* aside_name = nullptr;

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
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (moving_aside != 0) MoveFileExA(aside_name, moved_name, 0);
  if (interrupt_handler != nullptr) interrupt_handler();
  ExitProcess(255);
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

uint16_t create(const char* name, bool read_back, Handle* handle, FileId* id) {
  // The name is looked at first: a folder or a link is refused without being opened.
  const DWORD attributes = GetFileAttributesA(name);
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlain) != 0) return kAccessDenied;
  // Sharing nothing but deletion is the lock: a second open of the file fails with a sharing
  // violation before anything is truncated. Deletion stays shared, as a POSIX folder lets
  // whoever may write it delete a file; the deletion at the end makes sure the name still
  // leads to the file. A read-only file is refused with access denied. A link that appeared
  // since the look is opened as itself, not followed, and nothing is truncated before the
  // checks.
  DWORD access = GENERIC_WRITE | (read_back ? GENERIC_READ : 0);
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
  *id = id_of(info);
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

uint16_t remove(const char* name, const char* aside, const FileId& id) {
  moved_name = name;
  aside_name = aside;
  // Moved aside, without replacing anything, the name can no longer be renamed over or made
  // anew by anyone who does not know the private name; there it is checked, and deleted only
  // when it is the file id.
  moving_aside = 1;
  if (!MoveFileExA(moved_name, aside_name, 0)) {
    uint16_t error = last_error();
    moving_aside = 0;
    return error;
  }
  // Asking for the attributes alone passes the share mode of anyone who holds the file.
  HANDLE named = CreateFileA(aside_name, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info = {};
  bool ours = named != INVALID_HANDLE_VALUE && GetFileInformationByHandle(named, &info) &&
              id_of(info).device == id.device && id_of(info).file == id.file;
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  if (!ours) {
    // Somebody else's file goes back; should a newer one have taken the name meanwhile, it
    // keeps the private name rather than replace it.
    MoveFileExA(aside_name, moved_name, 0);
    moving_aside = 0;
    return kFileNotFound;
  }
  uint16_t error = DeleteFileA(aside_name) ? 0 : last_error();
  moving_aside = 0;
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
