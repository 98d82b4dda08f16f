/*
 * Test helpers shared by the suites: capturing standard output in-process, scratch directories,
 * whole-file reading and writing, a binary assembler that can reverse byte order, and RunPath,
 * which forks and runs a built program with pipes on its three standard streams. RunPath builds
 * the child's argument and environment arrays before forking and applies the options' redirections
 * and resource limits in the child. The parent then polls, feeding standard input and draining
 * both outputs until they close, and may kill the child when its resident memory passes a limit.
 * The helpers' own failures are recorded with ADD_FAILURE rather than thrown, so each still
 * returns a usable empty value.
 */
#include "kolv_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kolv_test {

std::string Captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    // Output that printf wrote inside f may still sit in the stdio buffer; without this flush it
    // would miss the capture.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // gtest writes its failure messages to standard output, so messages from f end up in the
    // capture; they are echoed to standard error so that a failing test still shows them.
    if (::testing::Test::HasFailure()) fprintf(stderr, "%s", out.c_str());
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the trailing XXXXXX in place, so it needs
    // the writable, NUL-terminated copy built below.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kolv-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
        // On failure mPath stays empty: the destructor then removes nothing, and file(name) yields
        // "/" + name.
        return;
    }
    mPath = buf.data();
}

TempDir::~TempDir() {
    if (!mPath.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(mPath, ec);
    }
}

std::string TempDir::file(const std::string& name) const {
    return mPath + "/" + name;
}

std::string BinDir() {
    const char* dir = std::getenv("KOLV_BIN_DIR");
    if (!dir || !*dir) {
        ADD_FAILURE() << "KOLV_BIN_DIR is not set (run the tests through ctest)";
        // The test is already marked failed; the fallback only lets the caller go on.
        return "bin";
    }
    return dir;
}

RunResult Run(const std::string& name, const std::vector<std::string>& args,
              const RunOptions& options) {
    return RunPath(BinDir() + "/" + name, args, options);
}

namespace {

std::vector<std::string> BuildEnvironment(const RunOptions& options) {
    // The map collapses duplicate names, with the last occurrence in environ winning, and yields
    // the entries sorted by name; entries without '=' are dropped. Removals come before additions,
    // so a name that is both in unsetEnv and in env ends up set to env's value.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& kv : options.env) env[kv.first] = kv.second;
    std::vector<std::string> out;
    for (const auto& kv : env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

bool HasSanitizerReport(const std::string& err) {
    // Any one of these markers in standard error counts as a report.
    static const char* const markers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                          "runtime error:", "WARNING: AddressSanitizer"};
    for (const char* m : markers)
        if (err.find(m) != std::string::npos) return true;
    return false;
}

// What process pid holds in memory now (VmRSS), in kilobytes; 0 when it
// cannot be told (the process has gone).
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

RunResult RunPath(const std::string& path, const std::vector<std::string>& args,
                  const RunOptions& options) {
    RunResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // Because of O_CLOEXEC, the executed program keeps no pipe end except the copies that dup2
    // places on 0, 1 and 2, since those copies do not inherit the flag.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }

    // Arguments and environment are built before fork, so between fork and execve the child only
    // calls functions that do not allocate.
    std::vector<std::string> envStrings = BuildEnvironment(options);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    argStrings.push_back(path);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        if (options.closeStandardStreams) {
            // With the streams closed, the pipe ends are left alone; O_CLOEXEC closes them at
            // execve, so the program starts with nothing on descriptors 0, 1 and 2.
            close(0);
            close(1);
            close(2);
        } else {
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            if (!options.stdoutPath.empty()) {
                // The path is opened without O_CREAT, so it must already exist. Without O_APPEND,
                // writes start at offset 0.
                const int fd = open(options.stdoutPath.c_str(),
                                    O_WRONLY | (options.stdoutAppend ? O_APPEND : 0));
                if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
                close(fd);
            }
            if (options.stdoutReaderGone) {
                int gone[2];
                // Both ends are closed once the write end sits on descriptor 1, so the pipe has no
                // reader. An ignored SIGPIPE stays ignored across execve, so a write fails with
                // EPIPE instead of ending the program.
                if (pipe(gone) != 0 || dup2(gone[1], 1) < 0) _exit(126);
                close(gone[0]);
                close(gone[1]);
                signal(SIGPIPE, SIG_IGN);
            }
        }
        if (options.fileSizeLimitBytes >= 0) {
            const rlim_t bytes = rlim_t(options.fileSizeLimitBytes);
            struct rlimit limit;
            // Only the soft limit is lowered and the hard limit is kept as read. With SIGXFSZ
            // ignored across execve, an oversized write fails with EFBIG instead of ending the
            // program.
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            limit.rlim_cur = bytes;
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (options.addressSpaceKb > 0) {
            // Kilobytes become bytes (65536 gives 67108864). Soft and hard limits are both set, so
            // the program cannot raise its own limit.
            const rlim_t bytes = rlim_t(options.addressSpaceKb) * 1024;
            const struct rlimit limit = {bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        // Setup failures end the child with 126 and a failed execve with 127. _exit skips the exit
        // handlers and stdio buffers of the child's copy of the test process.
        if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) _exit(126);
        // The alarm survives execve; its default action ends the program.
        if (options.timeLimitSeconds > 0) alarm(options.timeLimitSeconds);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends, so its reads see end-of-file once every holder of the
    // write ends has exited. SIGPIPE is ignored just below, so a program that exits without
    // reading its input makes the next write fail instead of killing the test process.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    // Feed stdin and drain both outputs together so that no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // Empty input, or closed streams, close the pipe at once, so the program reads end-of-file.
    // Otherwise the write end is made non-blocking, so a large input cannot stall the loop while
    // the program waits for its full outputs to be read.
    int inFd = inPipe[1];
    if (options.input.empty() || options.closeStandardStreams) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    char buf[65536];
    bool killed = false;
    // The loop runs until both outputs have closed, not until the process exits.
    while (outFd >= 0 || errFd >= 0) {
        // /proc is read on every pass. After the kill, the watch stops and poll blocks until the
        // pipes close.
        if (options.residentLimitKb > 0 && !killed && ResidentKb(pid) > options.residentLimitKb) {
            kill(pid, SIGKILL);
            killed = true;
        }
        struct pollfd fds[3];
        int n = 0;
        int iIn = -1, iOut = -1, iErr = -1;
        if (inFd >= 0) {
            fds[n] = {inFd, POLLOUT, 0};
            iIn = n++;
        }
        if (outFd >= 0) {
            fds[n] = {outFd, POLLIN, 0};
            iOut = n++;
        }
        if (errFd >= 0) {
            fds[n] = {errFd, POLLIN, 0};
            iErr = n++;
        }
        // Under a watch, the memory is looked at every few milliseconds.
        const int timeout = options.residentLimitKb > 0 && !killed ? 5 : -1;
        if (poll(fds, n, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (iIn >= 0 && fds[iIn].revents) {
            ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            // A write error other than EAGAIN, such as EPIPE once the program has closed its
            // input, counts the input as written, so the descriptor is closed and leaves the poll
            // set.
            if (w < 0 && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        auto drain = [&](int idx, int& fd, std::string& into) {
            // revents also reports POLLHUP and POLLERR, which make read return 0 or fail and so
            // close the descriptor. An interrupted read keeps the descriptor for the next pass.
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0)
                into.append(buf, static_cast<size_t>(r));
            else if (r == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        };
        drain(iOut, outFd, result.out);
        drain(iErr, errFd, result.err);
    }
    if (inFd >= 0) close(inFd);

    int wstatus = 0;
    struct rusage usage = {};
    // wait4 also returns the child's resource usage; on Linux, ru_maxrss is in kilobytes.
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    result.maxResidentKb = usage.ru_maxrss;
    // Signal N maps to 128+N, so SIGKILL (9) gives 137 and SIGALRM (14) gives 142. A status that
    // is neither an exit nor a signal leaves -1.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    if (HasSanitizerReport(result.err))
        ADD_FAILURE() << path << " reported a sanitizer error:\n" << result.err;
    return result;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is checked after close, so a failure while flushing on close is caught too.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void ByteWriter::put(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    // Reversed, the bytes are copied last to first: on a little-endian machine, i16(0x0102) stores
    // 02 01 plainly and 01 02 reversed. raw() bypasses put, so byte strings are never swapped.
    if (mReversed)
        for (size_t i = n; i-- > 0;) mBytes.push_back(c[i]);
    else
        mBytes.append(c, n);
}

ByteWriter& ByteWriter::i8(int8_t v) {
    put(&v, 1);
    return *this;
}
ByteWriter& ByteWriter::i16(int16_t v) {
    put(&v, 2);
    return *this;
}
ByteWriter& ByteWriter::i32(int32_t v) {
    put(&v, 4);
    return *this;
}
ByteWriter& ByteWriter::u32(uint32_t v) {
    put(&v, 4);
    return *this;
}
ByteWriter& ByteWriter::i64(int64_t v) {
    put(&v, 8);
    return *this;
}
ByteWriter& ByteWriter::f32(float v) {
    put(&v, 4);
    return *this;
}
ByteWriter& ByteWriter::f64(double v) {
    put(&v, 8);
    return *this;
}
ByteWriter& ByteWriter::raw(const std::string& bytes) {
    mBytes += bytes;
    return *this;
}

std::string ReverseItems(const std::string& bytes, size_t width) {
    std::string out(bytes);
    // Only whole items are swapped: with width 4, a 6-byte buffer has its first four bytes
    // reversed and its last two kept.
    for (size_t i = 0; i + width <= out.size(); i += width)
        for (size_t a = i, b = i + width - 1; a < b; ++a, --b) std::swap(out[a], out[b]);
    return out;
}

}  // namespace kolv_test
