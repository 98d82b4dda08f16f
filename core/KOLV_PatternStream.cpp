#include "KOLV_PatternStream.h"

#include <cassert>

#include "KOLV_Tool.h"

namespace {

// ARFF lines collect in a buffer of about this size, as in the whole-set
// writer, and go to stdio in one piece rather than one call per line.
const size_t kBufferBytes = 1 << 20;

}  // namespace

KOLV_PatternStream::~KOLV_PatternStream() {
    if (mFile) std::fclose(mFile);
}

bool KOLV_PatternStream::Open(const char* path, bool binary, const KOLV_PatternSet& header,
                              int numPatterns) {
    assert(!mFile);
    mFile = KOLV_PatternSet::OpenForWrite(path, binary);
    if (!mFile) return false;
    mHeader = KOLV_PatternSet(header, 0);
    mPath = path;
    mBinary = binary;
    mRowsLeft = numPatterns;
    if (binary) {
        mHeader.WriteBinHeader(mFile, numPatterns);
    } else {
        mHeader.WriteHeader(mFile);
        mBuffer.reserve(kBufferBytes);
    }
    return true;
}

void KOLV_PatternStream::Write(const float* row) {
    assert(mFile && mRowsLeft > 0);
    --mRowsLeft;
    if (mBinary) {
        if (mHeader.mDataSize > 0) std::fwrite(row, 4, size_t(mHeader.mDataSize), mFile);
        return;
    }
    mHeader.AppendPatternLine(row, mBuffer);
    if (mBuffer.size() >= kBufferBytes - 4096) {
        std::fwrite(mBuffer.data(), 1, mBuffer.size(), mFile);
        mBuffer.clear();
    }
}

bool KOLV_PatternStream::Close() {
    assert(mFile && mRowsLeft == 0);
    std::fwrite(mBuffer.data(), 1, mBuffer.size(), mFile);
    mBuffer.clear();
    FILE* file = mFile;
    mFile = nullptr;
    return KOLV_FinishWriting(file, mPath.c_str());
}
