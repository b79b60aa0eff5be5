// io_floor: the fastest possible run of one of our programs. It makes the system calls that a
// run cannot do without, through the programs' own platform layer, with the same sizes, and
// computes nothing, so that bench/run can measure each program against it side by side.
//
//   io_floor NAME BYTES [SCRATCH_BYTES]
//
// writes BYTES bytes to the file NAME in the current directory, first passing SCRATCH_BYTES
// through the scratch file tmp.tmp when that is given (zumbuild). The bytes themselves do not
// matter. Exit code 0, or 1 when a call fails or the arguments are wrong.
#include <cstdint>
#include <cstdlib>

#include "frame/digest.h"
#include "frame/file_layer.h"
#include "frame/file_rules.h"
#include "frame/platform.h"
#include "pairs/pairs.h"

namespace {

using frame::kBlockSize;
using pairs::kScratchName;

char block[kBlockSize];

[[noreturn]] void fail() { platform::exit_process(1); }

void expect(bool holds) {
  if (!holds) fail();
}

platform::Handle create(const char* name, bool scratch) {
  platform::Handle handle = platform::kNoHandle;
  expect(platform::create(name, scratch ? frame::kScratchFileRules : frame::kTestFileRules,
                          &handle) == 0);
  return handle;
}

// One write call for a full block, or for the rest of a file at its close.
void write_bytes(platform::Handle handle, uint64_t size) {
  uint32_t accepted = 0;
  expect(platform::write(handle, block, static_cast<uint32_t>(size), &accepted) == 0 &&
         accepted == size);
}

// Every block of a file but its short rest.
void write_blocks(platform::Handle handle, uint64_t bytes) {
  for (uint64_t index = 0; index < bytes / kBlockSize; ++index) write_bytes(handle, kBlockSize);
}

uint64_t size_argument(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0') fail();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  // What every run does before it looks at its argument: the standard descriptors, what
  // standard output is, and the signals.
  platform::start(argc, argv);
  platform::standard_output_is_device();
  platform::on_interrupt([] {});
  if (argc != 3 && argc != 4) fail();
  const char* name = argv[1];
  uint64_t bytes = size_argument(argv[2]);
  for (char& byte : block) byte = '7';

  platform::Handle test = create(name, false);
  if (argc == 4) {
    uint64_t scratch_bytes = size_argument(argv[3]);
    // The key of the digest and the private name of the deletion, drawn before the file is made.
    char drawn[sizeof(frame::DigestKey) + 8];
    expect(platform::random_bytes(drawn, sizeof drawn) == 0);
    platform::Handle scratch = create(kScratchName, true);
    write_blocks(scratch, scratch_bytes);
    if (scratch_bytes % kBlockSize != 0) write_bytes(scratch, scratch_bytes % kBlockSize);
    expect(platform::rewind(scratch) == 0);
    // The second pass reads the scratch file block by block and hands on the blocks of the
    // test file in runs, as many as a program reads into its stage before the next block no
    // longer fits (65); the end of the file is never read, since the count of bytes written
    // tells where it is.
    constexpr uint64_t kRun = frame::kStagedBlocks + 1;
    const uint64_t reads = (scratch_bytes + kBlockSize - 1) / kBlockSize;
    const uint64_t writes = bytes / kBlockSize;
    char read_buffer[kBlockSize];
    for (uint64_t read = 0, written = 0; read < reads || written < writes;) {
      for (uint64_t end = read + kRun; read < reads && read < end; ++read) {
        uint32_t received = 0;
        expect(platform::read(scratch, read_buffer, kBlockSize, &received) == 0 &&
               received > 0);
      }
      for (uint64_t end = written + kRun; written < writes && written < end; ++written) {
        write_bytes(test, kBlockSize);
      }
    }
    // Every whole block of the test file is written by now; the scratch file is closed, its
    // second handle keeping it open and locked, then deleted under a private name once it is
    // seen to be the file that the second handle holds.
    platform::Handle kept = platform::kNoHandle;
    expect(platform::keep(scratch, &kept) == 0);
    expect(platform::close(scratch) == 0);
    expect(platform::delete_by_private_name(kScratchName, ".tmp.tmp.0000000000007777", kept) == 0);
  } else {
    write_blocks(test, bytes);
  }
  if (bytes % kBlockSize != 0) write_bytes(test, bytes % kBlockSize);
  expect(platform::close(test) == 0);
  platform::exit_process(0);
}
