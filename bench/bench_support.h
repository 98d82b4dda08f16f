// What the benches share: where a bench writes, how it refuses an argument,
// how it runs another program and how it ends when a step fails.
//
// Where it writes: in the directory it is given, else in $TMPDIR, else in the
// system's temporary directory.  A directory that does not exist (or is no
// directory) is refused with one line naming it, and status 1.  There the
// bench makes a directory of its own (<bench>.XXXXXX) for all it writes, and
// removes it with everything in it when the bench ends: at the end of main,
// and also when it ends early through Fail() or exit() (an atexit handler)
// or on an exception nobody caught (a terminate handler).  Files left for a
// peer script (Keep) go into the given directory itself, and only there:
// they stay after a whole run (Done) and are removed after a failed one;
// with no directory given they live and go with the rest.
#ifndef KOLV_BENCH_SUPPORT_H
#define KOLV_BENCH_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

// Prints "Error: <message>" on stderr and ends with status 1 (the bench's
// directory goes with the atexit handler).
[[noreturn]] inline void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Fail(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("Error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

// Refuses an argument the bench does not take: the message and the usage
// line on stderr, status 1.
[[noreturn]] inline void Refuse(const char* message, const char* argument, const char* usage) {
    std::fprintf(stderr, "Error: %s %s\nusage: %s\n", message, argument, usage);
    std::exit(1);
}

// Refuses the arguments past the first `most`.
inline void AtMost(int argc, char** argv, int most, const char* usage) {
    if (argc - 1 > most) Refuse("unknown argument", argv[most + 1], usage);
}

// A whole number from low to high, or the argument refused.
inline long Whole(const char* text, long low, long high, const char* usage) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high) {
        std::fprintf(stderr, "Error: %s is no whole number from %ld to %ld\nusage: %s\n", text, low,
                     high, usage);
        std::exit(1);
    }
    return value;
}

// A number above low and below high, or the argument refused.
inline double Between(const char* text, double low, double high, const char* usage) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !(value > low && value < high)) {
        std::fprintf(stderr, "Error: %s is no number above %g and below %g\nusage: %s\n", text, low,
                     high, usage);
        std::exit(1);
    }
    return value;
}

// A file's directory ("." when the path names none) and name.
inline std::pair<std::string, std::string> DirAndName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

namespace detail {

struct Places {
    std::string own;                // the bench's own directory, "" before it is made
    std::vector<std::string> kept;  // files left for a peer script
    bool done = false;              // the run was whole: the kept files stay
};

inline Places& State() {
    static Places places;
    return places;
}

// Removes the bench's own directory and, after a failed run, the regular
// files it made for a peer (never a device, nor a link or what it leads to).
inline void Clean() {
    Places& p = State();
    std::error_code ignored;
    if (!p.own.empty()) std::filesystem::remove_all(p.own, ignored);
    if (!p.done)
        for (const std::string& k : p.kept)
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(k, ignored)))
                std::filesystem::remove(k, ignored);
    p.own.clear();
    p.kept.clear();
    p.done = false;
}

[[noreturn]] inline void Terminate() {
    std::string why = "an exception nobody caught";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            why = x.what();
        } catch (...) {
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", why.c_str());
    Clean();
    std::_Exit(1);
}

// Clean runs at exit, and on an exception nobody caught.
inline void Register() {
    State();  // made before the handler is registered, so it outlives it
    static const bool registered = [] {
        std::set_terminate(Terminate);
        return std::atexit(Clean) == 0;
    }();
    if (!registered) Fail("cannot register the removal of the bench's files");
}

}  // namespace detail

// A file for a peer script named on the command line: it stays after a whole
// run (Done) and is removed after a failed one.
inline const std::string& Made(const std::string& path) {
    detail::Register();
    detail::State().kept.push_back(path);
    return path;
}

// The run was whole: the files for the peer stay.
inline void Done() {
    detail::State().done = true;
}

class WorkDir {
public:
    // `name` names the bench; `given` is the directory named on the command
    // line, or null.
    WorkDir(const char* name, const char* given) {
        std::string base;
        if (given) {
            base = mGiven = given;
        } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
            base = tmp;
        } else {
            std::error_code ec;
            base = std::filesystem::temp_directory_path(ec).string();
            if (ec) Fail("no temporary directory: %s", ec.message().c_str());
        }
        struct stat st;
        if (stat(base.c_str(), &st) != 0)
            Fail("cannot use directory %s: %s", base.c_str(), std::strerror(errno));
        if (!S_ISDIR(st.st_mode))
            Fail("cannot use directory %s: %s", base.c_str(), std::strerror(ENOTDIR));
        std::error_code ec;
        std::string pattern =
            (std::filesystem::absolute(base, ec) / (std::string(name) + ".XXXXXX")).string();
        if (ec) Fail("cannot use directory %s: %s", base.c_str(), ec.message().c_str());
        detail::Register();
        if (!mkdtemp(pattern.data()))
            Fail("cannot make a directory in %s: %s", base.c_str(), std::strerror(errno));
        detail::State().own = pattern;
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    ~WorkDir() { detail::Clean(); }

    // The bench's own directory (an absolute path), and a file in it.
    const std::string& Dir() const { return detail::State().own; }
    std::string Path(const std::string& file) const { return Dir() + "/" + file; }
    // A file for a peer script: in the given directory, where it stays after
    // a whole run; with none given, in the bench's own directory.
    std::string Keep(const std::string& file) {
        return mGiven.empty() ? Path(file) : Made(Kept(file));
    }
    // Where Keep puts the file, not taken as made by this run (a file an
    // earlier run may have left).
    std::string Kept(const std::string& file) const {
        return mGiven.empty() ? Path(file) : mGiven + "/" + file;
    }
    bool Keeps() const { return !mGiven.empty(); }
    void Done() { bench::Done(); }

private:
    std::string mGiven;
};

// A file written through stdio, every write checked: a failed write or
// close ends the bench with a message naming the file.
class Output {
public:
    explicit Output(const std::string& path, const char* mode = "wb")
        : mPath(path), mFile(std::fopen(path.c_str(), mode)) {
        if (!mFile) Fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (mFile) std::fclose(mFile);
    }
    FILE* get() const { return mFile; }
    void Put(const void* data, size_t size) {
        if (std::fwrite(data, 1, size, mFile) != size)
            Fail("cannot write %s: %s", mPath.c_str(), std::strerror(errno));
    }
    void Put(const std::string& bytes) { Put(bytes.data(), bytes.size()); }
    void Close() {
        const bool failed = std::ferror(mFile) != 0;
        const int closed = std::fclose(mFile);
        const int error = errno;
        mFile = nullptr;
        if (closed != 0) Fail("cannot write %s: %s", mPath.c_str(), std::strerror(error));
        if (failed) Fail("cannot write %s", mPath.c_str());
    }

private:
    std::string mPath;
    FILE* mFile;
};

inline void WriteBytes(const std::string& path, const void* data, size_t size) {
    Output out(path);
    out.Put(data, size);
    out.Close();
}

// Works in `dir` until the end of the scope (some calls leave their reports
// in the working directory).
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : mPrevious(std::filesystem::current_path()) {
        if (chdir(dir.c_str()) != 0) Fail("cannot enter %s: %s", dir.c_str(), std::strerror(errno));
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    ~InDirectory() {
        if (chdir(mPrevious.c_str()) != 0)
            Fail("cannot return to %s: %s", mPrevious.c_str(), std::strerror(errno));
    }

private:
    std::filesystem::path mPrevious;
};

// A program to run, started directly (no shell).
struct Program {
    Program(std::vector<std::string> arguments) : args(std::move(arguments)) {}
    std::vector<std::string> args;  // args[0] is looked up on PATH when it has no '/'
    std::string out = "/dev/null";  // standard output into this file; "" leaves it
    std::string err;                // standard error into this file; "" leaves it
    std::string in;                 // standard input from this file; "" leaves it
    std::string dir;                // its working directory; "" leaves it
    std::vector<std::string> env;   // NAME=value settings over the environment
};

// What a wait status says of a program that did not end well; "" for
// status 0.
inline std::string Ended(const std::string& name, int status) {
    if (WIFSIGNALED(status))
        return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return name + " ended with status " + std::to_string(WEXITSTATUS(status));
    return "";
}

// Runs the program and waits for it.  Gives "" when it ended with status 0,
// else what went wrong, naming the program.  With `usage`, the child's
// resource usage.
inline std::string Run(const Program& p, struct rusage* usage = nullptr) {
    const std::string& name = p.args.at(0);
    std::string why;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<int> opened;
    auto redirect = [&](const std::string& path, int fd, int flags) {
        if (path.empty() || !why.empty()) return;
        const int f = open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (f < 0) {
            why = "cannot open " + path + " for " + name + ": " + std::strerror(errno);
            return;
        }
        opened.push_back(f);
        posix_spawn_file_actions_adddup2(&actions, f, fd);
    };
    redirect(p.in, 0, O_RDONLY);
    redirect(p.out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(p.err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    if (!p.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, p.dir.c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string setting = *e;
        bool replaced = false;
        for (const std::string& s : p.env)
            replaced = replaced || setting.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced) env.push_back(setting);
    }
    env.insert(env.end(), p.env.begin(), p.env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : p.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    if (why.empty()) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid;
        const int started =
            name.find('/') == std::string::npos
                ? posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), envp.data())
                : posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), envp.data());
        int status = 0;
        struct rusage used {};
        if (started != 0)
            why = "cannot start " + name + ": " + std::strerror(started);
        else if (wait4(pid, &status, 0, &used) != pid)
            why = "cannot wait for " + name + ": " + std::strerror(errno);
        else
            why = Ended(name, status);
        if (usage) *usage = used;
    }
    for (int f : opened) close(f);
    posix_spawn_file_actions_destroy(&actions);
    return why;
}

// Runs the program; a failure ends the bench with its reason.
inline void RunOrFail(const Program& p, struct rusage* usage = nullptr) {
    const std::string why = Run(p, usage);
    if (!why.empty()) Fail("%s", why.c_str());
}

}  // namespace bench

#endif
