// SHA-256, the sum by which the manifest pins each file and the package record each file that
// pack wrote.
#pragma once

#include <string>
#include <string_view>

namespace digest {

// The SHA-256 of bytes as 64 lower-case hexadecimal digits, as sha256sum writes it.
std::string sha256(std::string_view bytes);

}  // namespace digest
