// The digest of the scratch file: each 128-byte chunk summed by the keyed multiply-add of
// universal hashing (NH), and the sums chained through a bijective mix.
//
// Two different chunks give the same keyed sum for at most one key in 2^32, whatever their
// bytes, and the mix carries any difference of one sum to the end, so a change that is not
// made knowing the key is missed with a chance of about 2^-32. The 16 multiplications of a
// chunk do not wait for each other; the whole digest costs about what the unkeyed one did.
#include "frame/digest.h"

#include <cstring>

namespace frame {
namespace {

// A bijection of 64-bit values whose every output bit depends on every input bit.
uint64_t mix(uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

uint64_t keyed_sum(const DigestKey& key, const char* chunk) {
  uint32_t words[kDigestChunk / 4];
  std::memcpy(words, chunk, sizeof words);
  uint64_t sum = 0;
  for (uint32_t at = 0; at < kDigestChunk / 4; at += 2) {
    sum += static_cast<uint64_t>(static_cast<uint32_t>(words[at] + key.words[at])) *
           static_cast<uint32_t>(words[at + 1] + key.words[at + 1]);
  }
  return sum;
}

void absorb(uint64_t& chain, const DigestKey& key, const char* chunk) {
  chain = mix(chain ^ keyed_sum(key, chunk));
}

}  // namespace

void start_digest(Digest& digest, const DigestKey& key) {
  digest.chain = key.start;
  digest.bytes = 0;
  digest.partial = 0;
}

void add_to_digest(Digest& digest, const DigestKey& key, const char* bytes, uint32_t size) {
  digest.bytes += size;
  if (digest.partial > 0) {
    uint32_t taken = kDigestChunk - digest.partial < size ? kDigestChunk - digest.partial : size;
    std::memcpy(digest.chunk + digest.partial, bytes, taken);
    digest.partial += taken;
    bytes += taken;
    size -= taken;
    if (digest.partial < kDigestChunk) return;
    absorb(digest.chain, key, digest.chunk);
    digest.partial = 0;
  }
  for (; size >= kDigestChunk; bytes += kDigestChunk, size -= kDigestChunk) {
    absorb(digest.chain, key, bytes);
  }
  std::memcpy(digest.chunk, bytes, size);
  digest.partial = size;
}

uint64_t digest_value(const Digest& digest, const DigestKey& key) {
  uint64_t chain = digest.chain;
  if (digest.partial > 0) {
    // The count of bytes, mixed in last, tells a short chunk from one padded with zeros.
    char padded[kDigestChunk] = {};
    std::memcpy(padded, digest.chunk, digest.partial);
    absorb(chain, key, padded);
  }
  return mix(chain ^ digest.bytes);
}

}  // namespace frame
