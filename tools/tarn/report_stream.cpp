/*
 * Writes and flushes report text, turning a failure of either step into a ToolError that names the
 * stream.
 */
#include "report_stream.h"

#include <cerrno>

#include "tool_error.h"

void WriteReport(std::FILE* stream, const std::string& text)
{
    // Zero afterwards means the failure left no error code.
    errno = 0;
    if (std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0) return;
    const int error = errno;
    std::clearerr(stream);
    throw ToolError(std::string("cannot write to ") + (stream == stderr ? "standard error" : "standard output") + ": " +
                    (error != 0 ? SystemMessage(error) : std::string("a write error")));
}
