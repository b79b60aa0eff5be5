// The second pass of the scratch file: read back block by block straight into the test file's
// stage, proved against the digest of what was written, and deleted only while its name leads
// to it.

#include "frame/file_layer.h"
#include "frame/file_slots.h"

namespace frame {

using files::FileSlot;
using files::Mode;
using files::slot_of;

void finish_writing(TestFile scratch) { files::write_rest(slot_of(scratch)); }

void rewind_for_reading(TestFile scratch) {
  FileSlot& slot = slot_of(scratch);
  uint16_t error = platform::rewind(slot.handle);
  if (error != 0) {
    pending_error = error;
    return;
  }
  slot.mode = Mode::kReading;
  slot.written_bytes = slot.digest_so_far.bytes;
  slot.written_digest = digest_value(slot.digest_so_far, slot.key);
  start_digest(slot.digest_so_far, slot.key);
}

void copy_scratch_into(TestFile scratch, TestFile to, uint32_t drop, uint16_t text_site,
                       uint16_t line_end_site) {
  if (pending_error != 0) return;
  FileSlot& from = slot_of(scratch);
  FileSlot& out = slot_of(to);
  // The lines are carried whole: a block of the test file goes to the disk only once the
  // line of its last byte is read to its end, as it would line by line.
  uint32_t lines_end = out.staged;
  while (from.digest_so_far.bytes < from.written_bytes) {
    if (out.staged + kBlockSize > files::kStageSize) {
      files::flush_blocks(out, lines_end / kBlockSize);
      if (pending_error != 0) return;
      lines_end %= kBlockSize;
    }
    char* into = out.stage + out.staged;
    uint32_t received = 0;
    // A stage still full holds one line that long, and no line that was written is.
    uint16_t error = out.staged + kBlockSize > files::kStageSize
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
      pending_error = error;
      files::cut_stage(out, lines_end);
      return;
    }
    for (uint32_t at = received; at > 0; --at) {
      if (into[at - 1] == '\n') {
        lines_end = out.staged + at;
        break;
      }
    }
    files::stage_read(out, received, text_site, line_end_site);
  }
  files::cut_stage(out, out.staged - drop);
  // Every whole block reaches the system before the scratch file is closed and deleted, so
  // that a failure of one of them leaves the scratch file whole.
  files::flush_blocks(out, out.staged / kBlockSize);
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
    pending_error = platform::kPathNotFound;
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
  uint16_t error = platform::delete_scratch(name, private_name, slot.kept);
  slot.kept = platform::kNoHandle;
  if (error != 0) pending_error = error;
}

}  // namespace frame
