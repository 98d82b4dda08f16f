// The pieces every target shares: the input as a file or a stream, and the
// guard that turns a library's end of the program into a refusal.
//
// The guard relies on the link of every fuzz executable wrapping exit, the
// malloc family (with strdup), and every call by which the readers get a
// descriptor or give one back: fopen, fdopen, freopen and fclose, open and
// close, opendir and closedir (-Wl,--wrap=...).  While a guarded call runs,
// the wrappers note every block, stream, directory and descriptor it
// allocates or opens, and exit throws back to the guard instead of ending
// the process.  Blocks of operator new are noted too (it is replaced here,
// on top of the wrapped malloc): C++ code that ends the program from inside
// a constructor leaves that object's members to nobody, because exit is
// declared not to throw and the frame that called it runs no cleanup.
// Before the release, the libraries' own process-wide state forgets those
// blocks (KOLV_FuzzForgetOnEnd), as a program's next input never meets that
// state again.  A fuzzer runs millions of inputs in one process: without the
// release, every input that ends the program would leave its descriptors
// open (until the process can open no file) and its blocks lost.  The corpus
// replay checks that no input leaves a descriptor open, which catches a
// reader that gets one some other way.
#include "kolv_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

extern "C" {
void __real_exit(int status) __attribute__((noreturn));
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
int __real_fclose(FILE* stream);
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
DIR* __real_opendir(const char* path);
int __real_closedir(DIR* directory);
}

namespace {

struct ProgramEnded {
    int status;
};

bool gGuarded = false;
std::unordered_set<void*>* gBlocks = nullptr;
std::unordered_set<FILE*>* gStreams = nullptr;
std::unordered_set<DIR*>* gDirectories = nullptr;
// Descriptors held as such, not through a stream or a directory.
std::unordered_set<int>* gDescriptors = nullptr;

std::string gInputPath;

// The libraries' functions that forget what a call that ended released.  A
// plain array: targets name theirs from static initializers of their own.
const int kMaxForgets = 4;
void (*gForgets[kMaxForgets])(KOLV_FuzzReleasedTest) = {};
int gForgetCount = 0;

bool Released(const void* block) {
    return block && gBlocks && gBlocks->count(const_cast<void*>(block)) > 0;
}

void ForgetAll() {
    gBlocks->clear();
    gStreams->clear();
    gDirectories->clear();
    gDescriptors->clear();
}

void RemoveInputFile() {
    if (!gInputPath.empty()) unlink(gInputPath.c_str());
}

// The sets of noted blocks and streams allocate with operator new
// themselves: those blocks are not noted.
bool gNoting = false;

template <typename T>
void Note(std::unordered_set<T>* held, T item) {
    if (!gGuarded || gNoting) return;
    gNoting = true;
    held->insert(item);
    gNoting = false;
}

template <typename T>
void Forget(std::unordered_set<T>* held, T item) {
    if (!gGuarded || gNoting) return;
    gNoting = true;
    held->erase(item);
    gNoting = false;
}

}  // namespace

extern "C" {

void __wrap_exit(int status) {
    if (gGuarded) throw ProgramEnded{status};
    __real_exit(status);
}

void* __wrap_malloc(size_t size) {
    void* block = __real_malloc(size);
    if (block) Note(gBlocks, block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (block) Note(gBlocks, block);
    return block;
}

void* __wrap_realloc(void* block, size_t size) {
    void* moved = __real_realloc(block, size);
    // A failed realloc keeps the old block; a successful one (also of size
    // 0, which may give null) releases it.
    if (moved || size == 0) Forget(gBlocks, block);
    if (moved) Note(gBlocks, moved);
    return moved;
}

void __wrap_free(void* block) {
    if (block) Forget(gBlocks, block);
    __real_free(block);
}

// strdup allocates inside the C library, past the wrapped malloc: the copy
// is made here so that it is noted like any other block.
char* __wrap_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(__wrap_malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

FILE* __wrap_fopen(const char* path, const char* mode) {
    FILE* stream = __real_fopen(path, mode);
    if (stream) Note(gStreams, stream);
    return stream;
}

// The stream takes over the descriptor: closing the stream closes it.
FILE* __wrap_fdopen(int fd, const char* mode) {
    FILE* stream = __real_fdopen(fd, mode);
    if (stream) {
        Forget(gDescriptors, fd);
        Note(gStreams, stream);
    }
    return stream;
}

// The stream stays the same: open on the new file, or closed when that does
// not open.
FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream) {
    FILE* reopened = __real_freopen(path, mode, stream);
    if (!reopened) Forget(gStreams, stream);
    return reopened;
}

int __wrap_fclose(FILE* stream) {
    Forget(gStreams, stream);
    return __real_fclose(stream);
}

// The mode is there only where a file may be made.
int __wrap_open(const char* path, int flags, ...) {
    bool makes = (flags & O_CREAT) != 0;
#ifdef O_TMPFILE
    makes = makes || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    mode_t mode = 0;
    if (makes) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = __real_open(path, flags, mode);
    if (fd >= 0) Note(gDescriptors, fd);
    return fd;
}

int __wrap_close(int fd) {
    Forget(gDescriptors, fd);
    return __real_close(fd);
}

DIR* __wrap_opendir(const char* path) {
    DIR* directory = __real_opendir(path);
    if (directory) Note(gDirectories, directory);
    return directory;
}

int __wrap_closedir(DIR* directory) {
    Forget(gDirectories, directory);
    return __real_closedir(directory);
}

}  // extern "C"

void* operator new(size_t size) {
    void* block = __wrap_malloc(size > 0 ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return __wrap_malloc(size > 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return __wrap_malloc(size > 0 ? size : 1);
}
void operator delete(void* block) noexcept { __wrap_free(block); }
void operator delete[](void* block) noexcept { __wrap_free(block); }
void operator delete(void* block, size_t) noexcept { __wrap_free(block); }
void operator delete[](void* block, size_t) noexcept { __wrap_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __wrap_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __wrap_free(block); }

const char* KOLV_FuzzFile(const uint8_t* data, size_t size) {
    if (gInputPath.empty()) {
        // A file in memory where the system has such a directory: rewriting a
        // file on disk for every input costs several times the reading.
        const char* dir = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK | X_OK) == 0)
            dir = "/dev/shm";
        else if (!dir || !*dir)
            dir = "/tmp";
        gInputPath = std::string(dir) + "/kolv-fuzz-" + std::to_string(getpid()) + ".input";
        std::atexit(RemoveInputFile);
    }
    FILE* file = __real_fopen(gInputPath.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        __real_fclose(file) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", gInputPath.c_str());
        std::abort();
    }
    return gInputPath.c_str();
}

const std::string& KOLV_FuzzDirectory() {
    static std::string directory;
    if (directory.empty()) {
        const char* base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : nullptr;
        if (!base) base = std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
        std::string pattern = std::string(base) + "/kolv-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        directory = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
    }
    return directory;
}

FILE* KOLV_FuzzStream(const uint8_t* data, size_t size) {
    // fmemopen refuses an empty buffer in some C libraries; an empty file is
    // a stream that ends at once.
    static const char empty = 0;
    FILE* stream = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb")
                            : fmemopen(const_cast<char*>(&empty), 1, "rb");
    if (!stream) {
        std::perror("fuzz: fmemopen");
        std::abort();
    }
    if (size == 0) std::fgetc(stream);
    return stream;
}

bool KOLV_FuzzCall(const std::function<void()>& reader) {
    if (!gBlocks) {
        gBlocks = new std::unordered_set<void*>;
        gStreams = new std::unordered_set<FILE*>;
        gDirectories = new std::unordered_set<DIR*>;
        gDescriptors = new std::unordered_set<int>;
    }
    ForgetAll();
    gGuarded = true;
    bool returned = true;
    try {
        reader();
    } catch (const ProgramEnded&) {
        returned = false;
    }
    gGuarded = false;
    std::fflush(stdout);
    if (!returned) {
        for (int k = 0; k < gForgetCount; ++k) gForgets[k](Released);
        // Streams and directories first: their buffers may be noted blocks.
        for (FILE* stream : *gStreams) __real_fclose(stream);
        for (DIR* directory : *gDirectories) __real_closedir(directory);
        for (int fd : *gDescriptors) __real_close(fd);
        for (void* block : *gBlocks) __real_free(block);
    }
    ForgetAll();
    return returned;
}

void KOLV_FuzzForgetOnEnd(void (*forget)(KOLV_FuzzReleasedTest released)) {
    for (int k = 0; k < gForgetCount; ++k)
        if (gForgets[k] == forget) return;
    if (gForgetCount == kMaxForgets) {
        std::fprintf(stderr, "fuzz: too many libraries to forget state\n");
        std::abort();
    }
    gForgets[gForgetCount++] = forget;
}

std::set<int> KOLV_FuzzOpenDescriptors() {
    std::set<int> open;
    DIR* list = __real_opendir("/proc/self/fd");
    if (!list) list = __real_opendir("/dev/fd");
    if (!list) return open;
    const int own = dirfd(list);
    while (const dirent* entry = readdir(list)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own) open.insert(static_cast<int>(fd));
    }
    __real_closedir(list);
    return open;
}

void KOLV_FuzzTouch(const float* values, size_t count) {
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum += values[i];
    volatile float keep = sum;
    (void)keep;
}
