// A keyed digest of a byte stream, with which the scratch file read back is proved to hold
// the bytes that were written to it. Internal to the file layer.
#pragma once

#include <cstdint>

namespace frame {

inline constexpr uint32_t kDigestChunk = 128;

// Drawn from the system's random source for each run, so that no other process can compute a
// change of the scratch file that the digest would miss.
struct DigestKey {
  uint32_t words[kDigestChunk / 4];
  uint64_t start;
};

// The digest of the bytes added so far. It does not depend on how the bytes were split into
// calls: a short read adds what it got, and the next read goes on from there.
struct Digest {
  uint64_t chain = 0;
  uint64_t bytes = 0;
  uint32_t partial = 0;  // bytes of the chunk being filled
  char chunk[kDigestChunk];
};

void start_digest(Digest& digest, const DigestKey& key);
void add_to_digest(Digest& digest, const DigestKey& key, const char* bytes, uint32_t size);
// The digest of all the bytes added; the digest itself is left as it is.
uint64_t digest_value(const Digest& digest, const DigestKey& key);

}  // namespace frame
