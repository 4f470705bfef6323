#pragma once

// The command line of `tarn`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_size.h"
#include "gain_model.h"

struct BoostOptions {
    std::string input;
    std::string output;
    GainPath path = GainPath::Mix;
    float boost = 1.0f;                     // --boost
    float gainDb = 0.0f;                    // --gain-db
    std::optional<std::uint32_t> channels;  // --channels, with --gain-db
    BlockRule block = kDefaultBlockRule;
    std::optional<std::string> plot;
    std::optional<std::string> type;  // --type: the output's file type, whatever its name
    bool noClobber = false;           // --no-clobber
    // --target-lufs: the boost becomes the factor that brings the input's
    // integrated loudness here, measured in a pass of its own.
    std::optional<double> targetLufs;
};

// The name of standard input (as IN) and standard output (as OUT).
inline constexpr const char* kStandardStreamName = "-";

// What goes to standard output after each file.
enum class Report { Summary, Json, Quiet };

enum class CommandKind { Help, Version, Boost };

struct Command {
    CommandKind kind = CommandKind::Help;
    // One file's job; in a batch the options every file shares.
    BoostOptions boost;
    // -o DIR: a batch of `inputs`, each written to DIR under its own name.
    std::optional<std::string> outputDir;
    std::vector<std::string> inputs;
    Report report = Report::Summary;
};

// Where a batch writes `input`: `directory`, under the input's last name.
std::string BatchOutput(const std::string& directory, const std::string& input);

// The arguments after the program name. Throws UsageError.
Command ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();
