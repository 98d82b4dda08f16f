#include "KOLV_Convert.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KOLV_NumberText.h"
#include "KOLV_PatternStream.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace {

int64_t PixelCount(const KOLV_Point& size) {
    return int64_t(size.mX) * size.mY * size.mZ;
}

bool SameSize(const KOLV_Point& a, const KOLV_Point& b) {
    return a.mX == b.mX && a.mY == b.mY && a.mZ == b.mZ;
}

}  // namespace

std::string KOLV_ImageRelationName(const KOLV_Point& size) {
    char name[64];
    std::snprintf(name, sizeof name, "image_%d_%d_%d", size.mX, size.mY, size.mZ);
    return name;
}

char KOLV_ParseImageRelation(const std::string& relation, KOLV_Point& size) {
    const char* text = relation.c_str();
    int* fields[3] = {&size.mX, &size.mY, &size.mZ};
    for (int k = 0; k < 3; ++k) {
        text = std::strchr(text, '_');
        if (!text) return "xyz"[k];
        ++text;
        *fields[k] = KOLV_StringToInt(text);
    }
    return 0;
}

bool KOLV_CheckImageSize(const KOLV_Point& size) {
    if (size.mX > 0 && size.mY > 0 && size.mZ > 0 && int64_t(size.mX) * size.mY <= INT_MAX &&
        PixelCount(size) <= INT_MAX) {
        return true;
    }
    std::fprintf(stderr, "Error: Bad image size %d x %d x %d\n", size.mX, size.mY, size.mZ);
    return false;
}

namespace {

// The header of the set KOLV_ImagesToPatternSet makes, without rows.
KOLV_PatternSet ImagesHeader(const std::vector<KOLV_Image>& images,
                             const std::vector<std::string>& names, bool withClass) {
    const int k = int(images.size());
    KOLV_PatternSet header(k, 0);
    header.mRelation = KOLV_ImageRelationName(images[0].mSize);
    for (int j = 0; j < k; ++j) header.mAttributes[j]->mName = names[j];
    // By position: an input file may itself be called "class".
    if (!withClass) header.RemAttribute(header.mClassId);
    return header;
}

// Pattern p of the images into row: pixel p of each image, then the class
// value 2 when there is a class column (last, after the k features).
void ImagesPattern(const std::vector<KOLV_Image>& images, int p, bool withClass, float* row) {
    const int k = int(images.size());
    for (int j = 0; j < k; ++j) row[j] = images[j].mData[p];
    if (withClass) row[k] = 2.0f;
}

}  // namespace

KOLV_PatternSet KOLV_ImagesToPatternSet(const std::vector<KOLV_Image>& images,
                                        const std::vector<std::string>& names, bool withClass) {
    const KOLV_Point size = images[0].mSize;
    const int n = int(PixelCount(size));
    KOLV_PatternSet set(ImagesHeader(images, names, withClass), n);
    for (int p = 0; p < n; ++p) ImagesPattern(images, p, withClass, set.mPatterns[p].get());
    return set;
}

void KOLV_PatternSetToImage(const KOLV_PatternSet& set, KOLV_Image& image) {
    const int n = int(PixelCount(image.mSize));
    for (int p = 0; p < n; ++p) image.mData[p] = float(set.GetClass(p));
}

void KOLV_AppendSvmLine(const KOLV_PatternSet& set, int i, bool minusOne, std::string& out) {
    char number[80];
    int label = set.GetClass(i);
    if (minusOne && label == 0) label = -1;
    // Integers through to_chars: the same digits as "%d", without printf's
    // cost on sets of millions of values.
    char* end = std::to_chars(number, number + sizeof number, label).ptr;
    out.append(number, end);
    const float* row = set.mPatterns[i].get();
    int feature = 0;
    for (int j = 0; j < set.mDataSize; ++j) {
        if (j == set.mClassId) continue;
        number[0] = ' ';
        end = std::to_chars(number + 1, number + sizeof number, ++feature).ptr;
        *end++ = ':';
        out.append(number, end);
        int length = KOLV_FormatFixed6(number, sizeof number, row[j], 0);
        out.append(number, length);
    }
    out.push_back('\n');
}

KOLV_LabelReader::Result KOLV_LabelReader::Next(int* label) {
    int c;
    while ((c = std::getc(mStream)) != EOF && std::isspace(c)) {
    }
    if (c == EOF) return std::ferror(mStream) ? Failed : End;
    mWord.clear();
    do {
        mWord.push_back(char(c));
    } while ((c = std::getc(mStream)) != EOF && !std::isspace(c));

    const char* start = mWord.c_str();
    char* end = nullptr;
    if (mKind == KOLV_LabelKind::Integer) {
        const long value = std::strtol(start, &end, 10);
        if (end == start) return Unreadable;
        *label = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
    } else {
        const double value = std::strtod(start, &end);
        if (end == start) return Unreadable;
        // Compared as the float it is read into: a tiny negative label is -0
        // and so at least 0; NaN gives 0.
        *label = static_cast<float>(value) >= 0.0f ? 1 : 0;
    }
    return Label;
}

bool KOLV_ApplyLabels(KOLV_PatternSet& set, FILE* stream, const char* path, KOLV_LabelKind kind) {
    KOLV_LabelReader reader(stream, kind);
    const int count = set.NumPatterns();
    int label = 0;
    for (int i = 0; i < count; ++i) {
        const KOLV_LabelReader::Result result = reader.Next(&label);
        if (result == KOLV_LabelReader::Failed) {
            std::fprintf(stderr, "Error: Could not read %s\n", path);
            return false;
        }
        if (result == KOLV_LabelReader::Unreadable) {
            // A word that is no label leaves the label before it in force;
            // the first pattern has none before it and gets 0.
            std::fprintf(stderr, "Warning: Could not read label %d from %s; using %d\n", i, path,
                         label);
        } else if (result == KOLV_LabelReader::End) {
            std::fprintf(stderr,
                         "Warning: %s ends after %d labels; the remaining %d patterns get "
                         "label %d\n",
                         path, i, count - i, label);
            for (; i < count; ++i) set.SetClass(i, label);
            break;
        }
        set.SetClass(i, label);
    }
    return true;
}

int KOLV_RunImageToArff(const std::vector<std::string>& names, const char* output, bool withClass,
                        bool binary) {
    if (names.empty()) return 1;
    std::vector<KOLV_Image> images(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        std::printf("Infile %d {%s}\n", int(k), names[k].c_str());
        KOLV_FlushStandardOutput();
        if (!images[k].ReadBinFile(names[k].c_str())) return 1;
        const KOLV_Point& a = images[0].mSize;
        const KOLV_Point& b = images[k].mSize;
        if (!SameSize(a, b)) {
            std::fprintf(stderr, "Error: Image %s is %d x %d x %d, but %s is %d x %d x %d\n",
                         names[k].c_str(), b.mX, b.mY, b.mZ, names[0].c_str(), a.mX, a.mY, a.mZ);
            return 1;
        }
    }
    // Each pattern is written as it is made: the images are the only copy of
    // the pixels held, never the whole set.
    const int n = int(PixelCount(images[0].mSize));
    const KOLV_PatternSet header = ImagesHeader(images, names, withClass);
    KOLV_PatternStream stream;
    if (!stream.Open(output, binary, header, n)) return 1;
    std::vector<float> row(size_t(header.mDataSize));
    for (int p = 0; p < n; ++p) {
        ImagesPattern(images, p, withClass, row.data());
        stream.Write(row.data());
    }
    return stream.Close() ? 0 : 1;
}

int KOLV_RunArffToImage(const char* attribute, const char* input, const char* output,
                        const KOLV_Point& optionSize) {
    KOLV_PatternSet set;
    if (!set.ReadFile(input, attribute, nullptr)) return 1;

    KOLV_Point size = optionSize;
    if (size.mX == 0 || size.mY == 0) {
        const char missing = KOLV_ParseImageRelation(set.mRelation, size);
        if (missing) {
            std::fprintf(stderr, "Error: Could not extract %c size from relation %s\n", missing,
                         set.mRelation.c_str());
            std::fprintf(stderr, "Error: You must specify the x,y,z size of the image\n");
            return 1;
        }
    }
    if (!KOLV_CheckImageSize(size)) return 1;
    const int64_t pixels = PixelCount(size);
    if (set.NumPatterns() < pixels) {
        std::fprintf(stderr,
                     "Error: %s holds %d patterns, fewer than the %lld pixels of a %d x %d x %d "
                     "image\n",
                     input, set.NumPatterns(), (long long)pixels, size.mX, size.mY, size.mZ);
        return 1;
    }
    KOLV_Image image(size);
    KOLV_PatternSetToImage(set, image);
    return image.WriteBinFile(output, true) ? 0 : 1;
}

int KOLV_RunArffToSvm(const char* className, const char* input, const char* output, bool minusOne) {
    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    FILE* stream = std::fopen(output, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write\n", output);
        return 1;
    }
    std::string out;
    for (int i = 0; i < set.NumPatterns(); ++i) {
        KOLV_AppendSvmLine(set, i, minusOne, out);
        if (out.size() >= (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stream);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stream);
    return KOLV_FinishWriting(stream, output) ? 0 : 1;
}

int KOLV_RunLabelsToArff(const char* className, const char* input, const char* labels,
                         const char* output, bool binary, KOLV_LabelKind kind) {
    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    FILE* stream = std::fopen(labels, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read\n", labels);
        return 1;
    }
    const bool read = KOLV_ApplyLabels(set, stream, labels, kind);
    std::fclose(stream);
    if (!read) return 1;
    return set.WriteFile(output, binary) ? 0 : 1;
}

int KOLV_RunLabelsProgram(int argc, char** argv, const KOLV_HelpText& help, bool withRealLabels) {
    const char* className = nullptr;
    const char* input = nullptr;
    const char* labels = nullptr;
    const char* output = nullptr;
    bool binary = false;
    bool real = false;
    // -L is a letter of both programs (so that it never joins a value), but
    // only the one with real labels accepts it: for the other it is unbound.
    KOLV_ReadOptions(argc, argv, "c:hi:l:o:BL",
                     {{'c', &className},
                      {'i', &input},
                      {'l', &labels},
                      {'o', &output},
                      {'B', &binary},
                      {withRealLabels ? 'L' : '\0', &real}},
                     help);
    if (!className || !input || !labels || !output) KOLV_ShowHelp(help);
    return KOLV_RunLabelsToArff(className, input, labels, output, binary,
                                real ? KOLV_LabelKind::Sign : KOLV_LabelKind::Integer);
}

namespace {

// The raw values, read from the file as they are needed, or from a copy of
// the file's first bytes taken before the output is opened.
class RawInput {
public:
    explicit RawInput(FILE* file) : mFile(file) {}

    // Reads up to `limit` bytes (all the values the image takes) into memory;
    // false on a read error.  Only what the file holds is kept, so a short
    // file costs no more than its length.
    bool Hold(size_t limit) {
        mHeld = true;
        const size_t kChunk = size_t(1) << 20;
        while (mBytes.size() < limit) {
            const size_t at = mBytes.size();
            const size_t want = std::min(kChunk, limit - at);
            mBytes.resize(at + want);
            const size_t got = std::fread(mBytes.data() + at, 1, want, mFile);
            mBytes.resize(at + got);
            if (got < want) break;
        }
        return !std::ferror(mFile);
    }

    // fread's contract: up to `count` whole values of `size` bytes.
    size_t Read(void* to, size_t size, size_t count) {
        if (!mHeld) return std::fread(to, size, count, mFile);
        const size_t n = std::min(count, (mBytes.size() - mAt) / size);
        if (n > 0) std::memcpy(to, mBytes.data() + mAt, n * size);
        mAt += n * size;
        return n;
    }

private:
    FILE* mFile;
    bool mHeld = false;
    std::vector<unsigned char> mBytes;
    size_t mAt = 0;
};

}  // namespace

int KOLV_RunAddHeader(const KOLV_AddHeaderJob& job) {
    if (!KOLV_CheckImageSize(job.size)) return 1;
    const int count = int(PixelCount(job.size));

    // The input is opened first, so a missing input leaves no output behind.
    FILE* in = std::fopen(job.input, "rb");
    if (!in) {
        std::fprintf(stderr, "Error: Could not open file %s for read\n", job.input);
        return 1;
    }
    RawInput raw(in);
    // An output that is the input itself (by name or through a link) would
    // be emptied by its opening before a value is read, leaving an image of
    // zeros.  Then, and only then, every value is read before the output is
    // opened, so the run gives what it gives with a separate output; any
    // other run keeps streaming in blocks behind the written header.
    if (KOLV_SameFile(job.output, job.input)) {
        const size_t valueBytes = job.bytes ? 1 : sizeof(float);
        if (!raw.Hold(size_t(count) * valueBytes)) {
            std::fclose(in);
            std::fprintf(stderr, "Error: Could not read %s\n", job.input);
            return 1;
        }
    }
    FILE* out = std::fopen(job.output, "wb");
    if (!out) {
        std::fprintf(stderr, "Error: Could not open file %s\n", job.output);
        std::fclose(in);
        return 1;
    }
    const int32_t header[4] = {0xABCD, job.size.mX, job.size.mY, job.size.mZ};
    if (std::fwrite(header, sizeof header, 1, out) != 1) {
        std::fprintf(stderr, "Error: Could not write header to %s\n", job.output);
        std::fclose(in);
        std::fclose(out);
        return 1;
    }

    // Streamed in blocks, so a large size in the options allocates nothing
    // beyond one block.
    const int kBlock = 1 << 16;
    std::vector<float> values(kBlock);
    std::vector<unsigned char> bytes(job.bytes ? kBlock : 0);
    int done = 0;
    int got = 0;
    bool inputEnded = false;
    bool written = true;
    while (done < count) {
        const int want = std::min(kBlock, count - done);
        size_t n = 0;
        if (!inputEnded) {
            if (job.bytes) {
                n = raw.Read(bytes.data(), 1, size_t(want));
                for (size_t i = 0; i < n; ++i) {
                    values[i] = job.keepBytes ? float(bytes[i]) : float(bytes[i]) / 255.0f;
                }
            } else {
                n = raw.Read(values.data(), sizeof(float), size_t(want));
            }
            if (n < size_t(want)) inputEnded = true;
            if (std::ferror(in)) break;  // a read error is no short input
        }
        got += int(n);
        for (size_t i = n; i < size_t(want); ++i) values[i] = 0.0f;
        if (std::fwrite(values.data(), sizeof(float), size_t(want), out) != size_t(want)) {
            written = false;
            break;
        }
        done += want;
    }
    const bool readFailed = std::ferror(in);
    std::fclose(in);
    if (readFailed) {
        std::fclose(out);
        std::remove(job.output);  // an image of whatever was read is no result
        std::fprintf(stderr, "Error: Could not read %s\n", job.input);
        return 1;
    }
    if (written) written = std::fflush(out) == 0 && !std::ferror(out);
    const bool closed = std::fclose(out) == 0;
    if (!written) {
        std::fprintf(stderr, "Error: Could not write %d floats to %s\n", count, job.output);
        return 1;
    }
    if (!closed) {
        std::fprintf(stderr, "Error: Could not close file %s\n", job.output);
        return 1;
    }
    if (got < count) {
        std::fprintf(stderr, "Warning: %s holds %d of %d values; the rest are 0\n", job.input, got,
                     count);
    }
    return 0;
}
