#pragma once

// Bytes taken from a file, made fit for a one-line message.

#include <string>
#include <string_view>

// `bytes` with every control byte, DEL and byte above 0x7F written as \xNN
// and a backslash as \\, so a message shows exactly what the file holds and
// never a raw byte that ends or garbles the line.
std::string EscapedBytes(std::string_view bytes);
