// SHA-256, the sum by which the manifest pins each file of the set and the record of a package
// each file that pack wrote: taken of bytes as they stream past.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sha256 {

// The sum of bytes added piece by piece.
class Sum {
 public:
  Sum();
  void add(std::string_view bytes);
  // The sum as 64 lower-case hexadecimal digits, as sha256sum writes it; the end of the sum.
  std::string hex();

 private:
  alignas(8) unsigned char context_[128];  // nettle's sha256_ctx, kept out of this header
};

// The sum of bytes at once.
std::string of(std::string_view bytes);

// The sum of an open file from where it stands to its end, read in chunks; false with why set
// when a read fails or an interrupt key comes.
bool of_file(int fd, std::string* sum, std::string* why);

}  // namespace sha256
