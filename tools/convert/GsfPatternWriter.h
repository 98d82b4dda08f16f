// The pattern-set side of gsf_to_arff: its command line and its own writer
// of ARFF text and of the binary pattern file.  None of it uses the core
// library (gsf_to_arff links the GSF library only).
#ifndef KOLV_GSF_PATTERN_WRITER_H
#define KOLV_GSF_PATTERN_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Command line

struct CommandLineStruct {
    int ArgCount = 0;
    char** ArgVector = nullptr;
    const char* InputFile = nullptr;
    const char* OutputFile = nullptr;
    int Normalize = 0;
    int Text = 0;
    int UsageError = 0;
    int PickBase = 0;
    int BaseComponent = -1;  // from 0; -1 not given
};

// Whole words: -i, -o and -base take the next word; -n, -t and -pick_base
// are flags.  A -base value that is not a whole number from 1 is a usage
// error.
void ProcessCommandLine(int argc, char** argv, CommandLineStruct& info);
void PrintCommandLineOptions(const char* program);

// "ch%d:%f:%f": the channel's number from 1 and its value range.
std::string GsfAttributeName(int channel, float min, float max);

// "GSFImage_%d_%d_1" with the pixels per line and the lines.
std::string GsfRelationName(int pixels, int lines);

// ---------------------------------------------------------------------------
// Writer

// Writes a pattern set with n numeric attributes and a numeric class (always
// 0), one row at a time.  The binary form's pattern count is written as
// announced and corrected when the rows written differ, so the header always
// tells the truth.  Every write is checked; a failure is reported once on the
// standard output and makes the later steps fail.
class GsfPatternWriter {
public:
    GsfPatternWriter() = default;
    ~GsfPatternWriter();
    GsfPatternWriter(const GsfPatternWriter&) = delete;
    GsfPatternWriter& operator=(const GsfPatternWriter&) = delete;

    // Creates the file and writes the header.  False after "cannot create
    // filename %s\n" when it cannot be created, or a write message.
    bool Open(const char* path, bool text, const std::string& relation,
              const std::vector<std::string>& attributes, int64_t announcedPatterns);
    // One row of the attributes' values (the class 0 is added).
    bool WriteRow(const float* values);
    // Corrects the count, closes the file; false after a message.
    bool Finish();
    int64_t Rows() const { return mRows; }

private:
    bool Fail();
    bool Put(const void* data, size_t size);

    FILE* mStream = nullptr;
    std::string mPath;
    bool mText = false;
    bool mFailed = false;
    size_t mNumAttributes = 0;
    int64_t mAnnounced = 0;
    int64_t mRows = 0;
    std::string mBuffer;
};

#endif
