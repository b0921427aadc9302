// Runs the korvan tool (KORVAN_TOOL) as a user's program does: arguments, an environment, standard
// input through a pipe, standard output through a pipe or into a file, and its exit status.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvan::tooltest {

struct Outcome {
    int status;  // as waitpid gives it
    std::string out, err;
    long peakKiB;  // the tool's peak resident memory
    double seconds;
};

// How the tool is started, beyond its arguments.
struct How {
    std::vector<std::string> env;  // NAME=value added to its environment (KORVAN_CODEPAGE is unset first)
    std::string outputFile;        // standard output goes to this file, truncated, instead of a pipe
    rlim_t fileSizeLimit = RLIM_INFINITY;  // the most bytes it may write to a file
    bool ignorePipe = false;       // SIGPIPE ignored
};

// Writes `bytes` whole to `fd`; false once the reader has gone.
inline bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A running tool and the ends of its pipes: `out` is -1 when its output goes to a file or nowhere.
struct Child {
    pid_t pid;
    int in, out, err;
};

// Starts the tool with `args`. Without `pipeOutput` and an output file, its standard output is a
// pipe whose reading end is already closed.
inline Child Start(const std::vector<std::string>& args, const How& how, bool pipeOutput) {
    std::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading must not end the test
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, how.ignorePipe ? SIG_IGN : SIG_DFL);
        std::signal(SIGXFSZ, SIG_IGN);  // past the size limit a write fails instead
        ::unsetenv("KORVAN_CODEPAGE");
        for (const auto& e : how.env) ::putenv(const_cast<char*>(e.c_str()));
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(in[0], 0);
        if (how.outputFile.empty()) {
            ::dup2(out[1], 1);
        } else {
            const int fd = ::open(how.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) ::_exit(126);
            ::dup2(fd, 1);
        }
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        std::vector<char*> argv{const_cast<char*>(KORVAN_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVAN_TOOL, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!pipeOutput || !how.outputFile.empty()) {
        ::close(out[0]);
        out[0] = -1;
    }
    return {pid, in[1], out[0], err[0]};
}

// Runs the tool with `args`; `feed` writes its standard input (returning early is fine), and
// `take` sees its standard output in pieces as it comes. Without `take` the output pipe is
// closed before the tool starts.
inline Outcome Korvan(const std::vector<std::string>& args, const std::function<void(int fd)>& feed,
                      const std::function<void(std::string_view)>& take, const How& how = {}) {
    const auto start = std::chrono::steady_clock::now();
    const Child child = Start(args, how, static_cast<bool>(take));
    std::thread feeder([&] {
        feed(child.in);
        ::close(child.in);
    });
    Outcome run{};
    std::thread errors([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(child.err, buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<std::size_t>(n));
    });
    if (child.out >= 0) {
        std::vector<char> buf(1 << 16);
        for (ssize_t n; (n = ::read(child.out, buf.data(), buf.size())) > 0;)
            take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        ::close(child.out);
    }
    rusage usage{};
    ::wait4(child.pid, &run.status, 0, &usage);
    feeder.join();
    errors.join();
    ::close(child.err);
    run.peakKiB = usage.ru_maxrss;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Runs the tool on `input` and gathers its whole output.
inline Outcome Korvan(const std::vector<std::string>& args, const std::string& input = "", const How& how = {}) {
    std::string out;
    Outcome r = Korvan(args, [&](int fd) { WriteAll(fd, input); }, [&](std::string_view s) { out += s; }, how);
    r.out = std::move(out);
    return r;
}

inline bool Exited(const Outcome& r, int code) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code; }

}  // namespace korvan::tooltest
