#include "batch_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "boost_job.h"
#include "byte_text.h"
#include "json_summary.h"
#include "output_type.h"
#include "report_stream.h"
#include "stream_pipeline.h"
#include "tool_error.h"

namespace {

constexpr mode_t kNewDirectoryMode = 0777;  // before the umask, as for any new directory

// Makes the directory when it is missing, as `mkdir` does without -p: only
// its last part, so that a mistyped parent makes no tree of folders.
// Returns whether it was made here.
bool PrepareDirectory(const std::string& directory)
{
    struct stat info {};
    if (stat(directory.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw ToolError(Quoted(directory) + " is not a directory");
        return false;
    }
    if (errno == ENOENT && mkdir(directory.c_str(), kNewDirectoryMode) == 0) return true;
    if (errno == EEXIST) return PrepareDirectory(directory);  // made meanwhile
    throw ToolError("cannot use " + Quoted(directory) + " for the outputs: " +
                    (errno == ENOENT ? std::string("its parent directory does not exist") : SystemMessage(errno)));
}

// Where the batch writes its `file`th input: under its own name, with the
// extension of the type --type names.
std::string OutputName(const Command& command, std::size_t file)
{
    return NamedForType(BatchOutput(*command.outputDir, command.inputs[file]), command.boost.type);
}

// Inputs of different types (a.flac, a.wav) take the same name as one type.
void CheckDistinctNames(const Command& command)
{
    std::map<std::string, std::size_t> seen;
    for (std::size_t file = 0; file < command.inputs.size(); ++file) {
        const std::string name = OutputName(command, file);
        const auto [at, fresh] = seen.emplace(name, file);
        if (!fresh)
            throw UsageError(Quoted(command.inputs[at->second]) + " and " + Quoted(command.inputs[file]) +
                             " would both be written to " + Quoted(name));
    }
}

std::size_t WorkerCount(std::size_t files)
{
    // hardware_concurrency() may return 0 when the count is unknown; one worker is the floor.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(cores, files);
}

class Batch {
public:
    Batch(const Command& command, std::FILE* out)
        : m_command(command),
          m_out(out),
          m_progress(STDERR_FILENO, command.inputs.size(), command.report != Report::Quiet)
    {}

    // Returns whether every file succeeded.
    bool Run()
    {
        std::vector<std::thread> workers;
        const std::size_t count = WorkerCount(m_command.inputs.size());
        try {
            for (std::size_t i = 1; i < count; ++i) workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer workers than cores: those started, and this thread, take every file.
        }
        Work();
        for (std::thread& worker : workers) worker.join();
        m_progress.Finish();
        if (!m_reportError.empty()) {
            const std::size_t left =
                m_command.inputs.size() - std::min(m_next.load(), m_command.inputs.size()) + m_stopped.load();
            throw ToolError(m_reportError + "; the batch stopped there" +
                            (left == 0 ? std::string()
                                       : " and left " + std::to_string(left) + " of its " +
                                             std::to_string(m_command.inputs.size()) + " files undone"));
        }
        return !m_anyFailed;
    }

private:
    void Work()
    {
        // Once the reports cannot be written no file is started, and those
        // under way stop at their next chunk, their temporaries removed.
        while (!m_reportFailed) {
            const std::size_t file = m_next++;
            if (file >= m_command.inputs.size()) break;
            Process(file);
        }
    }

    void Process(std::size_t file)
    {
        BoostOptions options = m_command.boost;
        options.input = m_command.inputs[file];
        options.output = OutputName(m_command, file);
        m_progress.Started(file);
        std::string error;
        std::string report;
        try {
            report = ReportText(m_command.report, RunBoost(options, {-1, &m_progress, file}, &m_reportFailed));
        } catch (const StopRequest&) {
            // Its output is not written; the batch's own line counts it.
            m_progress.Ended(file, true);
            ++m_stopped;
            return;
        } catch (const std::bad_alloc&) {
            error = "out of memory";
        } catch (const std::exception& e) {
            error = e.what();
        }
        m_progress.Ended(file, !error.empty());
        if (error.empty()) {
            Publish(report);
            return;
        }
        m_anyFailed = true;
        m_progress.Print("tarn: " + EscapedControls(options.input + ": " + error) + "\n");
        if (m_command.report == Report::Json) Publish(JsonFailure(options.input, options.output, error));
    }

    // One file's report, whole, apart from the others'; text summaries are
    // kept apart by an empty line.
    void Publish(const std::string& text)
    {
        if (text.empty()) return;
        const std::lock_guard<std::mutex> lock(m_outMutex);
        if (m_reportFailed) return;
        try {
            WriteReport(m_out, (m_published && m_command.report == Report::Summary ? "\n" : "") + text);
        } catch (const ToolError& e) {
            m_reportError = e.what();
            m_reportFailed = true;
        }
        m_published = true;
    }

    const Command& m_command;
    std::FILE* m_out;
    BatchProgress m_progress;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_anyFailed{false};
    std::mutex m_outMutex;
    bool m_published = false;
    std::atomic<bool> m_reportFailed{false};
    std::atomic<std::size_t> m_stopped{0};
    std::string m_reportError;  // under m_outMutex, read once the workers end
};

}  // namespace

int RunBatch(const Command& command, std::FILE* out)
{
    CheckDistinctNames(command);
    const std::string& directory = *command.outputDir;
    const bool made = PrepareDirectory(directory);
    // A directory made for a batch that wrote nothing goes again.
    struct RemoveIfEmpty {
        const std::string& path;
        bool made;
        ~RemoveIfEmpty()
        {
            if (made) rmdir(path.c_str());
        }
    } cleanup{directory, made};
    return Batch(command, out).Run() ? kExitSuccess : kExitFailure;
}
