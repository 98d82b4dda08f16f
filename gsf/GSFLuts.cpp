// Colour look-up tables of a file: the list in the handle, its block in the
// header, and the two standard class LUTs.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "GSFInternal.h"
#include "GSFList.h"

// Labels of the full standard class LUT; entry i goes with the colour at the same index of
// full_class_colors, and both tables have GSF_STANDARD_LUT_ENTRIES rows, the entry count of each
// standard LUT.
const char* const full_class_labels[GSF_STANDARD_LUT_ENTRIES] = {
    "None",
    "Water",
    "Snow/Ice",
    "Ice Cloud",
    "Land/Clear",
    "Thin Water Cloud",
    "Stratus Water Cloud",
    "Cumulus Over Water",
    "Textured Ice or Broken Sea Ice",
    "Snow Covered Mountain",
    "None",
    "Smoke Over Land",
    "Water Cloud Over Land",
    "Cumulus Cloud Over Land",
    "Desert",
    "Water Cloud Over Desert",
    "Thin Water Cloud Over Land",
    "Sunglint",
    "Extreme Sunglint",
    "Dust Over Water",
    "Dust Over Land",
    "Slush",
    "Silty Water",
    "Smoke Over Water",
    "Cloud Shadow over Land",
    "Nighttime Cloud",
    "None",
    "Haze over Land",
    "Haze over Water",
    "Mountain",
    "Shadow",
    "Forest",
    "Thin Ice Cloud",
    "Bare Ground/Tundra",
};

// RGB triples of the full standard LUT, one per label of full_class_labels at the same index;
// StandardLUT and GSFAddStandardLUTs read them as R, G, B in that order.
const unsigned char full_class_colors[GSF_STANDARD_LUT_ENTRIES][3] = {
    {0, 0, 0},     {0, 0, 255},    {255, 255, 255}, {255, 75, 211},  {0, 255, 0},    {255, 106, 0},
    {255, 106, 0}, {255, 0, 0},    {255, 255, 255}, {255, 255, 255}, {255, 106, 0},  {137, 83, 105},
    {255, 106, 0}, {255, 0, 0},    {232, 210, 162}, {255, 106, 0},   {255, 106, 0},  {0, 255, 255},
    {0, 255, 255}, {137, 83, 105}, {137, 83, 105},  {255, 255, 255}, {0, 0, 255},    {137, 83, 105},
    {0, 255, 0},   {255, 106, 0},  {255, 106, 0},   {137, 83, 105},  {137, 83, 105}, {61, 14, 43},
    {70, 70, 70},  {0, 70, 0},     {255, 75, 211},  {128, 38, 0},
};

// Labels of the collapsed standard LUT; entry i pairs with collapsed_class_colors[i], and the
// table has as many rows as the full one.
const char* const collapsed_class_labels[GSF_STANDARD_LUT_ENTRIES] = {
    "skip",   "Water", "Snow/Ice", "Ice Cloud", "Land/Clear", "Water Cloud", "skip",
    "skip",   "skip",  "skip",     "skip",      "skip",       "skip",        "skip",
    "Desert", "skip",  "skip",     "Sunglint",  "skip",       "skip",        "skip",
    "skip",   "skip",  "skip",     "skip",      "skip",       "skip",        "Haze",
    "skip",   "skip",  "Shadow",   "skip",      "skip",       "skip",
};

// RGB triples of the collapsed standard LUT, indexed like collapsed_class_labels.
const unsigned char collapsed_class_colors[GSF_STANDARD_LUT_ENTRIES][3] = {
    {0, 0, 0},     {0, 0, 255},    {255, 255, 255}, {255, 75, 211},  {0, 255, 0},    {255, 106, 0},
    {255, 106, 0}, {255, 106, 0},  {255, 255, 255}, {255, 255, 255}, {255, 106, 0},  {137, 83, 105},
    {255, 106, 0}, {255, 106, 0},  {232, 210, 162}, {255, 106, 0},   {255, 106, 0},  {0, 255, 255},
    {0, 255, 255}, {137, 83, 105}, {137, 83, 105},  {255, 255, 255}, {0, 0, 255},    {137, 83, 105},
    {70, 70, 70},  {255, 106, 0},  {255, 106, 0},   {137, 83, 105},  {137, 83, 105}, {0, 255, 0},
    {70, 70, 70},  {0, 255, 0},    {255, 75, 211},  {0, 255, 0},
};

namespace {

// StandardLUT picks from these with key - 1, so the label it gives depends on the values of the
// two standard keys; GSFAddStandardLUTs instead takes index 0 for the collapsed LUT and index 1
// for the full one.
const char* const kStandardLabels[2] = {"Collapsed Classes", "Full Classes"};

// An empty (null) list frees nothing; the caller still has to clear its own head pointer and
// count.
void FreeList(GSFLut* lut) {
    gsf_list::FreeAll(lut, GSFDeAllocateLUT);
}

// Walks to the node whose Next is null, which is the last one; an empty list gives null.
GSFLut* LastLut(GSFLut* lut) {
    while (lut && lut->Next) lut = lut->Next;
    return lut;
}

// Finds a LUT for the load and fetch functions, printing their messages.
GSFLut* Find(_GSFType* gsf, const char* function, const int* key, const char* label) {
    // Not-deleting mode: an empty list prints "No LUT's defined" and a miss prints "Cannot find
    // LUT ...", both returning null.
    return gsf_list::FindReporting(gsf->DisplayLUTs, function, "LUT's", "LUT", key, label);
}

// A read-only handle is refused with a message, whether or not it is composite, unlike
// gsf_list::TakesCopies.
bool Deletable(_GSFType* gsf) {
    if (gsf->Mode == GSF_READ_ONLY) {
        printf("Cannot delete lut from Read Only file... Ignoring...\n");
        return false;
    }
    // A write-only handle whose header is already on disk ends the program rather than returning
    // false.
    if (gsf->Mode == GSF_WRITE_ONLY && gsf->IsOpen)
        FatalExit(-1,
                  "Cannot delete an LUT from a Write Only file after the file is opened"
                  "...exiting...");
    return true;
}

// Finds a LUT for the delete functions, printing their messages, and takes
// it out of the list.
void Delete(_GSFType* gsf, const char* function, const int* key, const char* label) {
    // Deleting mode: a miss prints "not present in file" and leaves the list and its count
    // unchanged.
    GSFLut* lut =
        gsf_list::FindReporting(gsf->DisplayLUTs, function, "LUT's", "LUT", key, label, true);
    if (!lut) return;
    // The node was just found in the same list, so Unlink's walk from the head always reaches it
    // before the end.
    gsf_list::Unlink(&gsf->DisplayLUTs, lut, GSFDeAllocateLUT);
    // NumDisplayLUTs is kept equal to the length of the list; GSFPrintLUTs and GSFFetchNumLuts
    // report this field, not a fresh count.
    --gsf->NumDisplayLUTs;
}

// No index check here; every caller checks the range first or loops below NumLUTValues. The int
// colours are cut to unsigned char modulo 256, so 256 stores 0 and -1 stores 255. The label is
// copied with CopyText bounded by the size of the entry's label field.
void SetEntry(GSFLut* lut, int index, int r, int g, int b, const char* label) {
    GSFLutEntry* e = &lut->Entries[index];
    e->R = static_cast<unsigned char>(r);
    e->G = static_cast<unsigned char>(g);
    e->B = static_cast<unsigned char>(b);
    CopyText(e->Label, sizeof e->Label, label);
}

// Valid indices run from 0 to NumLUTValues - 1; for a 34-entry LUT, 0 to 33 pass and 34 fails.
bool EntryInRange(const GSFLut* lut, int index) {
    return index >= 0 && index < lut->NumLUTValues;
}

// Builds a LUT that belongs to no handle: its Next is null from the calloc in GSFAllocateLUT, and
// the caller owns it and must free it with GSFDeAllocateLUT.
GSFLut* StandardLUT(int key, const char* const labels[], const unsigned char colors[][3]) {
    GSFLut* lut = GSFAllocateLUT(GSF_STANDARD_LUT_ENTRIES);
    lut->Key = static_cast<int16_t>(key);
    CopyText(lut->Label, sizeof lut->Label, kStandardLabels[key - 1]);
    for (int i = 0; i < GSF_STANDARD_LUT_ENTRIES; ++i)
        SetEntry(lut, i, colors[i][0], colors[i][1], colors[i][2], labels[i]);
    return lut;
}

// Writes every LUT in list order as two 2-byte fields (entry count, key), a fixed-size label, then
// per entry three colour bytes and a label. The running total adds 204 bytes per LUT plus 203 per
// entry, the same amounts GSFReadLUTs counts. For example, a 34-entry LUT adds 204 + 203 * 34 =
// 7106 bytes.
bool WriteBlock(_GSFType* gsf, long long* bytes) {
    for (GSFLut* lut = gsf->DisplayLUTs; lut; lut = lut->Next) {
        bool ok = GSFWrite(gsf, &lut->NumLUTValues, 2, 1) == 1 &&
                  GSFWrite(gsf, &lut->Key, 2, 1) == 1 &&
                  GSFWrite(gsf, lut->Label, 1, GSF_LUT_LABEL_SIZE) == GSF_LUT_LABEL_SIZE;
        for (int i = 0; ok && i < lut->NumLUTValues; ++i) {
            const GSFLutEntry& e = lut->Entries[i];
            unsigned char rgb[3] = {e.R, e.G, e.B};
            ok = GSFWrite(gsf, rgb, 1, 3) == 3 &&
                 GSFWrite(gsf, e.Label, 1, GSF_LUT_LABEL_SIZE) == GSF_LUT_LABEL_SIZE;
        }
        // The first short write stops the whole block; *bytes then holds only the LUTs fully
        // written before it.
        if (!ok) return false;
        *bytes += 204 + 203LL * lut->NumLUTValues;
    }
    return true;
}

}  // namespace

// The count must fit NumLUTValues, an int16_t, so 0 to INT16_MAX; anything else ends the program.
// calloc leaves Key 0, Next null and the label zeroed.
GSFLut* GSFAllocateLUT(int numEntries) {
    if (numEntries < 0 || numEntries > INT16_MAX)
        FatalExit(-1, "GSFAllocateLUT: invalid number of LUT entries %d\n", numEntries);
    GSFLut* lut = static_cast<GSFLut*>(calloc(1, sizeof(GSFLut)));
    if (!lut) FatalExit(-1, "GSFAllocateLUT: cannot allocate LUT");
    lut->NumLUTValues = static_cast<int16_t>(numEntries);
    // A zero-entry LUT keeps Entries null, which free and the copy routines accept.
    if (numEntries > 0) {
        lut->Entries = static_cast<GSFLutEntry*>(calloc(numEntries, sizeof(GSFLutEntry)));
        if (!lut->Entries) FatalExit(-1, "GSFAllocateLUT: cannot allocate LUT entries");
    }
    // Every entry starts black and labelled "None" until it is loaded.
    for (int i = 0; i < numEntries; ++i) SetEntry(lut, i, 0, 0, 0, "None");
    return lut;
}

// A null LUT ends the program rather than being ignored.
void GSFDeAllocateLUT(GSFLut* lut) {
    if (!lut) FatalExit(-1, "GSFDeAllocateLUT: error.. tried to de-allocate NULL LUT");
    free(lut->Entries);
    free(lut);
}

// Appends a new LUT at the tail, so fetch and write order follow the order of addition. A key
// already in the list prints a message and returns null without allocating. The key and label are
// stored as given, with the key cast to int16_t.
GSFLut* GSFAddLUT(_GSFType* gsf, int key, int numEntries, const char* label) {
    if (gsf->Mode == GSF_WRITE_ONLY && gsf->IsOpen)
        FatalExit(-1,
                  "GSFAddLUT: Cannot add LUT to a Write Only file after the file is "
                  "opened...exiting...");
    // The duplicate check runs before the allocation, so a refused key leaves nothing to free.
    if (gsf_list::FindKey(gsf->DisplayLUTs, key)) {
        printf("Key value %d already in use...\n", key);
        return nullptr;
    }
    GSFLut* lut = GSFAllocateLUT(numEntries);
    lut->Key = static_cast<int16_t>(key);
    CopyText(lut->Label, sizeof lut->Label, label);
    *gsf_list::TailLink(&gsf->DisplayLUTs) = lut;
    ++gsf->NumDisplayLUTs;
    return lut;
}

// The new key is one above the key of the last LUT in the list, not of the largest key; an empty
// list starts at 0. For keys 2 then 1, the new key is 2, which is in use, so GSFAddLUT prints and
// returns null.
GSFLut* GSFAppendLUT(_GSFType* gsf, int numEntries, const char* label) {
    GSFLut* last = LastLut(gsf->DisplayLUTs);
    return GSFAddLUT(gsf, last ? last->Key + 1 : 0, numEntries, label);
}

// Refused modes print or exit inside Deletable; otherwise a missing key only prints.
void GSFDeleteLUTByKey(_GSFType* gsf, int key) {
    if (Deletable(gsf)) Delete(gsf, "GSFDeleteLUTByKey", &key, nullptr);
}

// Same as by key but matched on the label without regard to case; a null label matches nothing.
void GSFDeleteLUTByLabel(_GSFType* gsf, const char* label) {
    if (Deletable(gsf)) Delete(gsf, "GSFDeleteLUTByLabel", nullptr, label);
}

// Needs the LUT itself: a null LUT or an index outside 0..NumLUTValues-1 ends the program.
void GSFLoadLUTEntry(GSFLut* lut, int index, int r, int g, int b, const char* label) {
    if (!lut || !EntryInRange(lut, index))
        FatalExit(-1, "GSFLoadLUTEntry: Invalid LUT entry %d\n", index);
    SetEntry(lut, index, r, g, b, label);
}

// A missing key only prints and returns, but a bad index on a found LUT ends the program.
void GSFLoadLUTEntryByKey(_GSFType* gsf, int key, int index, int r, int g, int b,
                          const char* label) {
    GSFLut* lut = Find(gsf, "GSFLoadLUTEntryByKey", &key, nullptr);
    if (!lut) return;
    if (!EntryInRange(lut, index))
        FatalExit(-1, "GSFLoadLUTEntryByKey: Invalid LUT entry %d\n", index);
    SetEntry(lut, index, r, g, b, label);
}

// On a read-only handle the load still happens after a warning; the change lives only in memory.
void GSFLoadLUTEntryByLabel(_GSFType* gsf, const char* lutLabel, int index, int r, int g, int b,
                            const char* label) {
    if (gsf->Mode == GSF_READ_ONLY)
        printf(
            "GSFLoadLUTEntryByLabel: Loading LUT on Read Only file... LUT valid only until "
            "program ends\n");
    // A null or unmatched label prints through Find and the entry is not set.
    GSFLut* lut = Find(gsf, "GSFLoadLUTEntryByLabel", nullptr, lutLabel);
    if (!lut) return;
    if (!EntryInRange(lut, index))
        FatalExit(-1, "GSFLoadLUTEntryByLabel: Invalid LUT entry %d\n", index);
    SetEntry(lut, index, r, g, b, label);
}

// Returns the LUT owned by the handle; the caller must not free it while it is still in the list.
GSFLut* GSFFetchLUTByKey(_GSFType* gsf, int key) {
    return Find(gsf, "GSFFetchLUTByKey", &key, nullptr);
}

// Matching is case-insensitive and the first LUT with that label wins.
GSFLut* GSFFetchLUTByLabel(_GSFType* gsf, const char* label) {
    return Find(gsf, "GSFFetchLUTByLabel", nullptr, label);
}

// -1 stands for "not found", after Find's message has been printed.
int GSFFetchLUTKeyByLabel(_GSFType* gsf, const char* label) {
    GSFLut* lut = Find(gsf, "GSFFetchLUTKeyByLabel", nullptr, label);
    return lut ? lut->Key : -1;
}

// The pointer is into the LUT's own label and lives only as long as that LUT stays in the list.
char* GSFFetchLUTLabelByKey(_GSFType* gsf, int key) {
    GSFLut* lut = Find(gsf, "GSFFetchLUTLabelByKey", &key, nullptr);
    return lut ? lut->Label : nullptr;
}

// Reports the stored count, which GSFReadLUTs sets to 0 on a failed read.
int GSFFetchNumLuts(_GSFType* gsf) {
    return gsf->NumDisplayLUTs;
}

// Start of the iteration with GSFFetchNextLut; null when the handle has no LUTs.
GSFLut* GSFFetchFirstLut(_GSFType* gsf) {
    return gsf->DisplayLUTs;
}

// A null LUT gives null, so a loop can stop on either end.
GSFLut* GSFFetchNextLut(GSFLut* lut) {
    return lut ? lut->Next : nullptr;
}

// The copy has its own entry array and a null Next, so it is not linked into any list; the whole
// label array is copied, terminator and padding included.
GSFLut* GSFCopyLUT(const GSFLut* lut) {
    if (!lut) return nullptr;
    GSFLut* copy = GSFAllocateLUT(lut->NumLUTValues);
    copy->Key = lut->Key;
    memcpy(copy->Label, lut->Label, sizeof copy->Label);
    // A zero-entry LUT has null Entries on both sides, so the copy is skipped.
    if (lut->NumLUTValues > 0)
        memcpy(copy->Entries, lut->Entries, sizeof(GSFLutEntry) * lut->NumLUTValues);
    return copy;
}

// Replaces the destination's whole list with copies of the source's list. An empty source prints
// and leaves the destination as it was.
void GSFCopyFileLUTs(_GSFType* destination, _GSFType* source) {
    if (!gsf_list::TakesCopies(
            destination, "GSFCopyFileLUTs: Cannot copy lut to Read Only file... Ignoring...",
            "GSFCopyFileLUTs: Cannot copy LUT to a Write Only file after the file is "
            "opened...exiting..."))
        return;
    if (!source->DisplayLUTs) {
        printf("GSFCopyFileLUTs: No LUT's to copy... continuing...\n");
        return;
    }
    int count;
    // The copies are made before the old list is freed, so source and destination may be the same
    // handle.
    GSFLut* copies = gsf_list::CopyAll(source->DisplayLUTs, &count, GSFCopyLUT);
    FreeList(destination->DisplayLUTs);
    destination->DisplayLUTs = copies;
    // The count comes from the number actually copied, not from the source's field.
    destination->NumDisplayLUTs = static_cast<int16_t>(count);
}

// Adds copies of the source's LUTs after the destination's own, keeping both orders; keys are not
// checked for duplicates here.
void GSFAppendFileLUTs(_GSFType* destination, _GSFType* source) {
    if (!gsf_list::TakesCopies(
            destination, "GSFAppendFileLUTs: Cannot Append lut to Read Only file... Ignoring...",
            "GSFAppendFileLUTs: Cannot Append LUT to a Write Only file after the file is "
            "opened...exiting..."))
        return;
    if (!source->DisplayLUTs) {
        printf("GSFAppendFileLUTs: No LUT's to Append... continuing...\n");
        return;
    }
    // Copied before linking, so a handle can append its own list.
    int count;
    GSFLut* copies = gsf_list::CopyAll(source->DisplayLUTs, &count, GSFCopyLUT);
    *gsf_list::TailLink(&destination->DisplayLUTs) = copies;
    // The count grows by the number of copies linked.
    destination->NumDisplayLUTs = static_cast<int16_t>(destination->NumDisplayLUTs + count);
}

// Expects NumDisplayLUTs already set and the stream placed at the LUT block. Returns the block's
// size in bytes, 0 when there are no LUTs, or -1 after a bad or short block, with the list emptied
// and the count zeroed.
int GSFReadLUTs(_GSFType* gsf) {
    if (GSF_DIAGNOSTIC_BUILD) printf("GSFReadLUTs:NumDisplayLUTs %d\n", gsf->NumDisplayLUTs);
    FreeList(gsf->DisplayLUTs);
    gsf->DisplayLUTs = nullptr;
    if (gsf->NumDisplayLUTs == 0) {
        printf("GSFReadLUTs:No LUT's defined.\n");
        return 0;
    }
    // Counts come from the file: each is checked against the bytes left
    // before anything is allocated for it.
    long left = BytesLeft(gsf->Stream);
    long long size = 0;
    // A negative count from the file fails at once, before any read.
    bool ok = gsf->NumDisplayLUTs > 0;
    GSFLut** tail = &gsf->DisplayLUTs;
    for (int n = 0; ok && n < gsf->NumDisplayLUTs; ++n) {
        int16_t entries = 0, key = 0;
        char label[GSF_LUT_LABEL_SIZE];
        ok = GSFRead(gsf, &entries, 2, 1) == 1 && GSFRead(gsf, &key, 2, 1) == 1 &&
             GSFRead(gsf, label, 1, sizeof label) == sizeof label && entries >= 0;
        if (!ok) break;
        size += 204;
        // Worked case: 1000 bytes left, the first LUT header makes size 204, and 5 entries need
        // 1015 bytes, more than the 796 left after the header, so the block is rejected before
        // allocating.
        if (left >= 0 && 203LL * entries > left - size) {
            ok = false;
            break;
        }
        GSFLut* lut = GSFAllocateLUT(entries);
        lut->Key = key;
        memcpy(lut->Label, label, sizeof label);
        // The label from the file need not be terminated, so its last byte is forced to '\0'.
        lut->Label[GSF_LUT_LABEL_SIZE - 1] = '\0';
        *tail = lut;
        tail = &lut->Next;
        for (int i = 0; ok && i < entries; ++i) {
            GSFLutEntry* e = &lut->Entries[i];
            unsigned char rgb[3];
            ok = GSFRead(gsf, rgb, 1, 3) == 3 &&
                 GSFRead(gsf, e->Label, 1, GSF_LUT_LABEL_SIZE) == GSF_LUT_LABEL_SIZE;
            e->R = rgb[0];
            e->G = rgb[1];
            e->B = rgb[2];
            // Each entry label is terminated the same way as the LUT label.
            e->Label[GSF_LUT_LABEL_SIZE - 1] = '\0';
        }
        size += 203LL * entries;
        // Keeps the total within int, since the result is returned as an int.
        if (size > INT_MAX) ok = false;
    }
    if (!ok) {
        printf("GSFReadLUTs: error: invalid or truncated LUT block in file %s\n", gsf->FileName);
        FreeList(gsf->DisplayLUTs);
        gsf->DisplayLUTs = nullptr;
        gsf->NumDisplayLUTs = 0;
        return -1;
    }
    if (GSF_DIAGNOSTIC_BUILD) printf("LUT offset %d\n", static_cast<int>(size));
    return static_cast<int>(size);
}

// Writes the block at the current stream position and remembers that position as LUTBlockOffset,
// so GSFUpdateLUTs can rewrite it later. A second call, or a call with no LUTs, prints and returns
// 0; a failed write returns -1 and leaves the offset at 0.
int GSFWriteLUTs(_GSFType* gsf) {
    // The block is placed once: the header behind it is written right after.
    if (gsf->LUTBlockOffset != 0) {
        printf("GSFWriteLUTs: LUT's already written\n");
        return 0;
    }
    if (!gsf->DisplayLUTs) {
        printf("GSFWriteLUTs:No LUT's defined.\n");
        return 0;
    }
    // The position is taken before writing, since it is where the block starts.
    long here = ftell(gsf->Stream);
    long long bytes = 0;
    if (here < 0 || !WriteBlock(gsf, &bytes)) {
        printf("GSFWriteLUTs: error: cannot write LUT block to file %s\n", gsf->FileName);
        return -1;
    }
    // The offset is stored only after the whole block was written.
    gsf->LUTBlockOffset = static_cast<int32_t>(here);
    return static_cast<int>(bytes);
}

// Rewrites the LUT block in place at LUTBlockOffset and returns the stream to where it was. It
// returns 0 on success and -1 for a read-only handle, no LUTs, no written block or a failed seek
// or write.
int GSFUpdateLUTs(_GSFType* gsf) {
    if (gsf->Mode == GSF_READ_ONLY) {
        printf("GSFUpdateLUTs: Cannot update lut of Read Only file... Ignoring...\n");
        return -1;
    }
    if (!gsf->DisplayLUTs) {
        printf("GSFUpdateLUTs:No LUT's defined.\n");
        return -1;
    }
    // Without a written block there is no place to rewrite: the start of the
    // file holds the prefix.
    if (gsf->LUTBlockOffset <= 0) {
        printf("GSFUpdateLUTs: LUT's not yet written\n");
        return -1;
    }
    long here = ftell(gsf->Stream);
    long long bytes = 0;
    bool ok = here >= 0 && fseek(gsf->Stream, gsf->LUTBlockOffset, SEEK_SET) == 0 &&
              WriteBlock(gsf, &bytes);
    // The old position is restored even when the rewrite failed, and a failed restore counts as
    // failure.
    if (here >= 0 && fseek(gsf->Stream, here, SEEK_SET) != 0) ok = false;
    if (!ok) {
        printf("GSFUpdateLUTs: error: cannot write LUT block to file %s\n", gsf->FileName);
        return -1;
    }
    return 0;
}

// Adds the collapsed and the full standard LUT under their fixed keys. Only the collapsed key is
// tested up front: when it is already present, nothing is added.
void GSFAddStandardLUTs(_GSFType* gsf) {
    if (gsf_list::FindKey(gsf->DisplayLUTs, GSF_COLLAPSED_CLASSES_KEY)) {
        printf("GSFAddStandardLUTs: Lut already allocated\n");
        return;
    }
    // This cannot return null, since its key was just found absent and GSFAddLUT refuses only
    // duplicate keys (a write handle already opened ends the program inside it).
    GSFLut* collapsed =
        GSFAddLUT(gsf, GSF_COLLAPSED_CLASSES_KEY, GSF_STANDARD_LUT_ENTRIES, kStandardLabels[0]);
    for (int i = 0; i < GSF_STANDARD_LUT_ENTRIES; ++i)
        SetEntry(collapsed, i, collapsed_class_colors[i][0], collapsed_class_colors[i][1],
                 collapsed_class_colors[i][2], collapsed_class_labels[i]);
    GSFLut* full =
        GSFAddLUT(gsf, GSF_FULL_CLASSES_KEY, GSF_STANDARD_LUT_ENTRIES, kStandardLabels[1]);
    // The full key may already be in use even though the collapsed one was not; then only the
    // collapsed LUT is added.
    if (!full) return;
    for (int i = 0; i < GSF_STANDARD_LUT_ENTRIES; ++i)
        SetEntry(full, i, full_class_colors[i][0], full_class_colors[i][1], full_class_colors[i][2],
                 full_class_labels[i]);
}

// Returns a detached LUT labelled by kStandardLabels[key - 1]; the caller owns it.
GSFLut* GSFCreateFullStandardLUT(void) {
    return StandardLUT(GSF_FULL_CLASSES_KEY, full_class_labels, full_class_colors);
}

// Like the full one, but built from the collapsed tables.
GSFLut* GSFCreateCollapsedStandardLUT(void) {
    return StandardLUT(GSF_COLLAPSED_CLASSES_KEY, collapsed_class_labels, collapsed_class_colors);
}

// Prints the stored count, then every LUT with each entry's index, colour and label.
void GSFPrintLUTs(_GSFType* gsf) {
    if (!gsf->DisplayLUTs) {
        printf("GSFPrintLUTs:No LUT's defined.\n");
        return;
    }
    printf("%d LUT's defined\n", gsf->NumDisplayLUTs);
    for (GSFLut* lut = gsf->DisplayLUTs; lut; lut = lut->Next) {
        printf("NumLUTValues %d\n", lut->NumLUTValues);
        printf("DisplayLUTKeyValue %d\n", lut->Key);
        printf("DisplayLUTLabel %s\n", lut->Label);
        for (int i = 0; i < lut->NumLUTValues; ++i) {
            const GSFLutEntry& e = lut->Entries[i];
            printf("%d: R %d G %d B %d %s\n", i, e.R, e.G, e.B, e.Label);
        }
    }
}

// Leaves the handle with an empty list and a zero count, so later reads, writes and fetches see no
// LUTs.
void GSFFreeLUTs(_GSFType* gsf) {
    if (GSF_DIAGNOSTIC_BUILD) {
        if (!gsf->DisplayLUTs)
            printf("GSFFreeLUTs:No LUT's defined.\n");
        else
            printf("%d LUT's defined... freeing memory\n", gsf->NumDisplayLUTs);
    }
    FreeList(gsf->DisplayLUTs);
    gsf->DisplayLUTs = nullptr;
    gsf->NumDisplayLUTs = 0;
}
