#pragma once

// Runs of the tarn binary the tool tests are built with (TARN_TOOL).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tool_test_support.h"

namespace tool_test {

inline RunResult RunTarn(const std::vector<std::string>& args, bool stderrTerminal = false)
{
    return RunProgram(TARN_TOOL, args, stderrTerminal);
}

// Runs tarn with its standard output a pipe whose reader has already gone,
// as `tarn ... | head` gives once head has ended, and SIGPIPE at its default.
inline RunResult RunTarnIntoClosedPipe(const std::vector<std::string>& args)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    close(out[0]);
    std::vector<std::string> words = {TARN_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        execv(TARN_TOOL, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    RunResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        result.err.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline int StartTarn(const std::vector<std::string>& args) { return StartProgram(TARN_TOOL, args); }

}  // namespace tool_test
