// The compact form of one code page's best-fit table, generated at build time from the
// bestfitNNN.txt files in codepage/data by codepage/tablegen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan::codepage::detail {

struct PortableTable {
    unsigned number;
    char16_t unicodeDefault;       // the character of an unmapped byte or pair (CPINFO)
    const char16_t* single;        // 256: the character of each byte on its own (MBTABLE)
    const std::uint8_t* lead;      // 256: 0, or 1 + the byte's block in `pairs` (DBCSRANGE)
    const char16_t* pairs;         // 256 per lead byte: the character of lead, trail (DBCSTABLE);
                                   // it follows `single` in memory, so single[256 * lead[b] + t]
                                   // is the character of the pair b, t

    const std::uint8_t* wcIndex;   // 256: the page in `wcPages` of each high byte of a code unit
    const std::uint16_t* wcPages;  // 256 per page: the code of each code unit (WCTABLE)
};

extern const PortableTable kPortableTables[];
extern const std::size_t kPortableTableCount;

}  // namespace korvan::codepage::detail
