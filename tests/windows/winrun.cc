// winrun: starts a Windows program with an exact command line, for the Windows checks under
// wine, where a command line built from Unix arguments gets quotes added around blanks.
//   winrun [--hold FILE] [--no-output] PROGRAM LINE_FILE
// The bytes of LINE_FILE are the whole command line, program name included. --hold keeps FILE
// open for reading and writing while PROGRAM runs, shared for everything, so that a refusal
// can only come from PROGRAM's own share mode; --no-output starts PROGRAM without standard
// output. The exit code is PROGRAM's, or 125 when winrun fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFailed = 125;

int fail(const char* what) {
  std::fprintf(stderr, "winrun: %s failed with %lu\n", what, GetLastError());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const char* held_name = nullptr;
  bool no_output = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    if (std::strcmp(argv[at], "--hold") == 0 && at + 1 < argc) {
      held_name = argv[++at];
    } else if (std::strcmp(argv[at], "--no-output") == 0) {
      no_output = true;
    } else {
      break;
    }
  }
  if (argc - at != 2) {
    std::fprintf(stderr, "usage: winrun [--hold FILE] [--no-output] PROGRAM LINE_FILE\n");
    return kFailed;
  }
  const char* program = argv[at];

  static char line[32768];
  FILE* line_file = std::fopen(argv[at + 1], "rb");
  if (line_file == nullptr) return fail("opening the line file");
  size_t length = std::fread(line, 1, sizeof line - 1, line_file);
  std::fclose(line_file);
  line[length] = '\0';

  HANDLE held = INVALID_HANDLE_VALUE;
  if (held_name != nullptr) {
    held = CreateFileA(held_name, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return fail("holding the file");
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = no_output ? nullptr : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE standard_handles[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
  for (HANDLE standard : standard_handles) {
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE) {
      SetHandleInformation(standard, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return fail("starting the program");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = kFailed;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return static_cast<int>(exit_code);
}
