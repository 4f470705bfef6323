#pragma once

// Helpers for the host's tests: runs of the real tarn_host.exe (copied beside
// the test program) with their output captured, files and folders, the
// summary read back, and the engine fed the media samples Wine's parser
// delivers.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stream_format.h"
#include "wave_layout.h"

namespace host_test {

using Bytes = std::vector<std::uint8_t>;

struct HostRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};
// Runs tarn_host.exe with `args`; a run that takes more than two minutes is
// ended and fails the test.
HostRun RunHost(const std::vector<std::wstring>& args);

// "key: value" lines to a map; fails the test on any other line.
std::map<std::string, std::string> ParseSummary(const std::string& text);

Bytes ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const Bytes& bytes);
bool Exists(const std::wstring& path);

// A WAV file's layout; fails the test when it has a problem.
WaveLayout LayoutOf(const Bytes& file);
Bytes DataOf(const Bytes& file);
// The engine's encoding of a format the filter boosts.
StreamFormat StreamFormatOf(const WaveFormatFields& format);

// The filter's processing in Wine's graph, computed here: the data cut into
// media samples of Wine's parser's size, each boosted in place by the
// engine as the filter boosts it.
Bytes BoostAsWineGraph(const StreamFormat& format, Bytes data, float boost);

// A fresh folder in the temporary directory, removed with what is in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }
    // The names in the folder, sorted.
    std::vector<std::wstring> Names() const;

private:
    std::wstring m_path;
};

// A GoogleTest name made of `text`: every character that is not a letter or
// a digit becomes '_'.
std::string TestNameOf(std::string text);

// The folder of the natively made cases (see make_native_cases.sh).
std::wstring CasesDir();
// The cases' names, from its list; empty when it is missing.
std::vector<std::string> CaseNames();

}  // namespace host_test
