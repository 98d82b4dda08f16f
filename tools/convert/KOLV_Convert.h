// The conversion family: images to pattern sets and back, pattern sets to the
// sparse text file of support-vector-machine packages, label files into the
// class of a pattern set, and raw arrays into image binary files.
//
// Each run function is the whole work of one program after its options are
// parsed: it prints its messages and returns the exit status (0, or 1 after a
// failure it has reported).
#ifndef KOLV_CONVERT_H
#define KOLV_CONVERT_H

#include <cstdio>
#include <string>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Point.h"
#include "KOLV_Tool.h"

// The relation name of a pattern set made from an image: "image_%d_%d_%d"
// with the width, height and depth.
std::string KOLV_ImageRelationName(const KOLV_Point& size);

// Reads the size back from an image relation name: each number is the atoi
// of the text after the first, second and third underscore.  Returns 0 on
// success, or 'x', 'y' or 'z' for the first number whose underscore is
// missing.
char KOLV_ParseImageRelation(const std::string& relation, KOLV_Point& size);

// True when every component is positive and the pixel count fits an int;
// otherwise prints "Error: Bad image size W x H x D\n" on stderr.
bool KOLV_CheckImageSize(const KOLV_Point& size);

// One pattern per pixel (x fastest, then y, then z) of same-sized images:
// feature k is image k's pixel and is named names[k]; the relation is the
// image relation name.  With a class attribute every class value is 2,
// otherwise the set has none.  images must not be empty.
KOLV_PatternSet KOLV_ImagesToPatternSet(const std::vector<KOLV_Image>& images,
                                        const std::vector<std::string>& names, bool withClass);

// Fills image (already of its final size) from consecutive patterns: each
// pixel is the pattern's class value truncated toward zero.  The set must
// hold at least as many patterns as the image has pixels.
void KOLV_PatternSetToImage(const KOLV_PatternSet& set, KOLV_Image& image);

// One SVM text line per pattern: the class value truncated to an integer
// (0 without a class attribute; with minusOne a label of 0 becomes -1), then
// " %d:%f" for every feature numbered from 1, then a line end.
void KOLV_AppendSvmLine(const KOLV_PatternSet& set, int i, bool minusOne, std::string& out);

// How the words of a label file become class values.
enum class KOLV_LabelKind {
    Integer,  // the integer at the start of each word ("%d")
    Sign,     // a real number: class 1 when at least 0, else 0 (NaN gives 0)
};

// Reads the labels of a label file one word at a time.  Words are separated
// by white space and may be of any length.
class KOLV_LabelReader {
public:
    KOLV_LabelReader(FILE* stream, KOLV_LabelKind kind) : mStream(stream), mKind(kind) {}
    enum Result { Label, Unreadable, End, Failed };
    // The next label into *label; Unreadable (the word is skipped) when the
    // word does not start with a number; End at the end of the file; Failed
    // when the file cannot be read (a read error is no end of the labels).
    Result Next(int* label);

private:
    FILE* mStream;
    KOLV_LabelKind mKind;
    std::string mWord;
};

// Stores the labels read from stream as the class values of set's patterns,
// in order.  A label that cannot be read is replaced by the label before it
// (0 for the first pattern) with a warning; when the labels run out, the last
// one is carried over to the remaining patterns with one warning.  `path`
// names the file in the messages.  False, with a message, when the file
// cannot be read.
bool KOLV_ApplyLabels(KOLV_PatternSet& set, FILE* stream, const char* path, KOLV_LabelKind kind);

// The runs of the programs.
// names: the image binary files, at least one.
int KOLV_RunImageToArff(const std::vector<std::string>& names, const char* output, bool withClass,
                        bool binary);
int KOLV_RunArffToImage(const char* attribute, const char* input, const char* output,
                        const KOLV_Point& optionSize);
int KOLV_RunArffToSvm(const char* className, const char* input, const char* output, bool minusOne);
int KOLV_RunLabelsToArff(const char* className, const char* input, const char* labels,
                         const char* output, bool binary, KOLV_LabelKind kind);

// The main of a label converter: -c <class>, -i <input>, -l <labels>,
// -o <output>, the flag -B and the flag -L (real-valued labels read as
// KOLV_LabelKind::Sign) when `withRealLabels`, else integer labels.  -h,
// -L without `withRealLabels`, any other option or a missing one shows
// `help` and ends with status 1.
int KOLV_RunLabelsProgram(int argc, char** argv, const KOLV_HelpText& help, bool withRealLabels);

struct KOLV_AddHeaderJob {
    const char* input = nullptr;   // raw values without a header
    const char* output = nullptr;  // image binary file
    KOLV_Point size;               // width, height, depth
    bool bytes = false;            // one unsigned byte per value, else 32-bit floats
    bool keepBytes = false;        // bytes as 0..255 rather than divided by 255
};
int KOLV_RunAddHeader(const KOLV_AddHeaderJob& job);

// Writes width x height values (x fastest) as a one-plane image binary file,
// with or without its header; the result of KOLV_Image::WriteBinFile.
bool WriteChannel(const float* values, int width, int height, const char* path, bool header);

// The names of a run that writes one file per suffix after a base name; false,
// with "Error: Output files %s and %s are the same file" on stderr, when two of
// them are one file (through links that exist already).
bool KOLV_SuffixedOutputs(const char* base, const std::vector<std::string>& suffixes,
                          std::vector<std::string>& names);

#endif
