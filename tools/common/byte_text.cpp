/*
 * Rewrites a byte string as printable ASCII with fixed-width escapes, so the original bytes can be
 * told apart again.
 */
#include "byte_text.h"

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string EscapedBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would give a wrong index into
        // the hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < kFirstPrintable || byte > kLastPrintable) {
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}
