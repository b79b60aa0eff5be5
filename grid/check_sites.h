// The check sites of jatbuild's writers, which the failure line names, in one table that
// grid/jatbuild.cc proves different from each other and from the frame's.
#pragma once

#include <cstdint>

namespace grid::site {

// The header line "rows cols" of the matrices, the single row and the single column.
inline constexpr uint16_t kHeader = 0x0201;
// A value of a matrix and the blank after it; the last value of a row; the line end after it.
inline constexpr uint16_t kMatrixValue = 0x0202;
inline constexpr uint16_t kMatrixRowEnd = 0x0203;
inline constexpr uint16_t kMatrixLineEnd = 0x0204;
// A value of the single row and the blank after it; its last value.
inline constexpr uint16_t kRowValue = 0x0205;
inline constexpr uint16_t kRowLastValue = 0x0206;
// A value of the single column and the line end after it, as one site; its last value.
inline constexpr uint16_t kColumnValue = 0x0207;
inline constexpr uint16_t kColumnLastValue = 0x0208;
// The spiral grid's header line, a value and the blank after it, the last value of a row and
// the line end after it.
inline constexpr uint16_t kSpiralHeader = 0x0211;
inline constexpr uint16_t kSpiralValue = 0x0212;
inline constexpr uint16_t kSpiralRowEnd = 0x0213;
inline constexpr uint16_t kSpiralLineEnd = 0x0214;

inline constexpr uint16_t kGrid[] = {kHeader,       kMatrixValue,  kMatrixRowEnd, kMatrixLineEnd,
                                     kRowValue,     kRowLastValue, kColumnValue,  kColumnLastValue,
                                     kSpiralHeader, kSpiralValue,  kSpiralRowEnd, kSpiralLineEnd};

}  // namespace grid::site
