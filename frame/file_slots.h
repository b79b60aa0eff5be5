// The state of the files of a run, in the file layer's fixed table of slots, and the steps of
// the stage that the second pass of the scratch file takes. Internal to the file layer; the
// rules of the stage are all in file_layer.cc.
#pragma once

#include <cstdint>

#include "frame/digest.h"
#include "frame/file_layer.h"
#include "frame/platform.h"

namespace frame::files {

// The whole blocks that a file stages before it writes them one after another: the work
// between two system calls then runs warm. Side by side in one bench/run, zumbuild 11 ran at
// 1.051 of its floor with 64, 1.134 with one block written as it fills; all 27 at 1.082 and
// 1.123.
inline constexpr uint32_t kStagedBlocks = 64;
// The staged blocks, and room for the statement that fills the last one.
inline constexpr uint32_t kStageSize = kStagedBlocks * kBlockSize + 2 * kBlockSize;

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

FileSlot& slot_of(TestFile file);

// Writes the first count whole blocks of the stage and moves the rest to its front. A block
// that fails ends the file: what follows it never reaches the disk.
void flush_blocks(FileSlot& file, uint32_t count);
// Writes what the stage holds, its whole blocks and then the rest in one call.
void write_rest(FileSlot& file);
// Takes size bytes that were read straight into the stage, after what it holds, as staged;
// each block they fill gets line_end_site when it ends on a CR or LF, text_site otherwise.
void stage_read(FileSlot& file, uint32_t size, uint16_t text_site, uint16_t line_end_site);
// Drops what the stage holds after its first size bytes, and the sites of the blocks that go.
void cut_stage(FileSlot& file, uint32_t size);

}  // namespace frame::files
