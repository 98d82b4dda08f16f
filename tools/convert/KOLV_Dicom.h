// Reading monochrome, uncompressed DICOM images (little-endian transfer
// syntaxes, explicit or implicit value representation) into floats.
//
// The files come from scanners and archives nobody here controls, so every
// length read from a file is checked against the bytes left before anything
// is read or allocated; only the values the reader uses are read at all.  A
// stream that cannot seek (a pipe) is read through instead, and what it
// holds is allocated only as it arrives.
#ifndef KOLV_DICOM_H
#define KOLV_DICOM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// What the element loop has learnt so far.  ReadNextTag reads one element
// into it; ReadDicom runs the loop and turns the pixels into floats.
struct KOLV_DicomState {
    const char* path = "";       // for messages
    bool seekable = false;       // a regular file: fileSize holds and seeks work
    long long fileSize = 0;      // bytes in the file
    long long position = 0;      // bytes consumed so far
    int columns = 0;             // (0028,0011)
    int rows = 0;                // (0028,0010)
    int type = 0;                // 1 MONOCHROME1, 2 MONOCHROME2, else 0
    bool implicit = false;       // implicit value representation above group 2
    int sequenceDepth = 0;       // open sequences of undefined length
    // The pixel data once read in full, with the sizes it was read with.
    std::vector<uint8_t> pixels;
    int pixelColumns = 0;
    int pixelRows = 0;
    // A refusal that ends the reading without an image (refused coding,
    // malformed size element, image too large, a layout other than one
    // 16-bit sample per pixel); its message is printed.
    bool refused = false;
};

// Reads one data element from `file` and applies it to `state`.  False at
// the end of the file, on an element cut by the end of the file, on a short
// read of the value representation ("Error: Could not read VR\n") and on a
// refusal (state.refused set after its message).
bool ReadNextTag(FILE* file, KOLV_DicomState& state);

// Reads the DICOM file at `path`: columns x rows values, x fastest, or null
// after a message on stderr.  Prints "Read Header [DICM]\n" and the
// "TYPE %d MIN %f MAX %f\n" line on stdout.  `keep` is accepted and unused.
std::unique_ptr<float[]> ReadDicom(const char* path, int* columns, int* rows, bool keep);

// KOLV_CvtDicomToImage: ReadDicom, then the image with its header; 0 or 1.
int KOLV_RunDicomToImage(const char* input, const char* output, bool keep);

#endif
