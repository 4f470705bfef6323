#pragma once

// Failures that end the run with a one-line message on standard error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "byte_text.h"

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input, output or format
inline constexpr int kExitUsage = 2;    // a bad command line

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// 'path', quoted for messages.
inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A system error in a user's words where the system's are a puzzle.
inline std::string SystemMessage(int error)
{
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EPIPE:
        return "the reader of the pipe has gone (broken pipe)";
    default:
        return std::strerror(error);
    }
}

// Runs a tool's `body` and returns its exit status; whatever it throws ends
// the run with one line on standard error that names `program` (a newline in
// a file name the message quotes is shown escaped).
inline int RunTool(const char* program, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s (see '%s --help')\n", program, EscapedControls(e.what()).c_str(), program);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, EscapedControls(e.what()).c_str());
    }
    return kExitFailure;
}
