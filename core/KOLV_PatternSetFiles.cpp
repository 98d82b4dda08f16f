// Pattern-set files: ARFF text and the binary pattern file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>

#include "KOLV_ArffText.h"
#include "KOLV_NumberText.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const int32_t kBinaryMagic = 38739;
const char kRelationTag[8] = {'R', 'e', 'l', 'a', 't', 'i', 'o', 'n'};
// A set without attributes has rows without bytes, so its file cannot bound
// the pattern count; such counts are capped instead.
const int32_t kMaxEmptyRows = 1 << 20;

void SkipLine(FILE* stream) {
    int c;
    while ((c = std::getc(stream)) != EOF && c != '\n') {
    }
}

std::string Lower(std::string text) {
    KOLV_PatternSet::ToLower(&text[0]);
    return text;
}

// Bytes from the current position to the end of a regular file; -1 when the
// stream's size is not known (a pipe).
long long BytesLeft(FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    long position = std::ftell(stream);
    if (position < 0) return -1;
    return st.st_size > position ? st.st_size - position : 0;
}

// How each column of a data line is parsed.
struct ColumnParser {
    bool numeric;
    std::unordered_map<std::string, int> categories;  // name -> first index
};

// One data line: true, with every value in row, when each attribute got one.
bool ParseDataLine(const char* p, const std::vector<ColumnParser>& columns, float* row,
                   std::string& token) {
    for (size_t j = 0; j < columns.size(); ++j) {
        while (*p == ',' || KOLV_IsSpace((unsigned char)*p)) ++p;
        if (columns[j].numeric) {
            char* end;
            double value = KOLV_ParseDouble(p, &end);
            if (end == p) return false;
            row[j] = float(value);
            p = end;
        } else {
            const char* start = p;
            while (*p && *p != ',' && !KOLV_IsSpace((unsigned char)*p)) ++p;
            if (p == start) return false;
            token.assign(start, p - start);
            auto found = columns[j].categories.find(token);
            row[j] = found == columns[j].categories.end() ? -1.0f : float(found->second);
        }
    }
    return true;
}

// Calls visit(line, length) for each line of the stream, its line end
// replaced by '\0': lines of any length are read whole, and a last line
// without a line end counts like any other.  The stream is read in large
// blocks, and lines are handed over in place.
template <typename Visit>
void ForEachLine(FILE* stream, Visit visit) {
    std::vector<char> buffer(size_t(1) << 20);
    size_t begin = 0;    // start of the line being assembled
    size_t scanned = 0;  // bytes from begin already known to hold no line end
    size_t filled = 0;
    bool end = false;
    for (;;) {
        char* base = buffer.data();
        char* stop = static_cast<char*>(
            std::memchr(base + begin + scanned, '\n', filled - begin - scanned));
        if (stop) {
            *stop = '\0';
            visit(base + begin, size_t(stop - (base + begin)));
            begin = size_t(stop - base) + 1;
            scanned = 0;
            continue;
        }
        scanned = filled - begin;
        if (end) {
            if (scanned > 0) {
                base[filled] = '\0';
                visit(base + begin, scanned);
            }
            return;
        }
        // Keep the unfinished line, at the front, and make room for more.
        std::memmove(base, base + begin, scanned);
        filled = scanned;
        begin = 0;
        if (filled + 1 >= buffer.size() / 2) buffer.resize(buffer.size() * 2);
        size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - 1 - filled, stream);
        if (got == 0) end = true;
        filled += got;
    }
}

void ReportTruncated(const char* path) {
    std::fprintf(stderr, "Error: Binary pattern set %s is truncated or corrupt.\n", path);
}

bool IsRegularFile(FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

// Bytes already taken from a stream, handed out again before the rest of it.
struct GivenBack {
    std::string bytes;
    size_t at;
    FILE* rest;
};

ssize_t ReadGivenBack(void* cookie, char* buffer, size_t size) {
    GivenBack* input = static_cast<GivenBack*>(cookie);
    if (input->at < input->bytes.size()) {
        const size_t n = std::min(size, input->bytes.size() - input->at);
        std::memcpy(buffer, input->bytes.data() + input->at, n);
        input->at += n;
        return ssize_t(n);
    }
    const size_t n = std::fread(buffer, 1, size, input->rest);
    return n == 0 && std::ferror(input->rest) ? -1 : ssize_t(n);
}

int CloseGivenBack(void* cookie) {
    GivenBack* input = static_cast<GivenBack*>(cookie);
    const int result = std::fclose(input->rest);
    delete input;
    return result;
}

// A stream that reads the n bytes first and then what is left of `stream`,
// which it takes over (closing it closes both): an input that cannot be
// read again from its start, such as a pipe, gets back what was looked at.
// Only memory can be missing to make one: then `stream` is closed and
// std::bad_alloc thrown.
FILE* GiveBack(FILE* stream, const void* bytes, size_t n) {
    GivenBack* input = nullptr;
    try {
        input = new GivenBack{std::string(static_cast<const char*>(bytes), n), 0, stream};
    } catch (const std::bad_alloc&) {
        std::fclose(stream);
        throw;
    }
    FILE* joined = fopencookie(input, "rb", {ReadGivenBack, nullptr, nullptr, CloseGivenBack});
    if (!joined) {
        CloseGivenBack(input);
        throw std::bad_alloc();
    }
    return joined;
}

}  // namespace

bool KOLV_PatternSet::ReadFile(const char* path, const char* className, char* arffHeader) {
    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    unsigned char first[19] = {0};
    size_t n = std::fread(first, 1, sizeof first, stream);
    const bool regular = IsRegularFile(stream);

    int32_t magic = 0;
    if (n >= 4) std::memcpy(&magic, first, 4);
    int32_t swapped = magic;
    SwapBytes32(&swapped, 1);
    const bool binary = n >= 4 && (magic == kBinaryMagic || swapped == kBinaryMagic);
    if (!binary && n >= 3 && std::memcmp(first, "GSF", 3) == 0) {
        // The GSF readers open the file by its name.
        std::fclose(stream);
        const bool featureFile = n == 19 && std::memcmp(first, "GSF_FEATURE_HEADER", 19) == 0;
        return ReadGSFFile(path, featureFile, regular, arffHeader);
    }
    // ARFF text and binary pattern files are read on from this stream, from
    // its start again; what was taken from an input that cannot go back to
    // its start (a pipe) is handed back instead.
    if (!regular || std::fseek(stream, 0, SEEK_SET) != 0) stream = GiveBack(stream, first, n);
    const bool result = binary ? ReadBinStream(stream, path, className)
                               : ReadTxtStream(stream, path, className);
    MakeClassLast();
    return result;
}

bool KOLV_PatternSet::ReadHeader(FILE* stream) {
    mClassId = -1;
    std::string word;
    for (;;) {
        if (!KOLV_ReadWord(stream, word)) {
            std::fprintf(stderr, "Error: Pattern file missing @data marker\n");
            return false;
        }
        std::string keyword = Lower(word);
        if (keyword == "@relation") {
            if (KOLV_ReadWord(stream, word)) mRelation = word;
        } else if (keyword == "@attribute") {
            mAttributes.emplace_back(new KOLV_Attribute(""));
            mAttributes.back()->ReadTxtFile(stream);
            if (mAttributes.back()->mName == mClassName) mClassId = int(mAttributes.size()) - 1;
        } else if (keyword == "@data") {
            SkipLine(stream);
            break;
        }
    }
    mDataSize = int(mAttributes.size());
    mPatternSize = mClassId >= 0 ? mDataSize - 1 : mDataSize;
    return true;
}

bool KOLV_PatternSet::ReadTxtFile(const char* path, const char* className) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        mClassId = -1;
        mClassName = className;
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    return ReadTxtStream(stream, path, className);
}

bool KOLV_PatternSet::ReadTxtStream(FILE* stream, const char* path, const char* className) {
    mClassId = -1;
    mClassName = className;
    if (!ReadHeader(stream)) {
        std::fclose(stream);
        return false;
    }

    std::vector<ColumnParser> columns(mDataSize);
    for (int j = 0; j < mDataSize; ++j) {
        const KOLV_Attribute& attribute = *mAttributes[j];
        columns[j].numeric = attribute.mNumeric;
        if (!attribute.mNumeric) {
            for (size_t k = 0; k < attribute.mCategories.size(); ++k) {
                columns[j].categories.emplace(attribute.mCategories[k], int(k));
            }
        }
    }

    // Rows are about as long as the first data line, so the bytes left give
    // the row count to reserve (reserved and untouched memory costs nothing;
    // growing the list by copying touches it all twice).  Every value takes
    // at least one byte, so the count is also bounded by the bytes left.
    const long long left = BytesLeft(stream);
    bool reserved = left < 0;
    std::string token;
    Row row(new float[mDataSize > 0 ? mDataSize : 0]);
    ForEachLine(stream, [&](const char* line, size_t length) {
        if (!ParseDataLine(line, columns, row.get(), token)) return;
        if (!reserved) {
            reserved = true;
            const long long perLine = (long long)length + 1;
            long long rows = left / perLine + left / (8 * perLine) + 16;
            rows = std::min(rows, left / (mDataSize + 1LL) + 1);
            try {
                mPatterns.reserve(mPatterns.size() + size_t(rows));
            } catch (const std::exception&) {
                // Only a guess: the list grows as it needs instead.
            }
        }
        Row next(new float[mDataSize > 0 ? mDataSize : 0]);
        mPatterns.push_back(std::move(row));
        row = std::move(next);
    });
    std::fclose(stream);

    if (std::strcmp(className, "none") != 0 && mClassId < 0) {
        std::fprintf(stderr, "Error: Class %s is not present in data set %s\n", className, path);
        return false;
    }
    return true;
}

bool KOLV_PatternSet::ReadBinFile(const char* path, const char* className) {
    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        mClassName = className;
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    return ReadBinStream(stream, path, className);
}

bool KOLV_PatternSet::ReadBinStream(FILE* stream, const char* path, const char* className) {
    mClassName = className;
    long long left = BytesLeft(stream);
    const bool known = left >= 0;
    auto fail = [&](bool signature) {
        if (signature) {
            std::fprintf(stderr, "Error: Invalid signature for binary pattern set %s.\n", path);
        } else {
            ReportTruncated(path);
        }
        std::fclose(stream);
        // What was read so far stays a consistent set: as many columns as
        // attribute records were read whole.
        if (mDataSize > int(mAttributes.size())) {
            mDataSize = int(mAttributes.size());
            if (mClassId >= mDataSize) mClassId = -1;
            mPatternSize = mClassId >= 0 ? mDataSize - 1 : mDataSize;
        }
        return false;
    };

    int32_t header[5] = {0, 0, 0, 0, 0};
    size_t words = std::fread(header, 4, 5, stream);
    if (known) left -= 4 * (long long)words;
    bool swap = false;
    if (words >= 1 && header[0] != kBinaryMagic) {
        SwapBytes32(header, 5);
        swap = true;
    }
    if (words < 1 || header[0] != kBinaryMagic) return fail(true);
    if (words < 5) return fail(false);
    const int32_t dataSize = header[1];
    const int32_t count = header[4];
    // Every attribute record takes at least its count and its name length.
    if (dataSize < 0 || count < 0 || (known && dataSize > left / 8)) return fail(false);
    mDataSize = dataSize;
    mPatternSize = 0;
    mClassId = -1;

    char tag[8];
    long tagAt = std::ftell(stream);
    const size_t tagBytes = std::fread(tag, 1, 8, stream);
    if (tagBytes == 8 && std::memcmp(tag, kRelationTag, 8) == 0) {
        if (known) left -= 8;
        KOLV_Attribute reader("", swap);
        std::string relation;
        if (!reader.ReadBinString(stream, relation, known ? &left : nullptr)) return fail(false);
        mRelation = relation;
    } else if (tagAt >= 0 && std::fseek(stream, tagAt, SEEK_SET) == 0) {
        std::clearerr(stream);
    } else {
        // No relation: the bytes belong to the first attribute record.
        stream = GiveBack(stream, tag, tagBytes);
    }

    for (int32_t j = 0; j < dataSize; ++j) {
        std::unique_ptr<KOLV_Attribute> attribute(new KOLV_Attribute("", swap));
        if (!attribute->ReadBinFile(stream, known ? &left : nullptr)) return fail(false);
        if (attribute->mName == className) mClassId = j;
        mAttributes.push_back(std::move(attribute));
    }
    // Several attributes of the class name: the last is the class attribute
    // and every other one is a feature.
    mPatternSize = mClassId >= 0 ? mDataSize - 1 : mDataSize;

    const long long rowBytes = 4LL * dataSize;
    if (rowBytes == 0 ? count > kMaxEmptyRows : (known && count > left / rowBytes)) {
        return fail(false);
    }
    // Rows arrive in blocks of about a megabyte.
    const int32_t blockRows =
        rowBytes == 0 ? 1 : int32_t(std::max<long long>(1, (1 << 20) / rowBytes));
    std::vector<float> block;
    mPatterns.reserve(mPatterns.size() + size_t(known ? count : std::min(count, blockRows)));
    for (int32_t done = 0; done < count;) {
        int32_t n = std::min(blockRows, count - done);
        block.resize(size_t(n) * dataSize);
        if (rowBytes > 0 &&
            std::fread(block.data(), size_t(rowBytes), size_t(n), stream) != size_t(n)) {
            return fail(false);
        }
        if (swap) SwapBytes32(block.data(), int(block.size()));
        for (int32_t i = 0; i < n; ++i) {
            Row row(new float[dataSize]);
            if (dataSize > 0) std::memcpy(row.get(), &block[size_t(i) * dataSize], rowBytes);
            mPatterns.push_back(std::move(row));
        }
        done += n;
    }
    std::fclose(stream);
    return true;
}

FILE* KOLV_PatternSet::OpenForWrite(const char* path, bool binary) {
    FILE* stream = std::fopen(path, binary ? "wb" : "w");
    if (!stream) std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
    return stream;
}

bool KOLV_PatternSet::WriteFile(const char* path, bool binary) {
    return binary ? WriteBinFile(path) : WriteTxtFile(path);
}

bool KOLV_PatternSet::WriteHeader(FILE* stream) {
    std::fprintf(stream, "@relation %s\n\n", mRelation.c_str());
    for (int j = 0; j < mDataSize; ++j) mAttributes[j]->WriteTxtFile(stream);
    std::fputs("\n@data\n", stream);
    return true;
}

void KOLV_PatternSet::AppendPatternLine(const float* row, std::string& out) const {
    char number[72];
    number[0] = ' ';
    for (int j = 0; j < mDataSize; ++j) {
        const KOLV_Attribute& attribute = *mAttributes[j];
        if (attribute.mNumeric) {
            int n = KOLV_FormatFixed6(number + 1, sizeof number - 1, row[j], 10);
            out.append(number, n + 1);
        } else {
            out.push_back(' ');
            // Values are category indices stored as floats; anything that is
            // not one of them prints as "?".
            float v = row[j];
            int index = (v >= 0.0f && v < 2147483648.0f) ? int(v) : -1;
            out.append(attribute.GetCategoryName(index));
        }
    }
    out.push_back('\n');
}

bool KOLV_PatternSet::WritePattern(FILE* stream, int i) {
    std::string line;
    AppendPatternLine(mPatterns[i].get(), line);
    std::fwrite(line.data(), 1, line.size(), stream);
    return true;
}

bool KOLV_PatternSet::WriteTxtFile(const char* path) {
    FILE* stream = OpenForWrite(path, false);
    if (!stream) return false;
    WriteHeader(stream);
    std::string out;
    out.reserve(1 << 20);
    for (size_t i = 0; i < mPatterns.size(); ++i) {
        AppendPatternLine(mPatterns[i].get(), out);
        if (out.size() >= (1 << 20) - 4096) {
            std::fwrite(out.data(), 1, out.size(), stream);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stream);
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_PatternSet::WriteBinHeader(FILE* stream, int numPatterns) const {
    int32_t header[5] = {kBinaryMagic, mDataSize, mPatternSize, mClassId, int32_t(numPatterns)};
    std::fwrite(header, 4, 5, stream);
    std::fwrite(kRelationTag, 1, 8, stream);
    KOLV_Attribute::WriteBinString(stream, mRelation);
    for (int j = 0; j < mDataSize; ++j) mAttributes[j]->WriteBinFile(stream);
    return true;
}

bool KOLV_PatternSet::WriteBinFile(const char* path) {
    FILE* stream = OpenForWrite(path, true);
    if (!stream) return false;
    WriteBinHeader(stream, int(mPatterns.size()));
    if (mDataSize > 0) {
        for (const Row& row : mPatterns) std::fwrite(row.get(), 4, size_t(mDataSize), stream);
    }
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_PatternSet::AppendARFFHeaderInfo(char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "AppendAttributes cannot open file %s\n", path);
        return false;
    }
    std::fclose(stream);
    stream = std::fopen(path, "a");
    if (!stream) {
        std::fprintf(stderr, "AppendAttributes cannot open file %s\n", path);
        return false;
    }
    std::fprintf(stream, "@relation %s\n", mRelation.c_str());
    for (int j = 0; j < mDataSize; ++j) mAttributes[j]->WriteTxtFile(stream);
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_PatternSet::ExtractARFFHeaderInfo(char* path) {
    mClassId = -1;
    mClassName = "class";
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    std::string word;
    if (KOLV_ReadWord(stream, word) && Lower(word) == "@relation") {
        if (KOLV_ReadWord(stream, word)) mRelation = word;
    }
    while (KOLV_ReadWord(stream, word)) {
        if (Lower(word) != "@attribute") continue;
        mAttributes.emplace_back(new KOLV_Attribute(""));
        mAttributes.back()->ReadTxtFile(stream);
        if (mAttributes.back()->mName == "class") mClassId = int(mAttributes.size()) - 1;
    }
    std::fclose(stream);
    mDataSize = int(mAttributes.size());
    mPatternSize = mClassId >= 0 ? mDataSize - 1 : mDataSize;
    return true;
}
