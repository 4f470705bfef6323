/*
 * Turns an output name or --type, plus the input's format, into the libsndfile format to write, or
 * a ToolError saying why there is none. OutputContainer looks the type up in one extension table.
 * OutputFormat takes such a type, keeps the input's sample format where the container holds it,
 * tries the channel count and rate, and last weighs the size. NamedForType uses the same table to
 * give a path the extension --type asks for.
 */
#include "output_type.h"

#include <sndfile.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "options.h"
#include "output_size.h"
#include "tool_error.h"

namespace {

struct Extension {
    const char* name;
    OutputType type;
    bool piped;  // written to a pipe: WAV as a stream of unknown length, the others by libsndfile
};

// Names are lower case with their dot, since FindExtension compares exactly. Piping is decided by
// name, not by container: `wav` may go to standard output, `wave` may not.
constexpr Extension kExtensions[] = {
    {".wav", {SF_FORMAT_WAV}, true},          {".wave", {SF_FORMAT_WAV}, false},  {".bwf", {SF_FORMAT_WAV}, false},
    {".flac", {SF_FORMAT_FLAC}, true},        {".aiff", {SF_FORMAT_AIFF}, false}, {".aif", {SF_FORMAT_AIFF}, false},
    {".aifc", {SF_FORMAT_AIFF, true}, false}, {".au", {SF_FORMAT_AU}, false},     {".caf", {SF_FORMAT_CAF}, false},
    {".w64", {SF_FORMAT_W64}, false},         {".rf64", {SF_FORMAT_RF64}, false},
};

// aiffC counts, so .aif equals .aiff but not .aifc; NamedForType relies on this when it decides
// whether a name can stay.
bool operator==(const OutputType& a, const OutputType& b) { return a.container == b.container && a.aiffC == b.aiffC; }

// The extensions' names, with their dots or without them (as --type takes them).
std::string ExtensionList(bool dots, bool pipedOnly = false)
{
    std::string list;
    for (const Extension& e : kExtensions)
        if (e.piped || !pipedOnly) list += (list.empty() ? "" : ", ") + std::string(e.name + (dots ? 0 : 1));
    return list;
}

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, which non-ASCII bytes become
    // where plain char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string LowerExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: `mix.v2/take` has no extension, while
    // `mix.v2/Take.WAV` gives `.wav`.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// An extensible WAV is still a WAV: it keeps its own type.
bool SameContainer(int container, int inputFormat)
{
    const int inputType = inputFormat & SF_FORMAT_TYPEMASK;
    return inputType == container || (container == SF_FORMAT_WAV && inputType == SF_FORMAT_WAVEX);
}

bool Holds(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) == SF_TRUE;
}

// The sample format as the container takes it, or 0 when it holds no such
// samples. 8-bit samples are the same values signed or unsigned.
int SampleFormatFor(int container, int inputFormat)
{
    // An undemanding channel count and rate, so that a failed check here speaks of the samples
    // alone; OutputFormat tries the input's real ones afterwards.
    constexpr int kAnyChannels = 1;
    constexpr int kAnyRate = 44100;
    const int sub = inputFormat & SF_FORMAT_SUBMASK;
    // libsndfile writes unsigned 8-bit AIFF as AIFF-C of a compression type
    // few readers know; AIFF's own 8-bit samples are signed.
    if (container == SF_FORMAT_AIFF && (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8)) return SF_FORMAT_PCM_S8;
    if (Holds(container | sub, kAnyChannels, kAnyRate)) return sub;
    if (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8) {
        // WAV takes only unsigned 8-bit samples and FLAC only signed, so a signed 8-bit input
        // bound for WAV fails the check above and comes out as PCM_U8.
        const int other = sub == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
        if (Holds(container | other, kAnyChannels, kAnyRate)) return other;
    }
    return 0;
}

// A header written into nothing: libsndfile's own refusal of a channel count
// or rate its format check lets through (FLAC's rates, for one).
struct NullSink {
    sf_count_t position = 0;
    sf_count_t length = 0;
};

SF_VIRTUAL_IO NullSinkIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return static_cast<NullSink*>(user)->length; };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* sink = static_cast<NullSink*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink->position : sink->length;
        return sink->position = base + offset;
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void*, sf_count_t count, void* user) {
        auto* sink = static_cast<NullSink*>(user);
        sink->position += count;
        // Rewriting a header after a seek back must not grow the length: 44 bytes written again at
        // position 0 leave it at 44.
        if (sink->position > sink->length) sink->length = sink->position;
        return count;
    };
    io.tell = [](void* user) { return static_cast<NullSink*>(user)->position; };
    return io;
}

std::string WriteRefusal(int format, int channels, int sampleRate)
{
    SF_VIRTUAL_IO io = NullSinkIo();
    NullSink sink;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    // libsndfile keeps the error of a failed open in global state, so the lock is held until the
    // message is read. The mutex is not recursive: a caller of OutputFormat must not already hold
    // it.
    const std::lock_guard<std::mutex> lock(LibraryOpenLock());
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (file == nullptr) return LibraryMessage(nullptr);
    sf_close(file);
    return {};
}

// Plain AIFF is big-endian; libsndfile writes little-endian integer samples
// as AIFF-C ("sowt"), and float samples always as AIFF-C ("fl32").
int AiffByteOrder(int sub, bool aiffC)
{
    const bool integer = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
    return aiffC && integer ? SF_ENDIAN_LITTLE : SF_ENDIAN_FILE;
}

const Extension* FindExtension(const std::string& extension)
{
    for (const Extension& e : kExtensions)
        if (extension == e.name) return &e;
    return nullptr;
}

}  // namespace

OutputType OutputContainer(const std::string& path, const std::optional<std::string>& type)
{
    const bool piped = path == kStandardStreamName;
    if (piped && !type) return {SF_FORMAT_WAV};
    const Extension* e = FindExtension(type ? "." + Lower(*type) : LowerExtension(path));
    if (e != nullptr) {
        if (piped && !e->piped)
            throw ToolError("--type " + *type + " cannot be written to standard output (a pipe); it takes " +
                            ExtensionList(false, true));
        return e->type;
    }
    if (type)
        throw ToolError("--type " + Quoted(*type) + " names no file type tarn writes: it must be one of " +
                        ExtensionList(false));
    throw ToolError(Quoted(path) + " names no file type tarn writes: its extension must be one of " +
                    ExtensionList(true) + " (or give --type)");
}

int OutputFormat(const OutputType& type, const std::string& path, const AudioFileInfo& input)
{
    const int container = type.container;
    int format = input.sfFormat;
    // The same container keeps the input's format whole, byte order included. AIFF goes through
    // the choice below even then, because plain AIFF and AIFF-C share one container value but
    // differ in byte order.
    if (container == SF_FORMAT_AIFF || !SameContainer(container, input.sfFormat)) {
        const std::string typeName = FormatName(container);
        const int sub = SampleFormatFor(container, input.sfFormat);
        if (sub == 0)
            throw ToolError(Quoted(path) + " would be " + typeName + ", which cannot hold the input's " +
                            input.sampleName + " samples (tarn converts nothing)");
        format = container | sub;
        // sub carries no byte order from the input, so a little-endian 16-bit AIFF-C input bound
        // for .aiff becomes big-endian.
        if (container == SF_FORMAT_AIFF) format |= AiffByteOrder(sub, type.aiffC);
        const bool held = Holds(format, input.channels, input.sampleRate);
        const std::string refusal = held ? WriteRefusal(format, input.channels, input.sampleRate) : "";
        if (!held || !refusal.empty())
            throw ToolError(Quoted(path) + " would be " + typeName + ", which cannot hold " +
                            std::to_string(input.channels) + " channels at " + std::to_string(input.sampleRate) +
                            " Hz" + (refusal.empty() ? "" : " (libsndfile: " + refusal + ")"));
    }
    // Without a known length there is nothing to weigh yet; OutputSizeGuard is what counts such an
    // output as it grows.
    if (!input.lengthKnown || !HasSizes32(format)) return format;
    // Each factor is widened first so the product is taken in 64 bits. Stereo at 3 bytes a sample
    // with no metadata may have 715827199 frames, 4294967290 bytes with the 4096 of allowance; one
    // frame more passes the limit, and a WAV becomes RF64.
    const std::uint64_t bytes = static_cast<std::uint64_t>(input.frames) * static_cast<std::uint64_t>(input.channels) *
                                    static_cast<std::uint64_t>(StoredBytes(format)) +
                                HeaderAllowance(input.metadata);
    if (bytes <= kLargest32BitFile) return format;
    const int outputType = format & SF_FORMAT_TYPEMASK;
    if (outputType == SF_FORMAT_WAV || outputType == SF_FORMAT_WAVEX)
        return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    throw ToolError(SizeRefusal(Quoted(path), format));
}

std::string NamedForType(const std::string& path, const std::optional<std::string>& type)
{
    if (!type) return path;
    const std::string extension = LowerExtension(path);
    const Extension* named = FindExtension("." + Lower(*type));
    const Extension* present = FindExtension(extension);
    // `take.aif` with --type aiff keeps its name, and `take.flac` with --type wav becomes
    // `take.wav`. An unknown type is not refused here; OutputContainer does that.
    if (named != nullptr && present != nullptr && named->type == present->type) return path;
    // Lower works byte for byte, so the lowered extension is as long as the one cut off; a path
    // without one just gains the new.
    return path.substr(0, path.size() - extension.size()) + "." + Lower(*type);
}
