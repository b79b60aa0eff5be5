// The files of a run, written through a stage of many 128-byte blocks, the check that follows
// every statement, and the failure stop; zumbuild's scratch file, read back block by block
// straight into the test file's stage, proved against the digest of what was written, and
// deleted only while its name leads to it. The state of the files is here alone.
//
// A file's bytes are staged, and its whole blocks written one after another in a tight loop
// when the stage is full, at the close, and before a failure is reported. Each block keeps the
// check site of the statement that filled it, so a block that fails is reported where it
// would have been had it been written at once; what is on disk after any failure is the same,
// since nothing else reaches the disk in between.
#include "frame/file_layer.h"

#include <charconv>
#include <cstring>

#include "frame/digest.h"
#include "frame/file_rules.h"
#include "frame/platform.h"
#include "frame/standard_output.h"

namespace frame {

namespace {
// The code that pending_error gives.
uint16_t pending_code = 0;
}  // namespace

uint16_t pending_error() { return pending_code; }

void clear_pending_error() { pending_code = 0; }

namespace {

// The stage holds kStagedBlocks whole blocks before they are written one after another: the
// work between two system calls then runs warm. Side by side in one bench/run, zumbuild 11 ran
// at 1.051 of its floor with 64, 1.134 with one block written as it fills; all 27 at 1.082 and
// 1.123. Past them is room for the statement that fills the last one.
constexpr uint32_t kStageSize = kStagedBlocks * kBlockSize + 2 * kBlockSize;

enum class Mode : uint8_t { kClosed, kWriting, kReading, kFailed };

struct FileSlot {
  platform::Handle handle = platform::kNoHandle;
  // A scratch file's second handle, taken at its close, which keeps it open and locked until
  // its name is gone.
  platform::Handle kept = platform::kNoHandle;
  Mode mode = Mode::kClosed;
  bool scratch = false;           // written, then read back through the digest
  uint32_t staged = 0;            // bytes in the stage
  uint32_t blocks_with_site = 0;  // whole blocks at its front whose check site is known
  // A scratch file: the digest of what was written so far, or read back so far; once it is
  // read back, the digest and the count of all that was written.
  Digest digest_so_far;
  uint64_t written_digest = 0;
  uint64_t written_bytes = 0;
  DigestKey key;
  uint64_t private_tag = 0;  // makes the private name under which the file is deleted
  uint16_t sites[kStageSize / kBlockSize];
  char stage[kStageSize];
};

FileSlot slots[kFileSlots];

// Set when a statement has filled a block, which the next check gives its site.
bool block_filled = false;
// The site of the staged block whose write failed; 0 while none did.
uint16_t pending_site = 0;

// One write call; a call that takes only part of the bytes is a full disk.
uint16_t write_call(FileSlot& file, const char* bytes, uint32_t size) {
  uint32_t accepted = 0;
  uint16_t error = platform::write(file.handle, bytes, size, &accepted);
  // A call that says it took more than it was given has not done what it was asked either.
  if (error == 0 && accepted != size) {
    error = accepted < size ? platform::kDiskWriteError : platform::kGeneralFailure;
  }
  if (error == 0 && file.scratch) add_to_digest(file.digest_so_far, file.key, bytes, size);
  return error;
}

FileSlot& slot_of(TestFile file) { return slots[file.slot]; }

// Writes the first count whole blocks of the stage and moves the rest to its front. A block
// that fails ends the file: what follows it never reaches the disk.
void flush_blocks(FileSlot& file, uint32_t count) {
  if (file.mode != Mode::kWriting || count == 0) return;
  for (uint32_t block = 0; block < count; ++block) {
    uint16_t error = write_call(file, file.stage + block * kBlockSize, kBlockSize);
    if (error != 0) {
      // A block without a site yet was filled by the statement still to be checked, whose
      // check then reports it.
      pending_code = error;
      pending_site = block < file.blocks_with_site ? file.sites[block] : 0;
      file.mode = Mode::kFailed;
      return;
    }
  }
  const uint32_t written = count * kBlockSize;
  std::memmove(file.stage, file.stage + written, file.staged - written);
  file.staged -= written;
  const uint32_t sited_left = file.blocks_with_site > count ? file.blocks_with_site - count : 0;
  std::memmove(file.sites, file.sites + count, sited_left * sizeof file.sites[0]);
  file.blocks_with_site = sited_left;
}

// Writes what the stage holds, its whole blocks and then the rest in one call.
void write_rest(FileSlot& file) {
  flush_blocks(file, file.staged / kBlockSize);
  if (file.mode == Mode::kWriting && pending_code == 0 && file.staged > 0) {
    pending_code = write_call(file, file.stage, file.staged);
  }
  file.staged = 0;
  file.blocks_with_site = 0;
}

// Takes size bytes that were read straight into the stage, after what it holds, as staged;
// each block they fill gets line_end_site when it ends on a CR or LF, text_site otherwise.
void stage_read(FileSlot& file, uint32_t size, uint16_t text_site, uint16_t line_end_site) {
  file.staged += size;
  for (; file.blocks_with_site < file.staged / kBlockSize; ++file.blocks_with_site) {
    const char last = file.stage[(file.blocks_with_site + 1) * kBlockSize - 1];
    file.sites[file.blocks_with_site] = last == '\r' || last == '\n' ? line_end_site : text_site;
  }
}

// Drops what the stage holds after its first size bytes, and the sites of the blocks that go.
void cut_stage(FileSlot& file, uint32_t size) {
  file.staged = size;
  if (file.blocks_with_site > size / kBlockSize) file.blocks_with_site = size / kBlockSize;
}

// The blocks that the statement just checked has filled get its site.
void give_sites(FileSlot& file, uint16_t site) {
  for (; file.blocks_with_site < file.staged / kBlockSize; ++file.blocks_with_site) {
    file.sites[file.blocks_with_site] = site;
  }
}

// A statement longer than the room left in the stage: its whole blocks go to the disk before
// its check, which reports a failure among them. Kept out of line, so that stage_bytes stays
// small where it is inlined: jatbuild 7, one call per value, ran at 1.03 of its floor so and
// at 1.11 with this inlined too (side by side, 41 runs).
[[gnu::noinline]] void stage_past_its_room(FileSlot& file, const char* bytes, uint32_t size) {
  while (size > kStageSize - file.staged) {
    uint32_t part = kStageSize - file.staged;
    std::memcpy(file.stage + file.staged, bytes, part);
    file.staged = kStageSize;
    bytes += part;
    size -= part;
    flush_blocks(file, kStageSize / kBlockSize);
    if (pending_code != 0) return;
  }
  std::memcpy(file.stage + file.staged, bytes, size);
  file.staged += size;
  block_filled = true;
}

// Every byte of a test passes through here, a few at a time.
void stage_bytes(FileSlot& file, const char* bytes, uint32_t size) {
  if (pending_code != 0) return;
  if (size > kStageSize - file.staged) {
    stage_past_its_room(file, bytes, size);
    return;
  }
  const uint32_t before = file.staged;
  std::memcpy(file.stage + before, bytes, size);
  file.staged = before + size;
  if (before / kBlockSize != file.staged / kBlockSize) block_filled = true;
}

// A file that cannot be created stays closed, with the code pending.
void open_file(FileSlot& file, const char* name, bool scratch) {
  // The key of the digest and the private name of the deletion are drawn before anything is
  // made, so that a failed draw leaves nothing behind.
  if (scratch) {
    struct {
      DigestKey key;
      uint64_t private_tag;
    } drawn;
    uint16_t error = platform::random_bytes(&drawn, sizeof drawn);
    if (error != 0) {
      pending_code = error;
      return;
    }
    file.key = drawn.key;
    file.private_tag = drawn.private_tag;
  }
  platform::Handle handle = platform::kNoHandle;
  uint16_t error =
      platform::create(name, scratch ? kScratchFileRules : kTestFileRules, &handle);
  if (error != 0) {
    pending_code = error;
    return;
  }
  file.handle = handle;
  file.mode = Mode::kWriting;
  file.scratch = scratch;
  file.staged = 0;
  file.blocks_with_site = 0;
  start_digest(file.digest_so_far, file.key);
}

// Writes every whole block that the files hold and whose site is known, then what standard
// output holds and the failure line, and exits with the code. A block that fails then is the
// earlier failure, whose code and site replace the ones given.
[[noreturn]] void fail_stop(uint16_t code, uint16_t site) {
  for (FileSlot& file : slots) {
    pending_code = 0;
    flush_blocks(file, file.blocks_with_site);
    if (pending_code != 0) {
      code = pending_code;
      site = pending_site;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + code / 100 % 10);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  for (int digit = 0; digit < 4; ++digit) line[26 + digit] = kHex[(site >> (12 - 4 * digit)) & 15];
  // The line cannot be reported when standard output fails; the exit code still tells.
  standard_output::write_last({line, sizeof line - 1});
  platform::exit_process(code);
}

[[gnu::noinline]] void check_slow(uint16_t site) {
  if (block_filled) {
    block_filled = false;
    for (FileSlot& file : slots) {
      if (file.mode != Mode::kWriting) continue;
      give_sites(file, site);
      if (file.blocks_with_site >= kStagedBlocks) flush_blocks(file, file.blocks_with_site);
    }
  }
  if (pending_code != 0) fail_stop(pending_code, pending_site != 0 ? pending_site : site);
}

}  // namespace

void create(TestFile file, const char* name) { open_file(slot_of(file), name, false); }

void create_scratch(TestFile file, const char* name) {
  open_file(slot_of(file), name, true);
}

void write_int(TestFile file, int32_t value) {
  char digits[11];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  stage_bytes(slot_of(file), digits, static_cast<uint32_t>(end.ptr - digits));
}

void write_char(TestFile file, char c) { stage_bytes(slot_of(file), &c, 1); }

void write_text(TestFile file, std::string_view text) {
  stage_bytes(slot_of(file), text.data(), static_cast<uint32_t>(text.size()));
}

void end_line(TestFile file) { stage_bytes(slot_of(file), "\r\n", 2); }

void close(TestFile file) {
  FileSlot& slot = slot_of(file);
  if (slot.mode == Mode::kFailed) return;
  write_rest(slot);
  if (slot.mode == Mode::kFailed) return;
  // A scratch file stays open and locked through a second handle, taken only now, until its
  // name is gone: while a file has two descriptors every read and write of it takes the
  // kernel's lock of the file position, and zumbuild 11 ran at 1.026 of its floor with the
  // second one taken at the creation, at 1.003 without it (side by side, 101 runs).
  if (slot.scratch) {
    if (const uint16_t error = platform::keep(slot.handle, &slot.kept); error != 0) {
      if (pending_code == 0) pending_code = error;
      return;
    }
  }
  // A failed close replaces the code of a failed last block.
  if (const uint16_t error = platform::close(slot.handle); error != 0) pending_code = error;
  slot.handle = platform::kNoHandle;
  slot.mode = Mode::kClosed;
}

void finish_writing(TestFile scratch) { write_rest(slot_of(scratch)); }

void rewind_for_reading(TestFile scratch) {
  FileSlot& slot = slot_of(scratch);
  uint16_t error = platform::rewind(slot.handle);
  if (error != 0) {
    pending_code = error;
    return;
  }
  slot.mode = Mode::kReading;
  slot.written_bytes = slot.digest_so_far.bytes;
  slot.written_digest = digest_value(slot.digest_so_far, slot.key);
  start_digest(slot.digest_so_far, slot.key);
}

void copy_scratch_into(TestFile scratch, TestFile to, uint32_t drop, uint16_t text_site,
                       uint16_t line_end_site) {
  if (pending_code != 0) return;
  FileSlot& from = slot_of(scratch);
  FileSlot& out = slot_of(to);
  // The lines are carried whole: a block of the test file goes to the disk only once the
  // line of its last byte is read to its end, as it would line by line.
  uint32_t lines_end = out.staged;
  while (from.digest_so_far.bytes < from.written_bytes) {
    if (out.staged + kBlockSize > kStageSize) {
      flush_blocks(out, lines_end / kBlockSize);
      if (pending_code != 0) return;
      lines_end %= kBlockSize;
    }
    char* into = out.stage + out.staged;
    uint32_t received = 0;
    // A stage still full holds one line that long, and no line that was written is.
    uint16_t error = out.staged + kBlockSize > kStageSize
                         ? platform::kDataError
                         : platform::read(from.handle, into, kBlockSize, &received);
    if (error == 0 && received == 0) error = platform::kDiskReadError;  // cut short
    if (error == 0) {
      // A short read is read on from where it stopped; the digest does not mind the split.
      add_to_digest(from.digest_so_far, from.key, into, received);
      const uint64_t so_far = from.digest_so_far.bytes;
      // More bytes than were written, or as many but others.
      if (so_far > from.written_bytes ||
          (so_far == from.written_bytes &&
           digest_value(from.digest_so_far, from.key) != from.written_digest)) {
        error = platform::kDataError;
      }
    }
    if (error != 0) {
      // The line being read is lost, and so is the site of any block it would have filled.
      pending_code = error;
      cut_stage(out, lines_end);
      return;
    }
    for (uint32_t at = received; at > 0; --at) {
      if (into[at - 1] == '\n') {
        lines_end = out.staged + at;
        break;
      }
    }
    stage_read(out, received, text_site, line_end_site);
  }
  cut_stage(out, out.staged - drop);
  // Every whole block reaches the system before the scratch file is closed and deleted, so
  // that a failure of one of them leaves the scratch file whole.
  flush_blocks(out, out.staged / kBlockSize);
}

void delete_scratch(TestFile scratch, const char* name) {
  FileSlot& slot = slot_of(scratch);
  // The private name: in the folder of the name, "." and the name, "." and the tag drawn for
  // the run in 16 hexadecimal digits, which no other process can guess.
  char private_name[256];
  size_t length = 0;
  size_t folder_end = 0;
  for (; name[length] != '\0'; ++length) {
    if (name[length] == '/' || name[length] == '\\') folder_end = length + 1;
  }
  if (length + 19 >= sizeof private_name) {
    pending_code = platform::kPathNotFound;
    return;
  }
  size_t to = 0;
  for (size_t at = 0; at < folder_end; ++at) private_name[to++] = name[at];
  private_name[to++] = '.';
  for (size_t at = folder_end; at < length; ++at) private_name[to++] = name[at];
  private_name[to++] = '.';
  for (int digit = 15; digit >= 0; --digit) {
    private_name[to++] = "0123456789abcdef"[(slot.private_tag >> (4 * digit)) & 15];
  }
  private_name[to] = '\0';
  uint16_t error = platform::delete_by_private_name(name, private_name, slot.kept);
  slot.kept = platform::kNoHandle;
  if (error != 0) pending_code = error;
}

void write_message(std::string_view text) {
  if (pending_code == 0) pending_code = standard_output::add_message(text);
}

// Out of the header, with its state: link-time optimisation inlines it into every check of the
// generators (only the four of run_frame stay calls). Side by side, 101 runs, jatbuild 7 ran at
// 1.054 of its floor so and at 1.074 with it inline in the header, jatbuild 12 at 1.166 and
// 1.140, zumbuild 11 (41 runs) at 1.022 and 1.018: the same within the noise.
void check_io(uint16_t site) {
  if (pending_code != 0 || block_filled) check_slow(site);
}

}  // namespace frame
