// The host code-page service: the only way the codec and the digest learn how a character is
// written in the host's ANSI code page, and which characters a byte or a byte pair stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// A text is a sequence of UTF-16 code units; each code unit is one character.
using Text = std::u16string;
using TextView = std::u16string_view;
// Bytes of any value, in order, of any length (odd lengths included).
using ByteString = std::string;
using ByteView = std::string_view;
// The code of one character in the ANSI code page: 0..255 for a single-byte character,
// lead * 256 + trail for a double-byte one (negative, since every lead byte is above 127).
using AnsiCode = std::int16_t;

// The tables AnsiBytesToText reads directly for a double-byte code page (see CharTables).
struct PairTables {
    // 65536 entries: at lead * 256 + trail, for a lead byte and a trail byte other than 0, the
    // one character of the pair (the Unicode default character where the pair is unmapped); at
    // each byte below 0x80, that byte.
    const char16_t* chars;
    // By byte, 1 where it is a lead byte, else 0.
    std::uint8_t lead[256];
};

// Both adapters give what the Windows API gives on a host whose ANSI code page is this one:
//  - AnsiCodes: WideCharToMultiByte of each code unit on its own, best fit included; a character
//    the code page cannot represent, a lone surrogate among them, becomes the default byte 0x3F.
//    (Each code unit is converted alone, so a surrogate pair also becomes two 0x3F.)
//  - AppendChars: MultiByteToWideChar of one or two bytes with no flags. A lead byte followed by a
//    non-zero byte gives one character, the code page's Unicode default character where the pair is
//    unmapped; a lead byte with nothing after it gives the default character; a lead byte followed
//    by 0x00 gives the default character and U+0000; any other byte gives its own character.
//    A pair whose first byte is not a lead byte therefore gives two characters.
class CodePage {
public:
    virtual ~CodePage() = default;

    // The code page's number, such as 936.
    virtual unsigned Number() const = 0;
    // Writes the AnsiCode of text[i] to codes[i] for every i.
    virtual void AnsiCodes(TextView text, AnsiCode* codes) const = 0;
    // Appends the characters that `count` (1 or 2) bytes stand for.
    virtual void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const = 0;
    // Appends, in order, the characters of `count` codes of one or two bytes each: a code 0..255
    // is that one byte, any other the pair of lead byte code / 256 (above 127) and trail byte
    // code % 256. Each gives what AppendChars gives for its bytes; this is the bulk form.
    virtual void AppendCharsOfCodes(const AnsiCode* codes, std::size_t count, Text& out) const;

    // AnsiCodes as a table of 65536 entries, for TextToAnsiBytes to read directly; an adapter
    // that keeps none gives nullptr, and the codec calls AnsiCodes instead. By code unit, the
    // bytes of its AnsiCode: bits 0 to 7 the first byte (the lead byte of a pair), bits 8 to 15
    // the second or 0, and from bit 16 on the count of bytes, 1 or 2.
    virtual const std::uint32_t* ByteTable() const { return nullptr; }
    // Whether every code unit below 0x80 has itself as its code, one byte of the same value; the
    // codec then writes runs of them without looking each up. False where the adapter cannot know.
    virtual bool AsciiIsItself() const { return false; }
    // For a code page with lead bytes whose every byte below 0x80 is its own character, the
    // characters of the pairs, for AnsiBytesToText to read directly; any other code page, or an
    // adapter that keeps none, gives nullptr, and the codec calls AppendCharsOfCodes instead.
    virtual const PairTables* CharTables() const { return nullptr; }
};

namespace codepage {

// A code's bytes packed as ByteTable packs them, and back.
constexpr std::uint32_t PackBytes(AnsiCode code) {
    const unsigned v = static_cast<std::uint16_t>(code);  // a double-byte code is above 255
    return v > 0xFF ? (v >> 8) | ((v & 0xFF) << 8) | (2u << 16) : v | (1u << 16);
}
constexpr AnsiCode UnpackBytes(std::uint32_t bytes) {
    // The first byte, moved up by the second's place when there are two.
    return static_cast<AnsiCode>(((bytes & 0xFF) << (8 * ((bytes >> 16) - 1))) | ((bytes >> 8) & 0xFF));
}

// The table-driven adapter for one of the Windows ANSI code pages (874, 932, 936, 949, 950,
// 1250 to 1258). Throws std::invalid_argument naming the number when it is not one of them.
// On Windows, only korvan.exe has it (its library korvan-portable).
const CodePage& Portable(unsigned number);
// The numbers Portable accepts, in ascending order.
std::vector<unsigned> PortableNumbers();
// The same numbers as a person reads them: "874, 932, 936, 949, 950 and 1250 to 1258".
std::string PortableNumbersText();
// Why a number is not one of them, the one wording every front end gives: "code page 437 is not
// supported; the supported code pages are 874, ...", with the number as the caller writes it (a
// host's may be negative, or beyond 64 bits).
std::string UnsupportedText(std::string_view number);
// The adapter a setting names: `setting` is the number in decimal digits and nothing else (no
// sign, space or prefix), as an option or an environment variable gives it. When it is not a
// number, or not an accepted one, throws std::invalid_argument with a message that begins with
// `origin` (where the setting came from) and lists the supported code pages; the message never
// repeats a setting that is not a number, which may hold any bytes.
const CodePage& Portable(std::string_view setting, std::string_view origin);
// The adapter a value of the KORVAN_CODEPAGE environment variable names: 936 when it is null or
// empty, else as Portable(setting, origin) with the variable as the origin.
const CodePage& Default(const char* setting);
// Why the process has no default code page (see Host), or nullptr when it has one. The text
// lives as long as the process.
const char* HostError();
#ifdef _WIN32
// The host's ANSI code page (CP_ACP), through the Windows API.
const CodePage& Windows();
#endif

// The code page this process converts with when the caller names none. On Windows, the host's
// ANSI code page, except in korvan.exe. Elsewhere, and in korvan.exe, Default() of the KORVAN_CODEPAGE environment variable, read once, at
// the first call, and kept for the life of the process: later changes of the variable have no
// effect. While that value names no code page, every call throws std::invalid_argument with the
// reason; it never falls back silently.
const CodePage& Host();

// The code page that applies when none is named.
inline constexpr unsigned kDefaultNumber = 936;

}  // namespace codepage
}  // namespace korvan
