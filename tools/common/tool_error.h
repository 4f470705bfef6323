#pragma once

// Failures that end the run with a one-line message on standard error.

#include <stdexcept>
#include <string>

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
