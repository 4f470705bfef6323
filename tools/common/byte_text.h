#pragma once

// Bytes taken from a file, made fit for a one-line message.

#include <string>
#include <string_view>

// `bytes` with every control byte, DEL and byte above 0x7F written as \xNN
// and a backslash as \\, so a message shows exactly what the file holds and
// never a raw byte that ends or garbles the line.
std::string EscapedBytes(std::string_view bytes);

// A line of text for a person: control characters (C0, DEL and C1) and
// bytes that are not UTF-8 written as \xNN, everything else, valid UTF-8 in
// any script included, as it is. A newline in a file name cannot end the
// line; a message that escapes its own bytes (with EscapedBytes) stays as it
// is.
std::string EscapedControls(std::string_view text);
