// Reading GSF image and feature files into a pattern set.  This file is
// compiled twice: into the plain core library, where such files are refused,
// and with USE_GSF into the GSF-aware core library.
#include <cstdio>

#include "KOLV_PatternSet.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef USE_GSF

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSF.h"
#include "GSFFeature.h"
#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

namespace {

const int kProgressInterval = 100;

// Fresh memory of [begin, end) mapped now, in one call, rather than page by
// page as it is first written: a read of millions of small patterns
// otherwise spends most of its time in page faults, which are dear under
// virtualisation.
void Populate(const void* begin, const void* end) {
    if (end > begin)
        KOLV_PopulatePages(const_cast<void*>(begin),
                           size_t(static_cast<const char*>(end) - static_cast<const char*>(begin)));
}

// The handle and the feature file are large; they live on the heap, zeroed
// as the library expects a fresh handle to be.
struct HandleDeleter {
    void operator()(_GSFType* gsf) const { std::free(gsf); }
    void operator()(GSFFeatureFile* file) const { std::free(file); }
};

// One feature of an image read: its compiled expression and its scaling.
struct ImageFeature {
    float min = 0.0f, max = 0.0f;
};

// Scales a value into [0, 1] by its feature's extremes; a feature whose
// extremes are equal keeps its raw value (the quotient would be NaN or
// infinite for every pattern).
inline float Scaled(float v, float min, float max) {
    if (max == min) return v;
    return (v - min) / (max - min);
}

// The compiled expressions of an image read, freed however the read ends.
class CompiledFeatures {
public:
    explicit CompiledFeatures(size_t n)
        : mStacks(static_cast<GSFStackStruct*>(std::calloc(n ? n : 1, sizeof(GSFStackStruct)))),
          mCount(n) {}
    ~CompiledFeatures() {
        if (!mStacks) return;
        for (size_t i = 0; i < mCount; ++i) GSFFreeStackElements(&mStacks[i]);
        std::free(mStacks);
    }
    CompiledFeatures(const CompiledFeatures&) = delete;
    CompiledFeatures& operator=(const CompiledFeatures&) = delete;
    GSFStackStruct* get() const { return mStacks; }

private:
    GSFStackStruct* mStacks;
    size_t mCount;
};

// Whether filling the records of a line may be skipped when the features
// read channels only.  The fill has two effects outside the record: the
// one-time search for the grids (with its messages), at the first pixel on a
// grid, and the error number that the sunglint's sine and cosine set for an
// infinite angle.  A line that would cause either is filled as usual.
bool SkipsRecordFill(const float* latitude, const float* longitude, const float* solarZenith,
                     const float* viewingZenith, const float* azimuth, int pixels) {
    if (GSFFeatureSearchesGrids(latitude, longitude, pixels)) return false;
    for (int p = 0; p < pixels; ++p)
        if (std::isinf(solarZenith[p]) || std::isinf(viewingZenith[p]) || std::isinf(azimuth[p]))
            return false;
    return true;
}

}  // namespace

bool KOLV_PatternSet::ReadGSFFile(const char* path, bool featureFile, bool regularFile,
                                  char* arffHeader) {
    std::string copy(path);
    if (featureFile) {
        // The feature reader opens the file again by its name, takes the
        // number of samples from the file's size and seeks to its records,
        // none of which an input that is no regular file (a pipe) allows.
        if (!regularFile) {
            std::fprintf(stderr, "Error: GSF feature file %s is not a regular file\n", path);
            return false;
        }
        return ReadGSFFeatureFile(&copy[0], true);
    }
    // A header that cannot be read would leave the raw channels in place of
    // the features asked for: that is a failed read, not a different one.
    if (arffHeader && !ExtractARFFHeaderInfo(arffHeader)) return false;
    return ReadGSFImageFile(&copy[0], -1);
}

bool KOLV_PatternSet::ReadGSFImageFile(char* path, int component) {
    int base = 0, count = 1, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    // A path refused as no regular file has been told so once already: it is
    // not opened again.
    int refused = 0;
    if (GSFReadInputCompositeInfo(path, &refused, &base, &count, offsets, resolutions, sizes) < 0)
        count = 1;

    std::unique_ptr<_GSFType, HandleDeleter> handle(
        static_cast<_GSFType*>(std::calloc(1, sizeof(_GSFType))));
    if (!handle) {
        std::fprintf(stderr, "Cannot open input GSF file %s\n", path);
        return false;
    }
    _GSFType* gsf = handle.get();
    if (count <= 1) {
        if (refused || GSFOpenReadOnlyFile(gsf, path) < 0) {
            std::fprintf(stderr, "Cannot open input GSF file %s\n", path);
            return false;
        }
    } else {
        if (component < 0) component = base;
        const char* paths[1] = {path};
        if (GSFOpenCompositeReadOnlyFile(gsf, paths, 1, component) != 0) {
            std::fprintf(stderr, "Error opening GSF composite file %s\n", path);
            return false;
        }
    }

    const int pixels = gsf->PixelsPerLine;
    const int lines = gsf->NumLines;
    mClassName = "class";
    char relation[64];
    std::snprintf(relation, sizeof relation, "GSFImage_%d_%d_1", pixels, lines);
    mRelation = relation;
    mPatterns.clear();

    std::vector<int> slots;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot)
        if (GSFIsChannelPresent(gsf, slot)) slots.push_back(slot);

    if (mPatternSize == 0) {
        // No features given: every present channel, raw.  A header that held
        // only a class attribute is replaced, so the class stays last.
        mAttributes.clear();
        for (size_t k = 0; k < slots.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "ch%d:0.0:0.0", int(k) + 1);
            mAttributes.emplace_back(new KOLV_Attribute(name));
        }
        mAttributes.emplace_back(new KOLV_Attribute("class"));
        mDataSize = int(mAttributes.size());
        mClassId = mDataSize - 1;
        mPatternSize = mDataSize - 1;
    }

    CompiledFeatures compiled(static_cast<size_t>(mPatternSize));
    if (!compiled.get()) {
        std::fprintf(stderr, "Error: cannot allocate memory for GSFStackStruct\n");
        GSFFinishReadingFile(gsf);
        return false;
    }
    GSFStackStruct* stacks = compiled.get();
    std::vector<ImageFeature> features(static_cast<size_t>(mPatternSize));
    for (int i = 0; i < mPatternSize; ++i) {
        const std::string& name = mAttributes[i]->mName;
        size_t first = name.find(':');
        size_t second = first == std::string::npos ? first : name.find(':', first + 1);
        // A name without both extremes is no feature recipe.
        if (second == std::string::npos) {
            std::fprintf(stderr, "ReadGSFImageFile: error: ARFF attribute string error\n");
            GSFFinishReadingFile(gsf);
            return false;
        }
        std::string expression = name.substr(0, first);
        std::string minText = name.substr(first + 1, second - first - 1);
        size_t end = second + 1;
        while (end < name.size() && name[end] != ' ') ++end;
        std::string maxText = name.substr(second + 1, end - second - 1);
        std::printf("feature %s min %s max %s\n", expression.c_str(), minText.c_str(),
                    maxText.c_str());
        features[i].min = float(KOLV_StringToDouble(minText.c_str()));
        features[i].max = float(KOLV_StringToDouble(maxText.c_str()));
        if (GSFParseExpression(expression.c_str(), &stacks[i], 1, nullptr) != 0) {
            std::fprintf(stderr, "ReadGSFImageFile: Parse error in expression\n");
            GSFFinishReadingFile(gsf);
            return false;
        }
    }

    if (pixels > 0 && lines > 0) {
        mPatterns.reserve(size_t(pixels) * size_t(lines));
        Populate(mPatterns.data(), mPatterns.data() + mPatterns.capacity());
    }
    const int numChannels = int(slots.size());
    std::vector<float> channelValues(slots.size() ? slots.size() : 1);
    std::vector<const float*> channelLines(slots.size());
    GSFFeaturePixel* record = static_cast<GSFFeaturePixel*>(std::calloc(1, sizeof(GSFFeaturePixel)));
    if (!record) {
        std::fprintf(stderr, "Error: cannot allocate memory for GSFStackStruct\n");
        GSFFinishReadingFile(gsf);
        return false;
    }
    // Features that read channels only leave the rest of the record unused;
    // features that are each one present channel need no evaluation at all.
    bool channelsOnly = true, copiesOnly = true;
    std::vector<int> sources(static_cast<size_t>(mPatternSize)), columns(sources.size());
    for (int i = 0, column = 0; i < mPatternSize; ++i, ++column) {
        if (column == mClassId) ++column;
        columns[i] = column;
        if (!GSFStackReadsOnlyChannels(&stacks[i])) channelsOnly = false;
        int n = GSFStackSingleChannel(&stacks[i]);
        // A channel beyond the present ones is the evaluation's error to give.
        if (n < 1 || n > numChannels) copiesOnly = false;
        sources[i] = n - 1;
    }
    // The copy path's per-line buffers: a pointer to each feature's values
    // and room for the scaled ones.
    std::vector<const float*> featureLines(sources.size());
    std::vector<float> scaledLines;
    if (copiesOnly && pixels > 0) scaledLines.resize(sources.size() * size_t(pixels));
    const bool everyColumnWritten =
        mDataSize == mPatternSize + 1 && mClassId >= 0 && mClassId < mDataSize;
    for (int line = 0; line < lines; ++line) {
        if (GSFReadLine(gsf) == 0) break;
        for (size_t k = 0; k < slots.size(); ++k) channelLines[k] = GSFFetchChannel(gsf, slots[k]);
        float *latitude, *longitude, *solarZenith, *viewingZenith, *azimuth;
        GSFFetchNavigation(gsf, &latitude, &longitude);
        // Features that read channels only never see the angles, unless the
        // line's records are filled because they search the grids.  On other
        // lines the library may leave them uncomputed: it does so only where
        // the computation has no other effect, and computed angles are never
        // infinite, so such a line is never filled.
        bool anglesUnused = false;
        if (channelsOnly && latitude && longitude &&
            !GSFFeatureSearchesGrids(latitude, longitude, pixels))
            anglesUnused =
                GSFFetchSolarUnlessUnused(gsf, &solarZenith, &viewingZenith, &azimuth) != 0;
        else
            GSFFetchSolar(gsf, &solarZenith, &viewingZenith, &azimuth);
        // A damaged file can name angle channels it does not hold: the
        // library then has no angles for its lines, and its pixels no
        // complete record.
        bool complete = latitude && longitude && solarZenith && viewingZenith && azimuth;
        for (const float* values : channelLines) complete = complete && values;
        if (pixels > 0 && !complete) {
            std::fprintf(stderr, "Error: GSF file %s holds no positions or angles for line %d\n",
                         path, line);
            std::free(record);
            GSFFinishReadingFile(gsf);
            return false;
        }
        const bool fill =
            !channelsOnly || (!anglesUnused && !SkipsRecordFill(latitude, longitude, solarZenith,
                                                                viewingZenith, azimuth, pixels));
        if (!fill && copiesOnly) {
            // Each feature's values for the whole line first (a scaled one
            // through the line buffer, a raw one straight from its channel),
            // so that a pattern is a plain gather without per-value tests.
            for (int i = 0; i < mPatternSize; ++i) {
                const float* values = channelLines[sources[i]];
                const float min = features[i].min, max = features[i].max;
                if (max == min) {
                    featureLines[i] = values;
                    continue;
                }
                float* scaled = &scaledLines[size_t(i) * size_t(pixels)];
                for (int p = 0; p < pixels; ++p) scaled[p] = Scaled(values[p], min, max);
                featureLines[i] = scaled;
            }
            const size_t dataSize = size_t(mDataSize);
            const float* const* from = featureLines.data();
            const int* to = columns.data();
            for (int p = 0; p < pixels; ++p) {
                // Every column but the class is written below; the class is 0.
                Row row(everyColumnWritten ? new float[dataSize] : new float[dataSize]());
                if (everyColumnWritten) row[mClassId] = 0.0f;
                for (int i = 0; i < mPatternSize; ++i) row[to[i]] = from[i][p];
                // Patterns allocated one after another usually follow each
                // other in memory: when the line's first two do, with no more
                // than the allocator's bookkeeping between them, the rest of
                // the line will lie after them (in heap that already exists
                // where the program has it grow in large steps).
                if (p == 1) {
                    const char* first = reinterpret_cast<const char*>(mPatterns.back().get());
                    const char* second = reinterpret_cast<const char*>(row.get());
                    const ptrdiff_t stride = second - first,
                                    bytes = ptrdiff_t(dataSize * sizeof(float));
                    if (stride >= bytes && stride <= bytes + 64)
                        Populate(second + stride, second + stride * ptrdiff_t(pixels - 1));
                }
                mPatterns.push_back(std::move(row));
            }
        } else {
            record->Channels = channelValues.data();
            record->numChannels = numChannels;
            for (int p = 0; p < pixels; ++p) {
                for (size_t k = 0; k < slots.size(); ++k) channelValues[k] = channelLines[k][p];
                // Expression channel n is the n-th present slot; the record
                // knows how many there are, so a channel beyond them is refused.
                if (fill)
                    GSFFeatureCreatePixel(0, 0, 0, 0, channelValues.data(), numChannels,
                                          latitude[p], longitude[p], solarZenith[p],
                                          viewingZenith[p], azimuth[p], gsf->JulianDay, gsf->Year,
                                          record);
                Row row(new float[size_t(mDataSize)]());
                for (int i = 0; i < mPatternSize; ++i) {
                    float v = GSFEvaluateStack(&stacks[i], record);
                    row[columns[i]] = Scaled(v, features[i].min, features[i].max);
                }
                mPatterns.push_back(std::move(row));
            }
        }
        if (line % kProgressInterval == 0) std::printf("line %d\n", line);
    }
    std::free(record);
    GSFFinishReadingFile(gsf);

    std::printf("mNumPatterns %d\n", NumPatterns());
    std::printf("mPatternSize %d\n", mPatternSize);
    std::printf("mDataSize %d\n", mDataSize);
    std::printf("mClassId %d\n", mClassId);
    return true;
}

bool KOLV_PatternSet::ReadGSFFeatureFile(char* path, bool scale) {
    std::unique_ptr<GSFFeatureFile, HandleDeleter> handle(
        static_cast<GSFFeatureFile*>(std::calloc(1, sizeof(GSFFeatureFile))));
    if (!handle) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    GSFFeatureFile* file = handle.get();
    GSFFeatureOpenFile(path, file);
    const int numSamples = GSFFeatureFetchNumberOfSamples(file);
    const int nf = GSFFeatureFetchNumberOfFeatures(file);
    const int32_t* classCount = GSFFeatureFetchClassCount(file);
    const float* maxima = GSFFeatureFetchFeatureMax(file);
    const float* minima = GSFFeatureFetchFeatureMin(file);

    mClassName = "class";
    mRelation = "GSF_Features";
    mDataSize = nf + 1;
    mPatternSize = nf;
    mClassId = nf;
    mPatterns.clear();
    mAttributes.clear();

    int k = 0;
    for (const CommandStruct* c = file->Parameters.Features.Head; c && k < nf; c = c->Next, ++k) {
        std::string name;
        const char* text = c->Condition && c->Condition->Text ? c->Condition->Text : "";
        for (const char* p = text; *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p))) name += *p;
        char extremes[128];
        std::snprintf(extremes, sizeof extremes, ":%f:%f", double(minima[k]), double(maxima[k]));
        name += extremes;
        mAttributes.emplace_back(new KOLV_Attribute(name.c_str()));
    }
    // Every feature has an attribute, whatever the command list held.
    for (; k < nf; ++k) mAttributes.emplace_back(new KOLV_Attribute(":0.000000:0.000000"));

    std::vector<int> classIndex(GSF_FEATURE_NUM_CLASSES, -1);
    std::string categories;
    int next = 0;
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) {
        if (classCount[c] == 0) continue;
        classIndex[c] = next++;
        if (!categories.empty()) categories += ' ';
        categories += std::to_string(c);
    }
    mAttributes.emplace_back(new KOLV_Attribute("class"));
    mAttributes.back()->SetCategories(categories.c_str());

    if (numSamples > 0) mPatterns.reserve(size_t(numSamples));
    bool result = true;
    for (int s = 0; s < numSamples; ++s) {
        if (!GSFFeatureReadSampleFromFile(file)) break;
        int c = GSFFeatureFetchClass(file);
        if (c < 1) std::fprintf(stderr, "Error,  class %d index < 1. check sample \n", c);
        const float* values = GSFFeatureFetchFeatures(file);
        Row row(new float[size_t(mDataSize)]());
        for (int j = 0; j < nf; ++j) {
            float v = values[j];
            row[j] = scale ? Scaled(v, minima[j], maxima[j]) : v;
        }
        // Classes outside the table's range were never counted.
        int index = c >= 0 && c < GSF_FEATURE_NUM_CLASSES ? classIndex[c] : -1;
        row[nf] = float(index);
        mPatterns.push_back(std::move(row));
        if (index == -1) {
            std::fprintf(stderr, "Error: GSF class < 0 \n");
            result = false;
            break;
        }
    }
    GSFFeatureCloseFile(file);
    return result;
}

#else

bool KOLV_PatternSet::ReadGSFFile(const char*, bool, bool, char*) {
    std::printf("Error:  GSF file support not built into PatternSet, rebuild with -DUSE_GSF\n");
    return false;
}

#endif

void KOLV_GrowHeapForGSFImages() {
#if defined(USE_GSF) && defined(__GLIBC__) && defined(M_TOP_PAD)
    mallopt(M_TOP_PAD, 64 << 20);
#endif
}
