// A pattern-set file written one row at a time, for programs that produce
// far more rows than they should hold at once (one pattern per pixel of a
// large image).  The header -- relation, attributes, class index and the
// pattern count -- goes out first, then each row as it is written; the file
// is byte for byte what KOLV_PatternSet::WriteFile writes for the same set.
#ifndef KOLV_PATTERNSTREAM_H
#define KOLV_PATTERNSTREAM_H

#include <cstdio>
#include <string>

#include "KOLV_PatternSet.h"

class KOLV_PatternStream {
public:
    KOLV_PatternStream() = default;
    KOLV_PatternStream(const KOLV_PatternStream&) = delete;
    KOLV_PatternStream& operator=(const KOLV_PatternStream&) = delete;
    // A stream left open (a run cut short by an exception) is closed
    // without a report; what was written so far stays in the file.
    ~KOLV_PatternStream();

    // Creates path, ARFF text or with `binary` the binary pattern file, and
    // writes the header of `header` (its rows are not looked at) announcing
    // numPatterns rows.  A file that cannot be created is reported on stderr
    // as WriteFile reports it, and Open returns false.
    bool Open(const char* path, bool binary, const KOLV_PatternSet& header, int numPatterns);
    // The next row: the header's mDataSize values in column order, the class
    // value in the class column.
    void Write(const float* row);
    // Writes out what is still buffered and closes the file.  A failed write
    // or close is reported on stderr as WriteFile reports it (write errors
    // are only detected here, after every row), and Close returns false.
    // Exactly numPatterns rows must have been written.
    bool Close();

private:
    KOLV_PatternSet mHeader;
    FILE* mFile = nullptr;
    std::string mPath;
    bool mBinary = false;
    std::string mBuffer;  // ARFF lines not yet handed to mFile
    long long mRowsLeft = 0;
};

#endif
