#include "frame/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

frame::DigestKey key_from(uint32_t seed) {
  frame::DigestKey key;
  uint32_t state = seed;
  for (uint32_t& word : key.words) word = state = state * 134775813u + 1;
  key.start = static_cast<uint64_t>(state) << 32 | (state * 134775813u + 1);
  return key;
}

// The digest of bytes added in pieces of the given sizes, one after another, the last size
// repeated until all are added.
uint64_t digest_of(const std::string& bytes, const frame::DigestKey& key,
                   const std::vector<uint32_t>& pieces) {
  frame::Digest digest;
  frame::start_digest(digest, key);
  size_t at = 0;
  for (size_t piece = 0; at < bytes.size(); ++piece) {
    uint32_t size = pieces[piece < pieces.size() ? piece : pieces.size() - 1];
    if (size > bytes.size() - at) size = static_cast<uint32_t>(bytes.size() - at);
    frame::add_to_digest(digest, key, bytes.data() + at, size);
    at += size;
  }
  EXPECT_EQ(digest.bytes, bytes.size());
  return frame::digest_value(digest, key);
}

std::string pair_lines(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) lines += std::to_string(i) + " " + std::to_string(i * 7) + "\r\n";
  return lines;
}

// Written in whole blocks and read back in whatever pieces the system gives: a short read
// must never look like a change.
TEST(Digest, DoesNotDependOnHowTheBytesAreSplit) {
  const frame::DigestKey key = key_from(1);
  for (size_t size : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{3000}}) {
    const std::string bytes = pair_lines(400).substr(0, size);
    const uint64_t in_blocks = digest_of(bytes, key, {128});
    for (const std::vector<uint32_t>& pieces : std::vector<std::vector<uint32_t>>{
             {1}, {64}, {127}, {129}, {300}, {5, 128, 1, 250}, {0, 64, 0, 128}}) {
      EXPECT_EQ(digest_of(bytes, key, pieces), in_blocks) << size << " bytes";
    }
  }
}

// Changes of the bytes between the two passes, among them one made to cancel out in a digest
// without a key: bit 63 of one 64-bit word and bit 28 of the fourth word after it, which undo
// each other in a lane of (lane ^ word) * odd constant rotated by 29.
TEST(Digest, TellsAChangedStreamFromTheWrittenOne) {
  const std::string written = pair_lines(300);
  auto flipped = [&](std::vector<std::pair<size_t, char>> flips) {
    std::string changed = written;
    for (auto [at, bits] : flips) changed[at] = static_cast<char>(changed[at] ^ bits);
    return changed;
  };
  auto swapped = [&](size_t first, size_t second, size_t length) {
    std::string changed = written;
    for (size_t i = 0; i < length; ++i) std::swap(changed[first + i], changed[second + i]);
    return changed;
  };
  struct Case {
    const char* what;
    std::string changed;
  } cases[] = {
      {"one bit", flipped({{5, 1}})},
      {"two words that cancel without a key", flipped({{8 * 3 + 7, '\x80'}, {8 * 7 + 3, 0x10}})},
      {"the same in the last short chunk", flipped({{written.size() - 2, 1}})},
      {"two bytes swapped", swapped(0, 1, 1)},
      {"two 4-byte words swapped", swapped(128, 132, 4)},
      {"two blocks swapped", swapped(0, 128, 128)},
      {"zeros over a line", written.substr(0, 200) + std::string(12, '\0') + written.substr(212)},
      {"a line end moved", written.substr(0, 40) + "\r\n" + written.substr(42)},
      // The two halves of a chunk are summed against different words of the key, so that
      // the sum tells them apart.
      {"the two halves of a block swapped", swapped(128, 192, 64)},
  };
  for (uint32_t seed : {1u, 2u, 77u}) {
    const frame::DigestKey key = key_from(seed);
    const uint64_t expected = digest_of(written, key, {128});
    for (const Case& c : cases) {
      ASSERT_EQ(c.changed.size(), written.size()) << c.what;
      ASSERT_NE(c.changed, written) << c.what;
      EXPECT_NE(digest_of(c.changed, key, {128}), expected) << c.what << ", key " << seed;
    }
  }
}

// The last chunk of a stream that is not a whole number of chunks counts however short it is:
// a change of the one byte past the last whole chunk is seen, whether that byte came alone or
// with the chunk before it.
TEST(Digest, TellsAChangeInTheLastShortChunk) {
  for (size_t size : {size_t{1}, size_t{129}, size_t{20 * 128 + 1}, size_t{20 * 128 + 127}}) {
    const std::string written = pair_lines(400).substr(0, size);
    std::string changed = written;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    for (uint32_t seed : {1u, 2u, 77u}) {
      const frame::DigestKey key = key_from(seed);
      for (const std::vector<uint32_t>& pieces : std::vector<std::vector<uint32_t>>{
               {128}, {1}, {static_cast<uint32_t>(size - 1), 1}}) {
        EXPECT_NE(digest_of(changed, key, pieces), digest_of(written, key, pieces))
            << size << " bytes, key " << seed << ", pieces of " << pieces[0];
      }
    }
  }
}

TEST(Digest, TheKeyChangesTheDigestOfTheSameBytes) {
  const std::string bytes = pair_lines(50);
  EXPECT_NE(digest_of(bytes, key_from(1), {128}), digest_of(bytes, key_from(2), {128}));
  EXPECT_NE(digest_of("", key_from(1), {128}), digest_of("", key_from(2), {128}));
}

}  // namespace
