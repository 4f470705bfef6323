/*
 * Starts the host program, waits for it and hands back what it printed. Its two output streams go
 * to temporary files, which are read once the process is over and then deleted. The summary parser
 * and the WAV helpers work on text and bytes already in memory, so they suit both captured output
 * and files read back. Problems are mostly reported as non-fatal GoogleTest failures: a helper
 * still returns, often with an empty or default value, and the calling test goes on.
 */
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block_processor.h"
#include "block_size.h"
#include "process_helpers.h"
#include "riff.h"
#include "win_text.h"

namespace host_test {
namespace {

using tarn::test::ProcessRun;

constexpr DWORD kRunTimeoutMs = 120000;
constexpr wchar_t kHostName[] = L"tarn_host.exe";

// An inheritable file for a child's output.
HANDLE OutputFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::string ReadText(const std::wstring& path)
{
    // Read in binary, so line ends stay exactly as the child wrote them.
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

HostRun RunHostOnce(const std::vector<std::wstring>& args)
{
    const std::wstring program = tarn::test::ProgramDirectory() + L"\\" + kHostName;
    const std::wstring stem = tarn::test::TempPath(L"host_run");
    const std::wstring outPath = stem + L".out";
    const std::wstring errPath = stem + L".err";
    HANDLE out = OutputFile(outPath);
    HANDLE err = OutputFile(errPath);
    const ProcessRun process = tarn::test::RunProcess(program, args, kRunTimeoutMs, out, err);
    // Both handles must be closed before the files are deleted below: they were opened without
    // FILE_SHARE_DELETE, so an open handle would make DeleteFileW fail.
    CloseHandle(out);
    CloseHandle(err);
    HostRun run;
    EXPECT_TRUE(process.started) << "cannot start " << Utf8(program) << " (error " << process.startError << ")";
    // A run that never started keeps the default 0xFFFFFFFF, so it cannot pass for an exit code of
    // 0.
    if (process.started) run.exitCode = process.exitCode;
    if (process.timedOut) {
        ADD_FAILURE() << "tarn_host ran for more than " << kRunTimeoutMs / 1000
                      << " s: " << Utf8(tarn::test::CommandLine(program, args));
    }
    // Read after a timeout too, so the caller gets whatever was written until then.
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}

// Wine 8's Media Session now and then delivers no sample at all on a loaded
// machine, with or without the transform; the host then reports a stall.
bool SessionStalled(const std::vector<std::wstring>& args, const HostRun& run)
{
    const bool session = std::find(args.begin(), args.end(), std::wstring(L"--media-foundation")) != args.end();
    return session && run.err.find(": no media sample of ") != std::string::npos;
}

}  // namespace

HostRun RunHost(const std::vector<std::wstring>& args)
{
    HostRun run = RunHostOnce(args);
    // At most one repeat: the second result is returned even if it stalled again. Failures
    // recorded during the first run, such as a timeout, still count against the test.
    if (!SessionStalled(args, run)) return run;
    const std::string said = run.err.substr(0, run.err.find_last_not_of('\n') + 1);
    std::printf("NOTE: Wine's Media Session stalled (%s); running it once more\n", said.c_str());
    return RunHostOnce(args);
}

std::map<std::string, std::string> ParseSummary(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Split at the first ": " only, so "time: 10: 30" gives the key "time" and the value "10:
        // 30". An empty line or an empty key counts as a failure.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) {
            ADD_FAILURE() << "not a summary line: '" << line << "'";
            continue;
        }
        // emplace keeps the first value of a repeated key, and its false result fails the test.
        EXPECT_TRUE(values.emplace(line.substr(0, colon), line.substr(colon + 2)).second) << "twice: " << line;
    }
    return values;
}

Bytes ReadBytes(const std::wstring& path)
{
    // A file that cannot be opened gives an empty result, the same as an empty file.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::wstring& path, const Bytes& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT leaves this function only; the calling test runs on unless it checks for a fatal
    // failure.
    ASSERT_TRUE(out.good()) << "cannot write " << Utf8(path);
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

WaveLayout LayoutOf(const Bytes& file)
{
    const WaveLayout layout = InspectWave(file.data(), file.size());
    EXPECT_EQ(layout.problem, "");
    return layout;
}

Bytes DataOf(const Bytes& file)
{
    const WaveLayout layout = LayoutOf(file);
    // The failed expectation in LayoutOf does not stop the test, so this keeps an unusable offset
    // and size from being applied to the file.
    if (!layout.problem.empty()) return {};
    const auto first = file.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(layout.dataBytes));
}

StreamFormat StreamFormatOf(const WaveFormatFields& f)
{
    const std::uint16_t kind = f.tag == riff::kTagExtensible ? f.subFormatTag : f.tag;
    // Also what an unsupported format ends up with: 24-bit PCM reaches the last branch, fails the
    // test there and is returned as Signed16.
    SampleEncoding encoding = SampleEncoding::Signed16;
    if (kind == riff::kTagFloat && f.bitsPerSample == 32)
        encoding = SampleEncoding::Float32;
    else if (kind == riff::kTagPcm && f.bitsPerSample == 8)
        encoding = SampleEncoding::Unsigned8;
    else
        EXPECT_TRUE(kind == riff::kTagPcm && f.bitsPerSample == 16) << DescribeWaveFormat(f) << " is not boosted";
    return {static_cast<std::int32_t>(f.sampleRate), f.channels, encoding};
}

Bytes BoostAsWineGraph(const StreamFormat& format, Bytes data, float boost)
{
    const BlockSize block = ComputeBlockSize({BlockRuleKind::WineParser, 0}, format);
    EXPECT_EQ(block.error, BlockSizeError::None);
    BoostBlocks engine(format, boost);
    const std::size_t frameBytes = BlockAlign(format);
    // Without the check for zero, a failed block size would leave `at` where it is and the loop
    // would never end.
    for (std::size_t at = 0; at < data.size() && block.bytes > 0; at += block.bytes) {
        // The last block may be short: 10000 bytes in blocks of 4096 go as 4096, 4096 and 1808.
        const std::size_t bytes = std::min<std::size_t>(block.bytes, data.size() - at);
        // The division drops a partial frame: 1810 bytes of 4-byte frames are passed as 452
        // frames, leaving 2 bytes out of the count.
        EXPECT_EQ(engine.ProcessBlock(data.data() + at, static_cast<std::int32_t>(bytes / frameBytes)), S_OK);
    }
    return data;
}

ScratchDir::ScratchDir()
{
    m_path = tarn::test::TempPath(L"host_test");
    EXPECT_TRUE(CreateDirectoryW(m_path.c_str(), nullptr)) << "cannot create " << Utf8(m_path);
}

ScratchDir::~ScratchDir()
{
    // Names() has finished its search before the first deletion. What DeleteFileW refuses is tried
    // as a folder, and RemoveDirectoryW takes only empty ones, so a test that fills a subfolder
    // must empty it itself.
    for (const std::wstring& name : Names()) {
        const std::wstring path = *this / name;
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
    RemoveDirectoryW(m_path.c_str());
}

std::vector<std::wstring> ScratchDir::Names() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The search promises no order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestNameOf(std::string text)
{
    // The cast matters because isalnum is undefined for negative char values. "8-bit mono" becomes
    // "8_bit_mono"; texts that differ only in punctuation end up with the same name.
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

std::wstring CasesDir() { return Utf16(TARN_HOST_CASES_DIR); }

std::vector<std::string> CaseNames()
{
    std::vector<std::string> names;
    std::ifstream list(std::filesystem::path(CasesDir() + L"\\cases.txt"));
    std::string name;
    while (std::getline(list, name))
        if (!name.empty()) names.push_back(name);
    return names;
}

}  // namespace host_test
