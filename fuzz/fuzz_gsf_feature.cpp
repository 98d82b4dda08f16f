// The readers of the GSF feature language: the feature file (its header, the
// whole parameter block, and its fixed-size samples), the feature parameter
// file and the command-list items that feature files and mask records hold.
// The library ends the program on every error of these readers; that is a
// refusal like any other.
//
// What was read is used the way the feature programs use it: every sample
// is read, sought and skipped to; the block's expressions are evaluated on a
// pixel record (requirements, options, filters, features), its labels made,
// the block printed and copied for a new file as a derived file would be.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GSFFeature.h"
#include "kolv_fuzz.h"

namespace {

// Channels of the pixel record the expressions read.
const int kChannels = 16;

// Larger files have exercised the reader already.
const int kMaxSamples = 4096;

// The feature language's ancillary grids are looked up once per process
// (they are missing here, which leaves their fields pending): loaded before
// any input, so that no guarded call owns them.
void LoadOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    float channels[kChannels] = {};
    GSFFeaturePixel pixel;
    std::memset(&pixel, 0, sizeof pixel);
    GSFFeatureCreatePixel(1, 1, 0, 0, channels, kChannels, 40.0f, -100.0f, 30.0f, 10.0f, 90.0f,
                          172, 2001, &pixel);
}

// A pixel record with every channel set.
void MakePixel(float* channels, GSFFeaturePixel* pixel) {
    for (int k = 0; k < kChannels; ++k) channels[k] = 0.25f * float(k) - 1.0f;
    std::memset(pixel, 0, sizeof *pixel);
    GSFFeatureCreatePixel(2, 3, 4, 1, channels, kChannels, 40.0f, -100.0f, 30.0f, 10.0f, 90.0f,
                          172, 2001, pixel);
}

// Every expression of a list evaluated on the record.
void EvaluateList(const GSFCommandList& list, GSFFeaturePixel* pixel) {
    for (const CommandStruct* c = list.Head; c; c = c->Next) {
        float values[2] = {0.0f, 0.0f};
        if (c->Condition) values[0] = GSFEvaluateStack(c->Condition, pixel);
        if (c->Action) values[1] = GSFEvaluateStack(c->Action, pixel);
        KOLV_FuzzTouch(values, 2);
    }
}

void UseBlock(GSFFeatureParameters* block) {
    float channels[kChannels];
    GSFFeaturePixel pixel;
    MakePixel(channels, &pixel);
    KOLV_FuzzCall([&] {
        GSFFeaturePrintHeader(block);
        printIO(&block->InputFiles, block->OutputFilename);
        GSFFeaturePrintConditions(block);
        GSFFeaturePrintRequirements(block);
        GSFFeaturePrintOptions(block);
        GSFFeaturePrintFilters(block);
        GSFFeaturePrintComments(block);
        GSFFeaturePrintTitle(block);
    });
    KOLV_FuzzCall([&] {
        GSFFeatureCheckRequirements(block, &pixel);
        GSFFeatureCheckOptions(block, &pixel);
        GSFFeatureApplyFilters(block, &pixel);
        EvaluateList(block->Features, &pixel);
    });
    // A copy for a new file compiles every text again.
    GSFFeatureParameters copy;
    std::memset(&copy, 0, sizeof copy);
    if (KOLV_FuzzCall([&] { GSFFeatureCopyParameter(&copy, block); }))
        GSFFreeParameterStruct(&copy);
}

}  // namespace

int KOLV_FuzzGsfFeatureFile(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    static GSFFeatureFile file;
    std::memset(&file, 0, sizeof file);
    int samples = -1;
    if (!KOLV_FuzzCall([&] { samples = GSFFeatureOpenFile(path, &file); })) return 0;
    GSFFeatureParameters& p = file.Parameters;
    const int nf = GSFFeatureFetchNumberOfFeatures(&file);
    if (samples < 0 || samples != GSFFeatureFetchNumberOfSamples(&file) || nf < 0 ||
        file.RecordSize != GSF_FEATURE_RECORD_FIXED + 4 * nf || !file.FeatureValues ||
        (nf > 0 && (!p.Labels || !p.FeatureInfo.Max || !p.FeatureInfo.Min)))
        std::abort();
    for (int k = 0; k < nf; ++k)
        if (!p.Labels[k]) std::abort();
    KOLV_FuzzTouch(p.FeatureInfo.Max, size_t(nf));
    KOLV_FuzzTouch(p.FeatureInfo.Min, size_t(nf));
    KOLV_FuzzCall([&] {
        GSFFeaturePrintClassInfo(&file);
        GSFFeaturePrintFeatureInfo(&file);
    });
    KOLV_FuzzCall([&] {
        int read = 0;
        while (read < kMaxSamples && GSFFeatureReadSampleFromFile(&file)) {
            KOLV_FuzzTouch(GSFFeatureFetchFeatures(&file), size_t(nf));
            const float fields[] = {float(GSFFeatureFetchClass(&file)),
                                    float(GSFFeatureFetchJulianDay(&file)),
                                    float(GSFFeatureFetchYear(&file))};
            KOLV_FuzzTouch(fields, 3);
            ++read;
        }
        if (read < kMaxSamples && read != samples) std::abort();
    });
    if (samples > 0) {
        KOLV_FuzzCall([&] {
            GSFFeatureSeekSample(&file, samples - 1);
            if (!GSFFeatureReadSampleFromFile(&file)) std::abort();
            GSFFeatureRewindFile(&file);
            if (samples > 2) GSFFeatureSkipSamples(&file, 2);
            if (!GSFFeatureReadSampleFromFile(&file)) std::abort();
        });
    }
    UseBlock(&p);
    KOLV_FuzzCall([&] { GSFFeatureCloseFile(&file); });
    return 0;
}

int KOLV_FuzzGsfParameterFile(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    static GSFFeatureParameters block;
    std::memset(&block, 0, sizeof block);
    // As a program that names its output on the command line reads it.
    if (!KOLV_FuzzCall([&] { GSFParseParameterFile(path, &block, "fuzz.gsff"); })) return 0;
    if (block.Features.Count < 1 || block.InputFiles.Count < 1) std::abort();
    KOLV_FuzzCall([&] {
        char** labels = CreateLabels(&block.Features);
        for (int k = 0; k < block.Features.Count; ++k) {
            if (!labels[k]) std::abort();
            std::free(labels[k]);
        }
        std::free(labels);
    });
    UseBlock(&block);
    GSFFreeParameterStruct(&block);
    return 0;
}

// The command lists of a feature file's header in their order: the defines
// (checked), filters read without the check, and features, both with the
// defines.  Lists read whole are evaluated and written back.
int KOLV_FuzzGsfCommandList(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    static GSFCommandList defines, filters, features;
    for (GSFCommandList* list : {&defines, &filters, &features}) initializeCommandStruct(list);
    FILE* stream = nullptr;
    if (!KOLV_FuzzCall([&] {
            stream = std::fopen(path, "rb");
            if (!stream) std::abort();
            GSFReadCommand(stream, &defines, nullptr);
            GSFReadList(stream, &filters, &defines);
            GSFReadCommand(stream, &features, &defines);
            std::fclose(stream);
        }))
        return 0;
    float channels[kChannels];
    GSFFeaturePixel pixel;
    MakePixel(channels, &pixel);
    KOLV_FuzzCall([&] {
        for (const GSFCommandList* list : {&defines, &filters, &features})
            EvaluateList(*list, &pixel);
    });
    KOLV_FuzzCall([&] {
        FILE* sink = std::fopen("/dev/null", "wb");
        if (!sink) std::abort();
        for (const GSFCommandList* list : {&defines, &filters, &features}) {
            GSFWriteCommand(sink, list);
            for (const CommandStruct* c = list->Head; c; c = c->Next)
                for (const GSFStackStruct* e : {c->Condition, c->Action})
                    if (e) GSFWriteStack(sink, e);
        }
        std::fclose(sink);
    });
    for (GSFCommandList* list : {&defines, &filters, &features}) freeCommandList(list);
    return 0;
}
