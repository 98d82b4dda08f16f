// The readers of masks: the mask record (as a stream, the way a mask file is
// read), the classifier training file, and the mask parameter file with the
// training files it names.  The library ends the program on every error of
// these readers; that is a refusal like any other.
//
// What was read is used the way the mask programs use it: printed whole,
// its programs and filters run on a pixel record, duplicated, written back
// (the original and its duplicate) and freed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

#include "GSFMask.h"
#include "kolv_fuzz.h"

namespace {

const int kChannels = 16;

// The directory of the training file a mask parameter file may name,
// "train.gsft".  Mask parameter files are parsed with this directory as the
// working directory, so a seed names it relatively.
std::string gTrainingDir;

// Written with the library's own writers before any input: a feature header
// from a small feature parameter file, then the byte count, type and level,
// then the classifier's bytes.
void WriteTrainingFile(const std::string& path) {
    const std::string parameters = gTrainingDir + "/features.txt";
    FILE* out = std::fopen(parameters.c_str(), "w");
    if (!out) std::abort();
    std::fputs("inputfilename /dev/null\nfeature ch1\nfeature ch2 - ch1 : difference\n"
               "class 1:clear\nclass 2:cloud\n",
               out);
    std::fclose(out);
    static GSFFeatureParameters block;
    std::memset(&block, 0, sizeof block);
    GSFParseParameterFile(parameters.c_str(), &block, "unused.gsff");
    out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    GSFFeatureWriteHeader(out, &block);
    // Byte count 6, type 1, level 75: little-endian, unlike the header.
    std::fwrite("\x06\0\0\0\x01\0\0\0\x4b\0\0\0", 1, 12, out);
    std::fwrite("\x01\x02\x03\x04\x05\x06", 1, 6, out);
    std::fclose(out);
    GSFFreeParameterStruct(&block);
}

// Runs `read` with the training directory as the working directory.
bool InTrainingDir(const std::function<void()>& read) {
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(gTrainingDir.c_str()) != 0) std::abort();
    const bool returned = KOLV_FuzzCall(read);
    if (chdir(here) != 0) std::abort();
    return returned;
}

// The list every mask parameter file is read into.  The library counts the
// masks that share a list's defines in a table of its own.  One mask read
// here, before any input, and never freed keeps this list's entry in the
// table for the whole process: inputs only change its count (masks
// forgotten after a call that ended the program leave theirs in it), and the
// list's defines are emptied here after each input.
GSFMaskList gList;
GSFFeatureMask* gKeptMask = nullptr;

// The feature language's ancillary grids and the training files, made once
// per process before any input, so that no guarded call owns them.
void LoadOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    GSFFeatureSetOverwritePromptOff();
    float channels[kChannels] = {};
    GSFFeaturePixel pixel;
    std::memset(&pixel, 0, sizeof pixel);
    GSFFeatureCreatePixel(1, 1, 0, 0, channels, kChannels, 40.0f, -100.0f, 30.0f, 10.0f, 90.0f,
                          172, 2001, &pixel);
    gTrainingDir = KOLV_FuzzDirectory();
    WriteTrainingFile(gTrainingDir + "/train.gsft");
    const std::string kept = gTrainingDir + "/kept.txt";
    FILE* out = std::fopen(kept.c_str(), "w");
    if (!out) std::abort();
    std::fputs("beginmask kept\nclassifiername train.gsft\nendmask\n", out);
    std::fclose(out);
    GSFFeatureInitializeMaskList(&gList);
    if (!InTrainingDir(
            [] { gKeptMask = GSFParseMaskParameterFile("kept.txt", &gList, 0, nullptr); }))
        std::abort();
    unlink(kept.c_str());
}

void MakePixel(float* channels, GSFFeaturePixel* pixel) {
    for (int k = 0; k < kChannels; ++k) channels[k] = 0.5f * float(k) - 2.0f;
    std::memset(pixel, 0, sizeof *pixel);
    GSFFeatureCreatePixel(2, 3, 4, 1, channels, kChannels, 40.0f, -100.0f, 30.0f, 10.0f, 90.0f,
                          172, 2001, pixel);
}

void PrintMask(const GSFFeatureMask* mask) {
    const GSFMaskParameters& p = mask->MaskParameters;
    std::printf("%s %s %s %s %s %d\n", mask->Identifier ? mask->Identifier : "-",
                mask->Version ? mask->Version : "-", mask->Date ? mask->Date : "-",
                mask->Name ? mask->Name : "-", mask->Label ? mask->Label : "-", mask->Index);
    if (p.FilterConditions) GSFFeaturePrintMaskConditions(&p);
    GSFFeaturePrintPreClassFilters(&p);
    GSFFeaturePrintPostClassFilters(&p);
    GSFFeaturePrintMaskComments(&p);
    GSFFeaturePrintMaskTitle(&p);
    printProgramText(p.PreProcessProgramPtr);
    printProgramText(p.PostProcessProgramPtr);
    printProgram(p.PreProcessProgram, 1);
    printProgram(p.PostProcessProgram, 1);
    for (const GSFFeatureClassifier* c = mask->ClassifierEntries.Head; c; c = c->Next) {
        if (c->Header) GSFFeaturePrintHeader(c->Header);
        if (c->ClassifierByteCount > 0 && !c->Data) std::abort();
        int sum = 0;
        for (int32_t k = 0; c->Data && k < c->ClassifierByteCount; ++k) sum ^= c->Data[k];
        // A file may carry any type and level: summed in double, which holds
        // every sum of three such integers exactly, so the sum cannot overflow.
        const float keep = float(double(sum) + double(c->ClassifierType) + double(c->Level));
        KOLV_FuzzTouch(&keep, 1);
    }
}

// The pixel operations of a mask, in the order a classifying program runs
// them.
void RunOnPixel(GSFFeatureMask* mask) {
    float channels[kChannels];
    GSFFeaturePixel pixel;
    MakePixel(channels, &pixel);
    GSFMaskParameters& p = mask->MaskParameters;
    KOLV_FuzzCall([&] {
        GSFPreProcessPixel(&p, &pixel);
        GSFFeaturePreClassificationFilter(&p, &pixel);
        GSFPostProcessPixel(&p, &pixel);
        GSFFeaturePostClassificationFilter(&p, &pixel);
        KOLV_FuzzTouch(pixel.ClassWeights, GSF_FEATURE_NUM_CLASSES);
    });
}

// Prints, runs, duplicates and writes back a mask the caller owns, then
// frees it.  A mask without classifiers is not written (the writer refuses
// it by ending the program).
void UseMask(GSFFeatureMask* mask) {
    KOLV_FuzzCall([&] { PrintMask(mask); });
    RunOnPixel(mask);
    GSFFeatureMask* copy = nullptr;
    if (!KOLV_FuzzCall([&] { copy = GSFFeatureDuplicateMask(mask); })) copy = nullptr;
    KOLV_FuzzCall([&] {
        FILE* sink = std::fopen("/dev/null", "wb");
        if (!sink) std::abort();
        GSFFeatureWriteMask(mask, sink);
        if (copy) GSFFeatureWriteMask(copy, sink);
        std::fclose(sink);
    });
    if (copy) {
        KOLV_FuzzCall([&] { PrintMask(copy); });
        GSFFeatureFreeMask(copy);
    }
    GSFFeatureFreeMask(mask);
}

// The bytes as a stream of a file on disk, as the programs open mask files
// and training files (the readers check counts against the bytes left in
// such a file).
FILE* OpenInput(const uint8_t* data, size_t size) {
    FILE* stream = std::fopen(KOLV_FuzzFile(data, size), "rb");
    if (!stream) std::abort();
    return stream;
}

}  // namespace

int KOLV_FuzzGsfMaskRecord(const uint8_t* data, size_t size) {
    LoadOnce();
    FILE* stream = OpenInput(data, size);
    GSFFeatureMask* mask = nullptr;
    const bool returned = KOLV_FuzzCall([&] { mask = GSFFeatureReadMask(stream); });
    std::fclose(stream);
    if (!returned || !mask) return 0;
    if (!mask->Identifier || std::strcmp(mask->Identifier, "GSF_MASK") != 0) std::abort();
    UseMask(mask);
    return 0;
}

int KOLV_FuzzGsfTrainingFile(const uint8_t* data, size_t size) {
    LoadOnce();
    FILE* stream = OpenInput(data, size);
    // As a mask parameter file's classifiername line reads it: into a mask
    // begun before.
    GSFFeatureMask* mask = GSFFeatureAllocateNewMask(0);
    const bool returned = KOLV_FuzzCall([&] { GSFFeatureReadTrainingFile(stream, mask); });
    std::fclose(stream);
    // After an end of the program the mask itself (allocated before the
    // call) is still ours, but what the call hung on it was released.
    if (!returned) {
        std::memset(&mask->ClassifierEntries, 0, sizeof mask->ClassifierEntries);
        GSFFeatureFreeMask(mask);
        return 0;
    }
    const GSFFeatureClassifier* entry = mask->ClassifierEntries.Tail;
    if (!entry || !entry->Header || entry->ClassifierByteCount < 0) std::abort();
    UseMask(mask);
    return 0;
}

int KOLV_FuzzGsfMaskParameterFile(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    if (!gKeptMask) std::abort();
    GSFMaskList& list = gList;
    GSFFeatureInitializeMaskList(&list);
    int count = 0;
    GSFFeatureMask* first = nullptr;
    if (!InTrainingDir([&] { first = GSFParseMaskParameterFile(path, &list, 0, &count); }))
        return 0;
    if (!first || count != list.MaskCount || first != list.FirstMask) std::abort();
    // Every mask is used on its own; the list's shared defines outlive them.
    for (GSFFeatureMask* mask = list.FirstMask; mask;) {
        GSFFeatureMask* next = mask->Next;
        mask->Next = nullptr;
        UseMask(mask);
        mask = next;
    }
    freeCommandList(&list.Conditions);
    return 0;
}
