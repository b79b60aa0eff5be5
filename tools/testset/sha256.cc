// SHA-256 from nettle, which uses the processor's SHA instructions where there are any.
#include "tools/testset/sha256.h"

#include <nettle/sha2.h>

#include <new>

#include "tools/files.h"
#include "tools/testset/system.h"

namespace sha256 {
namespace {

// Sum builds nettle's hash state inside its own raw bytes, and of and of_file each drive one Sum
// from start to digest. The build stops here if that state would outgrow or misalign the header's
// buffer.
static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);

}  // namespace

Sum::Sum() {
  sha256_init(new (context_) sha256_ctx);
}

void Sum::add(std::string_view bytes) {
  sha256_update(std::launder(reinterpret_cast<sha256_ctx*>(context_)), bytes.size(),
                reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string Sum::hex() {
  uint8_t sum[SHA256_DIGEST_SIZE];
  // Nettle resets the state as it gives the digest, so a later add would begin a new sum.
  sha256_digest(std::launder(reinterpret_cast<sha256_ctx*>(context_)), sizeof sum, sum);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : sum) {
    // The high half goes first: 0xa7 gives 'a' (10), then '7'.
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::string of(std::string_view bytes) {
  Sum sum;
  sum.add(bytes);
  return sum.hex();
}

bool of_file(int fd, std::string* sum, std::string* why) {
  Sum summed;
  char chunk[1 << 16];
  for (;;) {
    // A long file is read for seconds, and an interrupt key ends the read at the next chunk.
    if (sys::interrupted()) {
      *why = "interrupted";
      return false;
    }
    int64_t got = files::read_some(fd, chunk, sizeof chunk, why);
    if (got < 0) return false;
    if (got == 0) break;
    summed.add(std::string_view(chunk, static_cast<size_t>(got)));
  }
  *sum = summed.hex();
  return true;
}

}  // namespace sha256
