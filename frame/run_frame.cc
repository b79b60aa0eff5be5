// The main routine of every program: the test number from the command line, the messages and
// exit codes, and the test file around one generator call.
#include "frame/run_frame.h"

#include <charconv>
#include <cstring>

#include "frame/check_sites.h"
#include "frame/command_tail.h"
#include "frame/file_layer.h"
#include "frame/platform.h"
#include "frame/random_source.h"
#include "frame/standard_output.h"

namespace frame {
namespace {

// Writes what standard output still holds and exits; a failure at this last moment is not
// reported.
[[noreturn]] void end_run(int code) {
  standard_output::flush();
  platform::exit_process(code);
}

// The first argument of the whole tail. The pieces are joined by blanks, which separate
// arguments, so no argument spans two pieces.
std::string_view tail_first_argument() {
  for (int piece = 0; piece < platform::tail_piece_count(); ++piece) {
    std::string_view argument = first_argument(platform::tail_piece(piece));
    if (!argument.empty()) return argument;
  }
  return {};
}

}  // namespace

bool is_accepted(const GeneratorProfile& profile, int32_t value) {
  for (const TestRange& range : profile.accepted) {
    if (range.first <= value && value <= range.last) return true;
  }
  return false;
}

void run_frame(const GeneratorProfile& profile, int argc, char** argv) {
  platform::start(argc, argv);
  standard_output::start();
  platform::on_interrupt(standard_output::flush);

  std::string_view argument = tail_first_argument();
  if (argument.empty()) {
    frame::write_message(profile.usage_message);
    check_io(kSites.usage_message);
    end_run(1);
  }
  int32_t value = parse_number(argument);
  if (!is_accepted(profile, value)) {
    frame::write_message(profile.range_message);
    check_io(kSites.range_message);
    end_run(2);
  }
  // From here on it holds one of the accepted numbers.
  const int16_t test_number = static_cast<int16_t>(value);

  // task code, at most five digits, ".in"
  char name[16] = {};
  std::memcpy(name, profile.task_code.data(), profile.task_code.size());
  char* digits_end = std::to_chars(name + profile.task_code.size(), name + 9, test_number).ptr;
  std::memcpy(digits_end, ".in", 3);

  frame::create(test_file, name);
  check_io(kSites.create_test_file);
  random_source.seed = 0;
  for (const DispatchEntry& entry : profile.dispatch) {
    if (entry.test == test_number) entry.run();
  }
  frame::close(test_file);
  check_io(kSites.close_test_file);
  end_run(0);
}

}  // namespace frame
