// The readers of the GSF programs gsf_combine and gsf_export_channels: the
// image binary file whose bands gsf_combine adds to a GSF file (its header,
// then every band row by row, through the whole combine run), the LUT
// definition file of its LUT channels, the channel header text blocks its
// labels come from, and the class list of a feature file header.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "GsfCombine.h"
#include "GsfPrograms.h"
#include "kolv_fuzz.h"

namespace {

// The GSF input of the combine runs: kPixels x kLines, written once per
// process by the library's own writer into a directory of this process.
const int kPixels = 4;
const int kLines = 3;
std::string gDir;

std::string InDir(const char* name) { return gDir + "/" + name; }

void WriteInputGsf() {
    static _GSFType handle;
    std::memset(&handle, 0, sizeof handle);
    _GSFType* gsf = &handle;
    GSFInitNewWriteOnlyFile(gsf, 7, "fuzz input", 2001, 172, 14, kPixels, 3, 0, 2, 705.0f,
                            1000.0f);
    GSFSetOverwritePromptOff(gsf);
    gsf->NumChannels = 3;
    GSFAddChannel(gsf, 0, 1.0f, 0.0f, GSF_SCALED_BYTE, 8, "reflectance", "");
    GSFAddChannel(gsf, 1, 0.0f, 0.0f, GSF_FLOAT, 32, "temperature", "");
    if (GSFOpenWriteOnlyFile(gsf, InDir("input.gsf").c_str()) != 0) std::abort();
    float values[kPixels];
    for (int line = 0; line < kLines; ++line) {
        for (int slot : {0, 1}) {
            for (int p = 0; p < kPixels; ++p) values[p] = 0.1f * float(p + line + slot);
            GSFLoadChannel(gsf, slot, values);
        }
        const float lat[3] = {40.0f, 40.1f, 40.2f};
        const float lon[3] = {-100.0f, -99.9f, -99.8f};
        GSFLoadNavigation(gsf, 10.5 + line / 3600.0, lat, lon);
        if (GSFWriteLine(gsf) != 0) std::abort();
    }
    if (GSFFinishWritingFile(gsf) != 0) std::abort();
}

void LoadOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    GSFAncillaryReadFiles();
    gDir = KOLV_FuzzDirectory();
    WriteInputGsf();
}

// Every colour and label of every LUT of the handle.
void TouchLuts(_GSFType* gsf) {
    for (GSFLut* lut = GSFFetchFirstLut(gsf); lut; lut = GSFFetchNextLut(lut)) {
        if (lut->NumLUTValues < 0 || (lut->NumLUTValues > 0 && !lut->Entries)) std::abort();
        int sum = int(std::strlen(lut->Label));
        for (int k = 0; k < lut->NumLUTValues; ++k) {
            const GSFLutEntry& e = lut->Entries[k];
            sum += e.R + e.G + e.B + int(strnlen(e.Label, sizeof e.Label));
        }
        const float keep = float(sum);
        KOLV_FuzzTouch(&keep, 1);
    }
}

}  // namespace

// The image as gsf_combine -same_res -mero reads it: the header check, then
// the bands added as float channels of the output, every row of every band
// read.  Only an image of the input's size reaches the rows.
int KOLV_FuzzGsfCombineImage(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    GsfImageHeader header;
    const GsfImageCheck check = GsfReadImageHeader(path, &header);
    if (check == GsfImageCheck::Ok) {
        // Every row of every plane lies inside the file.
        const int64_t end = GsfImageRowOffset(header, header.depth - 1, header.height - 1) +
                            int64_t(header.width) * 4;
        if (header.width < 1 || header.height < 1 || header.depth < 1 || end > int64_t(size))
            std::abort();
    }
    const std::string input = InDir("input.gsf"), output = InDir("output.gsf");
    gsf_combine::CommandLineInfo info;
    info.InputFiles = {input.c_str()};
    info.NumInputs = 1;
    info.OutputFile = output.c_str();
    info.MeroFile = path;
    info.MeroFlag = 1;
    info.MeroLabel = "bands";
    info.Composite = 0;
    info.OverwritePrompt = 0;
    int status = 1;
    KOLV_FuzzCall([&] { status = gsf_combine::CombineRun(info); });
    if (status == 0 && check != GsfImageCheck::Ok) std::abort();
    return 0;
}

// LUTs a handle holds before a file is read into it: gsf_combine reads the
// LUT file once per band, so a file of many tables and an image of many bands
// bring a handle near the limit of the file's 16-bit LUT count and keys.
// Made once per process, outside any guarded call; each input's own LUTs are
// cut off their end again.
const int kManyLuts = INT16_MAX - 8;
GSFLut* gManyLuts = nullptr;
GSFLut* gLastOfMany = nullptr;

void MakeManyLuts() {
    if (gManyLuts) return;
    GSFLut** tail = &gManyLuts;
    for (int k = 0; k < kManyLuts; ++k) {
        GSFLut* lut = GSFAllocateLUT(0);
        lut->Key = static_cast<int16_t>(k);
        *tail = gLastOfMany = lut;
        tail = &lut->Next;
    }
}

// Reads the file into the handle, which holds `luts` (or nothing) first; the
// LUTs the file added are left in the handle.
void ReadLutInto(_GSFType* handle, const char* path, GSFLut* luts, int lutCount) {
    std::memset(handle, 0, sizeof *handle);
    GSFLut* last = nullptr;
    const bool returned = KOLV_FuzzCall([&] {
        GSFInitNewWriteOnlyFile(handle, 7, "", 2001, 172, 1, kPixels, 0, 0, 1, 705.0f, 1000.0f);
        if (luts) {
            handle->DisplayLUTs = luts;
            handle->NumDisplayLUTs = static_cast<int16_t>(lutCount);
        } else {
            GSFAddLUT(handle, 7, 2, "there before");
        }
        last = gsf_combine::ReadLUT(path, handle);
    });
    if (!returned) {
        std::memset(handle, 0, sizeof *handle);
        return;
    }
    // Keys and the count must fit the file's 16-bit fields, or the file
    // written with them could not be read back.
    int count = 0;
    bool listed = false;
    for (GSFLut* lut = GSFFetchFirstLut(handle); lut; lut = GSFFetchNextLut(lut)) {
        listed = listed || lut == last;
        if (lut->Key < 0) std::abort();
        ++count;
    }
    if ((last && !listed) || count != handle->NumDisplayLUTs) std::abort();
    TouchLuts(handle);
}

// A LUT definition file read into a new write handle, as gsf_combine
// -mero_lut reads it (the library ends the program on an entry outside its
// table), and into one that holds nearly as many LUTs as a file can.
int KOLV_FuzzGsfLutFile(const uint8_t* data, size_t size) {
    LoadOnce();
    MakeManyLuts();
    const char* path = KOLV_FuzzFile(data, size);
    static _GSFType handle;
    ReadLutInto(&handle, path, nullptr, 0);
    GSFFreeLUTs(&handle);
    ReadLutInto(&handle, path, gManyLuts, kManyLuts);
    // The LUTs the input added (after an end of the program already
    // released) are cut off the shared ones.
    GSFLut* added = gLastOfMany->Next;
    gLastOfMany->Next = nullptr;
    if (handle.DisplayLUTs) {
        handle.DisplayLUTs = added;
        GSFFreeLUTs(&handle);
    }
    return 0;
}

// A channel header file read block after block, as gsf_combine -mero_hdr
// reads one label per band.
int KOLV_FuzzGsfChannelHeader(const uint8_t* data, size_t size) {
    FILE* stream = KOLV_FuzzStream(data, size);
    std::string label;
    size_t total = 0;
    while (GsfReadChannelHeaderLabel(stream, &label) == GsfHeaderRead::Label) {
        total += label.size();
        if (total > size) std::abort();
    }
    std::fclose(stream);
    return 0;
}

// A feature file header as gsf_combine -feat_hdr reads it, its class list
// found and applied to a row of values.
int KOLV_FuzzGsfClassList(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    FILE* stream = std::fopen(path, "rb");
    if (!stream) std::abort();
    static GSFFeatureParameters block;
    std::memset(&block, 0, sizeof block);
    const bool returned = KOLV_FuzzCall([&] { GSFFeatureReadHeader(stream, &block); });
    std::fclose(stream);
    if (!returned) return 0;
    std::vector<int> classes;
    if (gsf_combine::FindClassList(block, &classes)) {
        float row[] = {0.0f, 1.0f, 2.5f, -1.0f, NAN, 1e9f, float(classes.size()) - 1.0f};
        const long n = sizeof row / sizeof row[0];
        const long outside = gsf_combine::ApplyClassList(classes, row, int(n));
        if (outside < 0 || outside > n) std::abort();
        KOLV_FuzzTouch(row, size_t(n));
    }
    GSFFreeParameterStruct(&block);
    return 0;
}
