// The component's one public class. Every method is a pure function of its argument, the code
// page and the component's version; any failure inside a method gives the empty text.
#pragma once

#include <korvan/codepage/CodePage.hpp>

namespace korvan {

class URL {
public:
    // Converts with the host's code page (codepage::Host()).
    URL();
    // The object keeps a reference to codePage, which must outlive it; a temporary would be
    // gone by the first call, so it is refused.
    explicit URL(const CodePage& codePage) noexcept : codePage_(&codePage) {}
    explicit URL(const CodePage&& codePage) = delete;

    // Base64 of the ANSI bytes of strText.
    Text EnText(TextView strText) const noexcept;
    // The text whose ANSI bytes strText encodes.
    Text DeText(TextView strText) const noexcept;
    // 32 upper-case hexadecimal digits: MD5 chained three times with case folding between.
    Text GetPass(TextView strText) const noexcept;
    // GetPass of each of `count` texts at once, as 32 digits and a NUL in results[i]; on a
    // failure every result is the empty text.
    void GetPassMany(const TextView* texts, std::size_t count, char (*results)[33]) const noexcept;
    // The major and minor version, as "1.0".
    Text Version() const noexcept;

private:
    const CodePage* codePage_;  // the environment the methods run in, not state of the object
};

}  // namespace korvan
