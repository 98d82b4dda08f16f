/*
 * Parses gsf_to_arff's command line, builds the attribute and relation names, and writes a pattern
 * set as ARFF text or as a binary pattern file. GsfPatternWriter is used as Open, then WriteRow
 * for each row, then Finish. Rows gather in mBuffer and are written in pieces of about 1 MiB. Put
 * and Fail share mFailed, so the first failed write is reported once and every later step returns
 * false. The destructor closes a stream that Finish did not.
 */
#include "GsfPatternWriter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "KOLV_NumberText.h"

namespace {

const int32_t kBinaryMagic = 38739;
const char kRelationTag[8] = {'R', 'e', 'l', 'a', 't', 'i', 'o', 'n'};
// Byte offset of the pattern count in the binary header.
const long kCountOffset = 16;
// Rows are gathered into pieces of about this size before they are written.
const size_t kFlushSize = 1 << 20;

// Accepts only whole decimal text from 1 to INT_MAX and stores it counted from 0: "3" gives 2,
// while "0", "3x" and "" fail and leave *component unchanged.
bool ParseComponent(const char* text, int* component) {
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Components are numbered from 1.
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > INT_MAX) return false;
    *component = static_cast<int>(v) - 1;
    return true;
}

}  // namespace

void ProcessCommandLine(int argc, char** argv, CommandLineStruct& info) {
    info.ArgCount = argc;
    info.ArgVector = argv;
    // A value word goes to the last of -i, -o or -base seen, and the state then resets. Flags do
    // not reset it, so "-i -n a.gsf" still takes a.gsf as input. A value with no pending option is
    // a usage error, and a repeated option keeps the later value.
    enum { kNone, kInput, kOutput, kBase } state = kNone;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-i") == 0) {
            state = kInput;
        } else if (strcmp(word, "-o") == 0) {
            state = kOutput;
        } else if (strcmp(word, "-base") == 0) {
            state = kBase;
        } else if (strcmp(word, "-n") == 0) {
            info.Normalize = 1;
        } else if (strcmp(word, "-t") == 0) {
            info.Text = 1;
        } else if (strcmp(word, "-pick_base") == 0) {
            info.PickBase = 1;
        } else {
            switch (state) {
                case kInput:
                    info.InputFile = word;
                    break;
                case kOutput:
                    info.OutputFile = word;
                    break;
                case kBase:
                    if (!ParseComponent(word, &info.BaseComponent)) info.UsageError = 1;
                    break;
                case kNone:
                    info.UsageError = 1;
                    break;
            }
            state = kNone;
        }
    }
    if (!info.InputFile || !info.OutputFile) info.UsageError = 1;
}

void PrintCommandLineOptions(const char* program) {
    printf("\n");
    printf("Usage: %s -i <input GSF image file> -o <output ARFF pattern file> options] \n",
           program);
    printf("\n");
    printf("Options:\n");
    printf("    -n      normalize features between 0 and 1\n");
    printf("    -t      output text ARFF file (default binary)\n");
    printf("\nComposite GSF file parameters:\n");
    printf("    -base <base component> component to use as basis for output resolution\n");
    printf("                           (default: the base component of the composite file)\n");
    printf("    -pick_base          print input composite file info and interactively pick base\n");
    printf("\n");
}

std::string GsfAttributeName(int channel, float min, float max) {
    char buffer[512];
    // %f of a float as large as FLT_MAX takes 46 characters: two fit.
    snprintf(buffer, sizeof buffer, "ch%d:%f:%f", channel, static_cast<double>(min),
             static_cast<double>(max));
    return buffer;
}

std::string GsfRelationName(int pixels, int lines) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "GSFImage_%d_%d_1", pixels, lines);
    return buffer;
}

GsfPatternWriter::~GsfPatternWriter() {
    if (mStream) fclose(mStream);
}

// Prints only on the first failure. It returns false so callers can end with return Fail().
bool GsfPatternWriter::Fail() {
    if (!mFailed) printf("error: cannot write %s\n", mPath.c_str());
    mFailed = true;
    return false;
}

bool GsfPatternWriter::Put(const void* data, size_t size) {
    if (mFailed) return false;
    // A zero size skips fwrite, so flushing an empty buffer never touches the stream.
    if (size > 0 && fwrite(data, 1, size, mStream) != size) return Fail();
    return true;
}

bool GsfPatternWriter::Open(const char* path, bool text, const std::string& relation,
                            const std::vector<std::string>& attributes, int64_t announcedPatterns) {
    mPath = path;
    mText = text;
    mNumAttributes = attributes.size();
    mAnnounced = announcedPatterns;
    mRows = 0;
    mFailed = false;
    // On failure mStream stays null, so Finish later returns false without writing.
    mStream = fopen(path, "wb");
    if (!mStream) {
        printf("cannot create filename %s\n", path);
        mFailed = true;
        return false;
    }
    if (text) {
        std::string header = "@RELATION " + relation + "\n";
        for (const std::string& name : attributes) header += "@ATTRIBUTE " + name + " NUMERIC\n";
        header += "@ATTRIBUTE class NUMERIC\n@DATA\n";
        return Put(header.data(), header.size());
    }
    const int32_t n = static_cast<int32_t>(attributes.size());
    // The header field is 32 bits, so a larger announcement is clamped, and Finish corrects it
    // when the rows differ.
    const int32_t count =
        announcedPatterns > INT32_MAX ? INT32_MAX : static_cast<int32_t>(announcedPatterns);
    // Bytes 0-3 hold the magic, 4-7 hold n+1 (the attributes plus the class), 8-15 hold n twice,
    // and 16-19 hold the count that kCountOffset later points back to.
    const int32_t head[5] = {kBinaryMagic, n + 1, n, n, count};
    bool ok = Put(head, sizeof head) && Put(kRelationTag, sizeof kRelationTag);
    // Each string is a 32-bit length followed by its bytes, with no terminator.
    auto string = [&](const std::string& s) {
        const int32_t length = static_cast<int32_t>(s.size());
        return Put(&length, sizeof length) && Put(s.data(), s.size());
    };
    const int32_t noCategories = 0;
    ok = ok && string(relation);
    for (const std::string& name : attributes)
        ok = ok && Put(&noCategories, sizeof noCategories) && string(name);
    ok = ok && Put(&noCategories, sizeof noCategories) && string("class");
    return ok;
}

bool GsfPatternWriter::WriteRow(const float* values) {
    if (mFailed) return false;
    if (mText) {
        // Any float fits: at most 39 digits before the point.
        char number[64];
        // Each value is followed by a comma, and the row ends with the class 0, so two attributes
        // give "a,b,0".
        for (size_t k = 0; k < mNumAttributes; ++k) {
            int len = KOLV_FormatFixed6(number, sizeof number, static_cast<double>(values[k]), 10);
            mBuffer.append(number, static_cast<size_t>(len));
            mBuffer += ',';
        }
        mBuffer += "0\n";
    } else {
        const float zero = 0.0f;
        // Native-order floats and then 0.0f for the class: three attributes take 16 bytes a row.
        mBuffer.append(reinterpret_cast<const char*>(values), mNumAttributes * sizeof(float));
        mBuffer.append(reinterpret_cast<const char*>(&zero), sizeof zero);
    }
    ++mRows;
    // The buffer is cleared even when the write fails. mFailed then makes every later call return
    // false.
    if (mBuffer.size() >= kFlushSize) {
        bool ok = Put(mBuffer.data(), mBuffer.size());
        mBuffer.clear();
        return ok;
    }
    return true;
}

bool GsfPatternWriter::Finish() {
    if (!mStream) return false;
    bool ok = Put(mBuffer.data(), mBuffer.size());
    mBuffer.clear();
    // Only the binary form carries a count. Finish seeks back and overwrites it when fewer or more
    // rows were written than announced.
    if (ok && !mText && mRows != mAnnounced) {
        const int32_t count = static_cast<int32_t>(mRows);
        ok = fseek(mStream, kCountOffset, SEEK_SET) == 0 ? Put(&count, sizeof count) : Fail();
    }
    if (ok && fflush(mStream) != 0) ok = Fail();
    // The close is attempted even after an earlier failure, so the stream is always released.
    // mStream is cleared so the destructor does not close it again.
    const bool closed = fclose(mStream) == 0;
    mStream = nullptr;
    if (ok && !closed) ok = Fail();
    return ok && !mFailed;
}
