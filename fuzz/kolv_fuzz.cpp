// The pieces every target shares: the input as a file or a stream, and the
// guard that turns a library's end of the program into a refusal.
//
// The guard relies on the link of every fuzz executable wrapping exit, the
// malloc family (with strdup), fopen and fclose (-Wl,--wrap=...): while a guarded call
// runs, the wrappers note every block and stream it allocates or opens, and
// exit throws back to the guard instead of ending the process.  Blocks of
// operator new are noted too (it is replaced here, on top of the wrapped
// malloc): C++ code that ends the program from inside a constructor leaves
// that object's members to nobody, because exit is declared not to throw and
// the frame that called it runs no cleanup.  Before the release, the
// libraries' own process-wide state forgets those blocks (KOLV_FuzzForgetOnEnd),
// as a program's next input never meets that state again.  A fuzzer
// runs millions of inputs in one process: without the release, every input
// that ends the program would leave its stream open and its blocks lost.
#include "kolv_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include <unistd.h>

extern "C" {
void __real_exit(int status) __attribute__((noreturn));
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(FILE* stream);
}

namespace {

struct ProgramEnded {
    int status;
};

bool gGuarded = false;
std::unordered_set<void*>* gBlocks = nullptr;
std::unordered_set<FILE*>* gStreams = nullptr;

std::string gInputPath;

// The libraries' functions that forget what a call that ended released.  A
// plain array: targets name theirs from static initializers of their own.
const int kMaxForgets = 4;
void (*gForgets[kMaxForgets])(KOLV_FuzzReleasedTest) = {};
int gForgetCount = 0;

bool Released(const void* block) {
    return block && gBlocks && gBlocks->count(const_cast<void*>(block)) > 0;
}

void RemoveInputFile() {
    if (!gInputPath.empty()) unlink(gInputPath.c_str());
}

// The sets of noted blocks and streams allocate with operator new
// themselves: those blocks are not noted.
bool gNoting = false;

void Note(void* block) {
    if (!gGuarded || gNoting) return;
    gNoting = true;
    gBlocks->insert(block);
    gNoting = false;
}

void Forget(void* block) {
    if (!gGuarded || gNoting) return;
    gNoting = true;
    gBlocks->erase(block);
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
    if (block) Note(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (block) Note(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size) {
    void* moved = __real_realloc(block, size);
    // A failed realloc keeps the old block; a successful one (also of size
    // 0, which may give null) releases it.
    if (moved || size == 0) Forget(block);
    if (moved) Note(moved);
    return moved;
}

void __wrap_free(void* block) {
    if (block) Forget(block);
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
    if (gGuarded && stream && !gNoting) {
        gNoting = true;
        gStreams->insert(stream);
        gNoting = false;
    }
    return stream;
}

int __wrap_fclose(FILE* stream) {
    if (gGuarded && !gNoting) {
        gNoting = true;
        gStreams->erase(stream);
        gNoting = false;
    }
    return __real_fclose(stream);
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
    }
    gBlocks->clear();
    gStreams->clear();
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
        for (FILE* stream : *gStreams) __real_fclose(stream);
        for (void* block : *gBlocks) __real_free(block);
    }
    gBlocks->clear();
    gStreams->clear();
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

void KOLV_FuzzTouch(const float* values, size_t count) {
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum += values[i];
    volatile float keep = sum;
    (void)keep;
}
