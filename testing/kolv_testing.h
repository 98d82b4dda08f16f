// Test-only helpers: temporary directories, running a built program with its
// standard streams captured apart, and assembling binary files byte by byte.
#ifndef KOLV_TESTING_H
#define KOLV_TESTING_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kolv_test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string mPath;
};

struct RunResult {
    int status = -1;  // exit status as the shell sees it (0..255), 128+N for signal N
    std::string out;  // everything written on standard output
    std::string err;  // everything written on standard error
    long maxResidentKb = 0;  // the most memory the program held at once
};

struct RunOptions {
    std::string input;                       // written to the program's standard input, then EOF
    std::string workdir;                     // working directory; empty: the caller's
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;       // removed from the environment
    // When above 0, the program is ended by SIGALRM after this many seconds
    // (status 142): a run that should take seconds fails at once instead of
    // holding up the suite.
    unsigned timeLimitSeconds = 0;
    // When set, the standard output is opened on this path ("/dev/full")
    // instead of being captured.
    std::string stdoutPath;
    // stdoutPath is opened for appending: every write lands at its end.
    bool stdoutAppend = false;
    // The standard output is a pipe whose reader has gone before the program
    // starts, with SIGPIPE ignored: every write on it fails with EPIPE.
    bool stdoutReaderGone = false;
    // The program starts with descriptors 0, 1 and 2 closed (nothing is
    // captured, nothing is written to its input).
    bool closeStandardStreams = false;
    // When above 0, the program's address space is limited to this many
    // kilobytes, as "ulimit -v" does; a program that cannot even be started
    // under it ends with status 127.
    long addressSpaceKb = 0;
    // When above 0, the program is killed (status 137) once it holds more
    // than this many kilobytes of memory, watched from outside: a run that
    // should refuse a size at once cannot fill the machine when it does not,
    // and, unlike an address-space limit, the program cannot see the watch.
    long residentLimitKb = 0;
    // When 0 or more, the files the program writes may grow to this many
    // bytes only: a write beyond fails as on a full disk (SIGXFSZ ignored).
    long long fileSizeLimitBytes = -1;
};

// Directory of the built programs (KOLV_BIN_DIR, set by CTest).
std::string BinDir();

// Runs the built program `name` from BinDir() with the given arguments
// (argv[0] is the program's path).  A sanitizer report in its standard error
// is recorded as a test failure.
RunResult Run(const std::string& name, const std::vector<std::string>& args,
              const RunOptions& options = RunOptions());

// Runs an executable given by path, otherwise like Run.
RunResult RunPath(const std::string& path, const std::vector<std::string>& args,
                  const RunOptions& options = RunOptions());

// Runs f with the standard output captured and gives what it wrote; the
// capture also holds the messages of assertions that fail inside f, so those
// are written again on the standard error.
std::string Captured(const std::function<void()>& f);

bool Contains(const std::string& text, const std::string& part);

// Whole-file helpers; failures are test failures.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Assembles a binary file item by item, in the machine's order or reversed,
// independently of the project's own writers.
class ByteWriter {
public:
    explicit ByteWriter(bool reversed = false) : mReversed(reversed) {}
    ByteWriter& i8(int8_t v);
    ByteWriter& i16(int16_t v);
    ByteWriter& i32(int32_t v);
    ByteWriter& u32(uint32_t v);
    ByteWriter& i64(int64_t v);
    ByteWriter& f32(float v);
    ByteWriter& f64(double v);
    ByteWriter& raw(const std::string& bytes);
    const std::string& bytes() const { return mBytes; }
    void save(const std::string& path) const { WriteFile(path, mBytes); }

private:
    void put(const void* p, size_t n);
    bool mReversed;
    std::string mBytes;
};

// Reverses the bytes of every `width`-byte item of a buffer (a file written by
// a machine of the other byte order, from one written by this one).
std::string ReverseItems(const std::string& bytes, size_t width);

}  // namespace kolv_test

#endif
