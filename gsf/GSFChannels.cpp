// Channel slots of a handle: definition, deletion, loading, accessors, label
// look-ups, and the metadata block.
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "GSFInternal.h"
#include "KOLV_Fast.h"
#include "KOLV_Pages.h"

const char* const dataTypeLabel[GSF_NUM_DATA_TYPES] = {
    "Generic",        "AVHRR LAC",   "AVHRR GAC", "MAS",        "VIRS",
    "LANDSAT TM",     "GOES",        "MODIS",     "ASTER",      "Quendrix VIRS",
    "Quendrix MODIS", "Landsat MSS", "IKONOS",    "Unsupported"};

namespace {

// Channels are described before the file is created: the header on disk holds
// every channel record, and the line buffers exist only for the slots defined
// at that moment.  A change afterwards would leave the file and the handle out
// of step, so it is refused.
void CheckDefinable(_GSFType* gsf, const char* function, int slot) {
    if (gsf->Mode != GSF_WRITE_ONLY)
        FatalExit(-1, "%s can only be used on a write only GSF file", function);
    if (gsf->IsOpen)
        FatalExit(-1, "%s cannot be used on a GSF file already open for writing", function);
    if (!SlotInTable(slot)) FatalExit(-1, "%s: channel %d out of range", function, slot);
}

void AddChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                const char* label, const char* comment) {
    GSFChannel* c = &gsf->Channels[slot];
    c->Defined = 1;
    c->BaseChannel = 0;
    CopyText(c->Label, sizeof c->Label, label);
    CopyText(c->Comment, sizeof c->Comment, comment);
    c->StorageType = storageType;
    c->Max = max;
    c->Min = min;
    c->Bits = bits;
    switch (storageType) {
        case GSF_SCALED_BYTE:
        case GSF_UNSCALED_BYTE:
            c->ByteSize = 1;
            break;
        case GSF_SCALED_SHORT:
        case GSF_UNSCALED_SHORT:
            c->ByteSize = 2;
            break;
        case GSF_FLOAT:
            c->ByteSize = 4;
            break;
        default:
            break;
    }
    BuildChannelLUT(c);
    if (gsf->HistogramFlag) c->HistogramOn = 1;
}

struct StandardChannel {
    const char* label;
    float max, min, wavelength;
    int units;
};

void AddStandardChannels(_GSFType* gsf, const char* function, const StandardChannel* set,
                         int storageType) {
    CheckDefinable(gsf, function, 0);
    // Bit depth of the stored value: 8 and 10 for the scaled types, the full
    // width of the unscaled and float types.
    int bits;
    switch (storageType) {
        case GSF_SCALED_BYTE:
            bits = 8;
            break;
        case GSF_SCALED_SHORT:
            bits = 10;
            break;
        case GSF_UNSCALED_BYTE:
            bits = 8;
            break;
        case GSF_UNSCALED_SHORT:
            bits = 16;
            break;
        case GSF_FLOAT:
            bits = 32;
            break;
        default:
            bits = 0;
            break;
    }
    for (int slot = 0; slot < 6; ++slot) {
        const StandardChannel& s = set[slot];
        GSFChannel* c = &gsf->Channels[slot];
        c->Wavelength = s.wavelength;
        c->Units = s.units;
        AddChannel(gsf, slot, s.max, s.min, storageType, bits, s.label, "Calibration version 1.0");
        c->BaseChannel = 1;
    }
}

}  // namespace

float ChannelLUTStep(const GSFChannel* channel) {
    const float levels = channel->StorageType == GSF_SCALED_BYTE ? 255.0f : 65535.0f;
    return (channel->Max - channel->Min) / levels;
}

// Decoding tables of the same kind, step and minimum hold the same values,
// and the channels of a file often share one range (a file open for reading
// and its copy being written share every one).  One table serves them all:
// a quarter megabyte of fresh memory per 16-bit table is a large part of
// opening a file of dozens of channels.  The program has a single thread.
namespace {

struct SharedTable {
    float* values;
    int entries;
    uint32_t stepBits, minBits;
    int users;
};

std::vector<SharedTable>& SharedTables() {
    static std::vector<SharedTable> tables;
    return tables;
}

uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void ReleaseChannelLUT(GSFChannel* channel) {
    float* table = channel->ChannelLUT;
    channel->ChannelLUT = nullptr;
    if (!table) return;
    std::vector<SharedTable>& tables = SharedTables();
    for (size_t k = 0; k < tables.size(); ++k) {
        if (tables[k].values != table) continue;
        if (--tables[k].users == 0) {
            free(table);
            tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(k));
        }
        return;
    }
    free(table);
}

// A table made in a call that ended is released with that call, and the
// handles that used it are forgotten: the entry goes.  A table made before
// stays; it may keep a use by a forgotten handle, and with it stays until the
// process ends.
void ForgetReleasedTables(GSFReleasedTest released) {
    ForgetReleasedEntries(&SharedTables(), released,
                          [&](const SharedTable& t) { return released(t.values); });
}

// Decoding table of a scaled channel: entry k = k * step + Min, the step taken
// once in single precision.
void BuildChannelLUT(GSFChannel* channel) {
    ReleaseChannelLUT(channel);
    int entries;
    if (channel->StorageType == GSF_SCALED_BYTE) {
        entries = 256;
    } else if (channel->StorageType == GSF_SCALED_SHORT) {
        entries = 65536;
    } else {
        return;
    }
    const float step = ChannelLUTStep(channel);
    const float min = channel->Min;
    // Equal bits of step and minimum make equal entries, NaNs included.
    std::vector<SharedTable>& tables = SharedTables();
    for (SharedTable& t : tables) {
        if (t.entries == entries && t.stepBits == Bits(step) && t.minBits == Bits(min)) {
            ++t.users;
            channel->ChannelLUT = t.values;
            return;
        }
    }
    float* lut = static_cast<float*>(malloc(sizeof(float) * entries));
    if (!lut) FatalExit(-1, "malloc error: ChannelLUT");
    // A 16-bit table is a quarter megabyte of fresh pages, and a file of
    // dozens of channels opened for reading and copying builds one per
    // channel each time: its pages come in one request, not page by page.
    KOLV_PopulatePages(lut, sizeof(float) * entries);
    int k = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) {
        // Four entries a step, with the same single-precision operations as the
        // loop below: every open of a 16-bit channel builds 65536 of them.
        const __m128 vstep = _mm_set1_ps(step), vmin = _mm_set1_ps(min);
        __m128i index = _mm_set_epi32(3, 2, 1, 0);
        const __m128i four = _mm_set1_epi32(4);
        for (; k + 4 <= entries; k += 4) {
            _mm_storeu_ps(lut + k, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(index), vstep), vmin));
            index = _mm_add_epi32(index, four);
        }
    }
#endif
    for (; k < entries; ++k) lut[k] = static_cast<float>(k) * step + min;
    tables.push_back(SharedTable{lut, entries, Bits(step), Bits(min), 1});
    channel->ChannelLUT = lut;
}

void GSFAddChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                   const char* label, const char* comment) {
    CheckDefinable(gsf, "GSFAddChannel", slot);
    AddChannel(gsf, slot, max, min, storageType, bits, label, comment);
}

void GSFAddSensorChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                         const char* label, const char* comment, float wavelength, int units) {
    CheckDefinable(gsf, "GSFAddChannel", slot);
    gsf->Channels[slot].Wavelength = wavelength;
    gsf->Channels[slot].Units = units;
    AddChannel(gsf, slot, max, min, storageType, bits, label, comment);
}

void GSFAddSensorBaseChannel(_GSFType* gsf, int slot, float max, float min, int storageType,
                             int bits, const char* label, const char* comment, float wavelength,
                             int units) {
    GSFAddSensorChannel(gsf, slot, max, min, storageType, bits, label, comment, wavelength, units);
    gsf->Channels[slot].BaseChannel = 1;
}

void GSFAddSpecialChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                          const char* label, const char* comment) {
    GSFAddSensorChannel(gsf, slot, max, min, storageType, bits, label, comment, -99.0f,
                        GSF_UNITS_NONE);
}

void GSFAddLUTChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                      const char* label, const char* comment) {
    GSFAddSensorChannel(gsf, slot, max, min, storageType, bits, label, comment, 0.0f,
                        GSF_UNITS_LUT);
}

void GSFAddMaskChannel(_GSFType* gsf, GSFFeatureMask* mask, int slot, float max, float min,
                       int storageType, int bits, const char* label, const char* comment) {
    CheckDefinable(gsf, "GSFAddChannel", slot);
    // The handle owns the mask from now on, and lets go of one it held.
    if (gsf->Channels[slot].Mask != mask) FreeChannelMask(&gsf->Channels[slot]);
    gsf->Channels[slot].Mask = mask;
    GSFAddSensorChannel(gsf, slot, max, min, storageType, bits, label, comment, 0.0f,
                        GSF_UNITS_LUT);
}

void GSFAddStandardAVHRRChannels(_GSFType* gsf, int storageType) {
    static const StandardChannel avhrr[6] = {
        {"1", 100.0f, 0.0f, 0.62f, GSF_UNITS_PERCENT_ALBEDO},
        {"2", 100.0f, 0.0f, 0.83f, GSF_UNITS_PERCENT_ALBEDO},
        {"3T", 330.0f, 180.0f, 3.73f, GSF_UNITS_KELVIN},
        {"4", 330.0f, 180.0f, 11.0f, GSF_UNITS_KELVIN},
        {"5", 330.0f, 180.0f, 12.0f, GSF_UNITS_KELVIN},
        {"3R", 100.0f, 0.0f, 3.73f, GSF_UNITS_PERCENT_ALBEDO},
    };
    AddStandardChannels(gsf, "GSFAddStandardAVHRRChannels", avhrr, storageType);
}

void GSFAddStandardVIRSChannels(_GSFType* gsf, int storageType) {
    static const StandardChannel virs[6] = {
        {"1", 1.0f, 0.0f, 0.63f, GSF_UNITS_REFLECTANCE},
        {"2", 1.0f, 0.0f, 1.6f, GSF_UNITS_REFLECTANCE},
        {"3T", 330.0f, 180.0f, 3.75f, GSF_UNITS_KELVIN},
        {"4", 330.0f, 180.0f, 10.8f, GSF_UNITS_KELVIN},
        {"5", 330.0f, 180.0f, 12.0f, GSF_UNITS_KELVIN},
        {"3R", 1.0f, 0.0f, 3.75f, GSF_UNITS_REFLECTANCE},
    };
    AddStandardChannels(gsf, "GSFAddStandardVIRSChannels", virs, storageType);
}

void GSFDeleteChannel(_GSFType* gsf, int slot) {
    CheckDefinable(gsf, "GSFDeleteChannel", slot);
    GSFChannel* c = &gsf->Channels[slot];
    ReleaseChannelLUT(c);
    GSFFreeHistogram(c->Histogram);
    c->Histogram = nullptr;
    GSFFreeHistogram(c->StandardHistogram);
    c->StandardHistogram = nullptr;
    c->Defined = 0;
}

void GSFLoadChannel(_GSFType* gsf, int slot, const float* values) {
    if (gsf->Mode != GSF_WRITE_ONLY)
        FatalExit(-1, "GSFLoadChannel can only be used on a write only GSF file");
    if (!SlotInTable(slot) || !gsf->Channels[slot].Defined)
        FatalExit(-1, "Attempted to load undefined channel index %d.. Exiting...\n", slot);
    // The line buffers exist from the moment the file is opened on disk.
    GSFChannel* c = &gsf->Channels[slot];
    if (!gsf->IsOpen || !c->Data)
        FatalExit(-1, "GSFLoadChannel can only be used on a GSF file open for writing");
    // Values already in the channel's buffer (a caller that read them there)
    // need no copy.
    if (gsf->PixelsPerLine > 0 && values != c->Data)
        memcpy(c->Data, values, sizeof(float) * gsf->PixelsPerLine);
    c->Loaded = 1;
}

// ---------------------------------------------------------------------------
// Accessors: slots outside the table are ignored by the setters and give the
// empty answer from the getters.

void GSFSetChannelWavelength(_GSFType* gsf, int slot, float wavelength) {
    if (SlotInTable(slot)) gsf->Channels[slot].Wavelength = wavelength;
}

void GSFSetBaseChannelFlag(_GSFType* gsf, int slot, int flag) {
    if (SlotInTable(slot)) gsf->Channels[slot].BaseChannel = flag;
}

int GSFGetBaseChannelFlag(_GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) ? gsf->Channels[slot].BaseChannel : 0;
}

void GSFSetUnits(_GSFType* gsf, int slot, int units) {
    if (SlotInTable(slot)) gsf->Channels[slot].Units = units;
}

int GSFFetchUnits(_GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) ? gsf->Channels[slot].Units : 0;
}

int GSFFetchDataType(_GSFType* gsf) {
    return gsf->DataType;
}

float GSFFetchChannelWavelength(_GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) ? gsf->Channels[slot].Wavelength : 0.0f;
}

char* GSFFetchChannelLabel(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].Label : nullptr;
}

char* GSFFetchChannelComment(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].Comment : nullptr;
}

float GSFFetchChannelMax(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].Max : 0.0f;
}

float GSFFetchChannelMin(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].Min : 0.0f;
}

int GSFFetchChannelByteSize(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].ByteSize : 0;
}

int GSFFetchChannelType(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->Channels[slot].StorageType : 0;
}

unsigned char* GSFFetchRawChannelPixels(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? gsf->PixBuf[slot] : nullptr;
}

float* GSFFetchChannel(_GSFType* gsf, int slot) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "GSFFetchChannel can only be used on a read only GSF file");
    if (!SlotDefined(gsf, slot)) {
        printf("channel %d out of range\n", slot);
        return nullptr;
    }
    return gsf->Channels[slot].Data;
}

int GSFIsChannelPresent(_GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) ? 1 : 0;
}

int GSFFetchNumberOfChannels(_GSFType* gsf) {
    return gsf->NumDefinedChannels;
}
int GSFFetchNumberOfLines(_GSFType* gsf) {
    return gsf->NumLines;
}
int GSFFetchNumberOfPixels(_GSFType* gsf) {
    return gsf->PixelsPerLine;
}
int GSFFetchCurrentLineNumber(_GSFType* gsf) {
    return gsf->CurrentLine;
}
double GSFFetchCurrentScanTime(_GSFType* gsf) {
    return gsf->ScanTime;
}

void GSFFetchNonInterpolatedNavigation(_GSFType* gsf, float** latitudes, float** longitudes) {
    *latitudes = gsf->NavLatitude;
    *longitudes = gsf->NavLongitude;
}

void GSFFetchNavigation(_GSFType* gsf, float** latitudes, float** longitudes) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "GSFFetchNavigation can only be used on a read only GSF file");
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    *latitudes = gsf->Latitude;
    *longitudes = gsf->Longitude;
}

void GSFFetchSolar(_GSFType* gsf, float** solarZenith, float** viewingZenith,
                   float** relativeAzimuth) {
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    if (!gsf->AnglesReady) GSFCalculateAngles(gsf);
    *solarZenith = gsf->SolarZenith;
    *viewingZenith = gsf->ViewingZenith;
    *relativeAzimuth = gsf->RelativeAzimuth;
}

GSFHistogram* GSFFetchChannelHistogram(_GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) ? gsf->Channels[slot].Histogram : nullptr;
}

GSFHistogram* GSFFetchChannelHistogam(_GSFType* gsf, int slot) {
    return GSFFetchChannelHistogram(gsf, slot);
}

GSFHistogram* GSFFetchStandardHistogram(_GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) ? gsf->Channels[slot].StandardHistogram : nullptr;
}

// ---------------------------------------------------------------------------
// Look-ups by label, over every slot of the handle, defined or not.

namespace {

enum class LabelMatch { Whole, Start, Substring };

int FindByLabel(_GSFType* gsf, const char* text, LabelMatch how) {
    if (!text) return -1;
    int slots = gsf->NumChannels < GSF_MAX_CHANNELS ? gsf->NumChannels : GSF_MAX_CHANNELS;
    size_t length = strlen(text);
    for (int slot = 0; slot < slots; ++slot) {
        const char* label = gsf->Channels[slot].Label;
        bool match = false;
        switch (how) {
            case LabelMatch::Whole:
                match = strcmp(label, text) == 0;
                break;
            case LabelMatch::Start:
                match = strncmp(label, text, length) == 0;
                break;
            case LabelMatch::Substring:
                match = strstr(label, text) != nullptr;
                break;
        }
        if (match) return slot;
    }
    return -1;
}

}  // namespace

int GSFFindChannelIndexByLabel(_GSFType* gsf, const char* label) {
    return FindByLabel(gsf, label, LabelMatch::Whole);
}

int GSFFindChannelIndexByStartOfLabel(_GSFType* gsf, const char* label) {
    return FindByLabel(gsf, label, LabelMatch::Start);
}

int GSFFindChannelIndexBySubstringOfLabel(_GSFType* gsf, const char* label) {
    return FindByLabel(gsf, label, LabelMatch::Substring);
}

void GSFSetOverwritePromptOff(_GSFType* gsf) {
    gsf->OverwritePrompt = 0;
}
void GSFSetOverwritePromptOn(_GSFType* gsf) {
    gsf->OverwritePrompt = 1;
}

// ---------------------------------------------------------------------------
// Metadata

int GSFLoadMetadata(_GSFType* gsf, const char* path, int type) {
    FILE* in = fopen(path, "rb");
    if (!in) {
        gsf->MetadataType = 0;
        gsf->MetadataSize = 0;
        return 0;
    }
    int size = 0;
    bool tooLarge = false;
    for (;;) {
        char piece[80];
        size_t got = fread(piece, 1, sizeof piece, in);
        if (got == 0) break;
        if (size + got > GSF_METADATA_SIZE) {
            tooLarge = true;
            break;
        }
        memcpy(gsf->Metadata + size, piece, got);
        size += static_cast<int>(got);
    }
    fclose(in);
    if (tooLarge) {
        gsf->MetadataType = 0;
        gsf->MetadataSize = 0;
        printf("GSFLoadMetadata:  metadata file too large\n");
        return -1;
    }
    gsf->MetadataType = type;
    gsf->MetadataSize = size;
    return size;
}

void CopyChannelDescription(GSFChannel* destination, const GSFChannel* source) {
    GSFChannel& d = *destination;
    const GSFChannel& s = *source;
    d.Defined = s.Defined;
    d.Wavelength = s.Wavelength;
    d.Max = s.Max;
    d.Min = s.Min;
    d.StorageType = s.StorageType;
    d.ByteSize = s.ByteSize;
    d.Bits = s.Bits;
    d.Units = s.Units;
    d.BaseChannel = s.BaseChannel;
    memcpy(d.Label, s.Label, sizeof d.Label);
    memcpy(d.Comment, s.Comment, sizeof d.Comment);
    if (s.Tables.First) GSFCopyTableList(&d.Tables, &s.Tables);
    d.Mask = DuplicateChannelMask(s.Mask);
}

void CopyLineHeader(_GSFType* destination, const _GSFType* source) {
    destination->ScanAltitude = source->ScanAltitude;
    destination->ScanTime = source->ScanTime;
    destination->PaddingLeft = source->PaddingLeft;
    destination->PaddingRight = source->PaddingRight;
    destination->NadirPixel = source->NadirPixel;
    destination->NadirLat = source->NadirLat;
    destination->NadirLon = source->NadirLon;
}
