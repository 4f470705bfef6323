#include "byte_text.h"

#include <algorithm>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr unsigned char kDelete = 0x7F;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char32_t kLastC1Control = 0x9F;

void AppendHex(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or
// 0: no overlong form, no surrogate, nothing above U+10FFFF. Its code point
// goes to `codePoint`.
std::size_t Utf8Length(std::string_view bytes, char32_t& codePoint)
{
    // The lead byte gives the length, its bits and the least code point
    // that needs that length.
    struct Lead {
        unsigned char first, last, bits;
        std::size_t length;
        char32_t lowest;
    };
    constexpr Lead kLeads[] = {
        {0xC2, 0xDF, 0x1F, 2, 0x80}, {0xE0, 0xEF, 0x0F, 3, 0x800}, {0xF0, 0xF4, 0x07, 4, 0x10000}};
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t lowest = 0;
    for (const Lead& l : kLeads) {
        if (lead < l.first || lead > l.last) continue;
        length = l.length;
        lowest = l.lowest;
        codePoint = lead & l.bits;
    }
    if (length == 0) return 0;
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (!IsContinuation(next)) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < lowest || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string EscapedControls(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= kFirstPrintable && byte <= kLastPrintable) {
            out += name[at];
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = byte > kDelete ? Utf8Length(name.substr(at), codePoint) : 0;
        if (length != 0 && codePoint > kLastC1Control) {
            out.append(name.substr(at, length));
            at += length;
            continue;
        }
        // A control character, whole, or a byte that is not UTF-8.
        for (std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at)
            AppendHex(out, static_cast<unsigned char>(name[at]));
    }
    return out;
}

std::string EscapedBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < kFirstPrintable || byte > kLastPrintable) {
            AppendHex(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}
