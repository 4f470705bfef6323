#pragma once

// The command line of `tarn_host`.

#include <string>
#include <vector>

struct HostOptions {
    std::wstring input;
    std::wstring output;
    float boost = 1.0f;
    // --blocks wine: the run fails unless the graph delivered its media
    // samples as Wine's WAVE parser does, the sizes `tarn --blocks wine` takes.
    bool requireWineBlocks = false;
    // --media-foundation: through the registered TarnMF.dll in a Media
    // Session instead of Tarn.ax in a filter graph.
    bool mediaFoundation = false;
};

enum class HostCommandKind { Help, Version, Boost };

struct HostCommand {
    HostCommandKind kind = HostCommandKind::Help;
    HostOptions options;
};

// The arguments after the program name. Throws UsageError.
HostCommand ParseHostCommandLine(const std::vector<std::wstring>& args);

std::string HostHelpText();
// "tarn_host 1.1.0.18110": the project's version, as the module's resource
// carries it.
std::string HostVersionText();
