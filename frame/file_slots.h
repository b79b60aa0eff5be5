// The state of the files of a run, in the file layer's fixed table of slots, and what the
// parts of the file layer share. Internal to the file layer.
#pragma once

#include <cstdint>

#include "frame/digest.h"
#include "frame/platform.h"
#include "frame/test_file.h"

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
  // A scratch file's second handle, which keeps it open and locked from its creation until its
  // name is gone, across the close of handle that comes first.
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
  uint64_t delete_tag = 0;  // makes the private name under which the file is deleted
  uint16_t sites[kStageSize / kBlockSize];
  char stage[kStageSize];
};

FileSlot& slot_of(TestFile file);

// The site of the staged block whose write failed; 0 while none did.
extern uint16_t pending_site;

// One write call; a call that takes only part of the bytes is a full disk.
uint16_t write_call(FileSlot& file, const char* bytes, uint32_t size);
// Writes the first count whole blocks of the stage and moves the rest to its front. A block
// that fails ends the file: what follows it never reaches the disk.
void flush_blocks(FileSlot& file, uint32_t count);

}  // namespace frame::files
