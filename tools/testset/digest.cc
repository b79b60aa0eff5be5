// SHA-256 from nettle, which uses the processor's SHA instructions where there are any.
#include "tools/testset/digest.h"

#include <nettle/sha2.h>

namespace digest {

std::string sha256(std::string_view bytes) {
  struct sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t sum[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof sum, sum);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : sum) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace digest
