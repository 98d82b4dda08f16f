#include "KOLV_Getopt.h"

#include <cstring>

char* glBuffer = nullptr;
std::vector<char> glOpts;
std::vector<char*> glArgs;
int glCurArg = 0;

int KOLV_MatchOption(const char* position, const char* optstring) {
    if (position[0] != '-') return 0;
    char letter = position[1];
    if (letter == '\0' || letter == ':') return 0;
    return std::strchr(optstring, letter) ? static_cast<unsigned char>(letter) : 0;
}

namespace {

// An option opens only at the start of a word: at the start of the line or
// right after a blank.  A dash inside a word ("my-file.arff", "2003-07-14")
// belongs to that word.
bool OpensOption(const char* line, size_t p, const char* optstring) {
    if (p > 0 && line[p - 1] != ' ' && line[p - 1] != '\t') return false;
    return KOLV_MatchOption(line + p, optstring) != 0;
}

}  // namespace

void KOLV_GetoptPreprocess(int argc, char* const* argv, const char* optstring) {
    if (argc < 1 || !argv) argc = 1;
    if (!optstring) optstring = "";

    size_t total = 0;
    for (int i = 1; i < argc; ++i) total += std::strlen(argv[i]);
    // Room for the text, the blanks between arguments and two terminators.
    glBuffer = new char[static_cast<size_t>(argc) + total + 2];

    size_t len = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) glBuffer[len++] = ' ';
        size_t n = std::strlen(argv[i]);
        std::memcpy(glBuffer + len, argv[i], n);
        len += n;
    }
    glBuffer[len] = '\0';
    glBuffer[len + 1] = '\0';

    // Find every option on the untouched line first; only then cut the values,
    // so that the terminators written into the line cannot change what counts
    // as the start of a word.
    std::vector<size_t> starts;
    size_t p = 0;
    while (p < len) {
        if (OpensOption(glBuffer, p, optstring)) {
            starts.push_back(p);
            p += 3;  // the letter and the character after it are never a dash that opens
        } else {
            ++p;
        }
    }

    glOpts.reserve(starts.size());
    glArgs.reserve(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t at = starts[k];
        glOpts.push_back(glBuffer[at + 1]);
        // An option at the very end lands on the second terminator: empty value.
        size_t valueStart = at + 3;
        if (k + 1 < starts.size()) {
            size_t next = starts[k + 1];
            glBuffer[next - 1] = '\0';
            // "-B -i x": the next option follows the skipped character directly,
            // so the value is the terminator just written, not "-i x".
            if (next == valueStart) valueStart = next - 1;
        }
        glArgs.push_back(glBuffer + valueStart);
    }
}

int KOLV_Getopt(int argc, char* const* argv, const char* optstring, char** value) {
    if (!glBuffer) KOLV_GetoptPreprocess(argc, argv, optstring);
    if (glCurArg < 0 || static_cast<size_t>(glCurArg) >= glOpts.size()) return 0;
    if (value) *value = glArgs[glCurArg];
    return static_cast<unsigned char>(glOpts[glCurArg++]);
}

void KOLV_Partition(const char* text, std::vector<std::string>& list) {
    if (!text) return;
    static const char separators[] = " \t\n,{}";
    const char* p = text;
    while (*p) {
        p += std::strspn(p, separators);
        if (!*p) break;
        size_t n = std::strcspn(p, separators);
        list.emplace_back(p, n);
        p += n;
    }
}
