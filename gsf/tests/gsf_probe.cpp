// Runs one misuse of the GSF library, named by the first argument, so the
// tests see the message and the exit status the library ends the program with.
// Prints "survived" when the library lets the call through.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GSF.h"

namespace {

// Static storage: the handle is large, and still reachable at exit.
_GSFType gHandle;
// A second handle, used only as the source of LUTs and tables in the copy and append cases, so the
// source's state never mixes with the target's write state in gHandle.
_GSFType gSource;
// Four floats, matching the PixelsPerLine of 4 that WriteHandle and ReadHandle set; used both as a
// channel's line buffer and as the values handed to GSFLoadChannel.
float gLine[4];
// Records made by a case live here, so they are still reachable when the
// library ends the program (volatile: the stores must not be left out).
GSFLut* volatile gLut;
// Two histograms with different bin counts (4 and 8) for the copy-mismatch case.
GSFHistogram* volatile gHistograms[2];
// The temporary stream that the channel's table list is written to in the written-list cases.
FILE* volatile gFile;

// A read handle with three LUTs, keys 1, 2 and 4.
void SourceWithLuts() {
    // Each run of the probe handles a single case in a fresh process, so every global starts
    // zeroed and only the fields set here and in the helpers differ from zero.
    gSource.Mode = GSF_READ_ONLY;
    gSource.NumChannels = GSF_MAX_CHANNELS;
    gSource.NumComponents = 1;
    // On its own, the standard set gives keys 1 and 2 ("Collapsed Classes" and "Full Classes" in
    // the read tests).
    GSFAddStandardLUTs(&gSource);
    // Adding key 4 leaves a gap at 3, so copy_luts_before_open can show whether keys are kept as
    // they are or renumbered.
    GSFAddLUT(&gSource, 4, 3, "third");
}

// Sets only what the write-side calls look at: no channel is defined and IsOpen stays zero, so
// only the misuse under test can trip the library.
void WriteHandle() {
    gHandle.Mode = GSF_WRITE_ONLY;
    gHandle.NumChannels = GSF_MAX_CHANNELS;
    gHandle.PixelsPerLine = 4;
}

// Same fields as WriteHandle but in read-only mode, so any write-side call made on it is the
// misuse.
void ReadHandle() {
    gHandle.Mode = GSF_READ_ONLY;
    gHandle.NumChannels = GSF_MAX_CHANNELS;
    gHandle.PixelsPerLine = 4;
}

// A write handle open on disk with slot 3 defined and its line buffer.
void OpenWriteHandle() {
    // Channel 3 is added while IsOpen is still zero, because adding a channel to an open handle is
    // itself one of the cases probed.
    WriteHandle();
    GSFAddChannel(&gHandle, 3, 1.0f, 0.0f, GSF_FLOAT, 32, "three", "");
    // Marks the handle as open on disk without writing any file, so the "when open" cases reach
    // the library's open-state check.
    gHandle.IsOpen = 1;
    // Points the defined channel at gLine, so a load into slot 3 has a four-pixel buffer.
    gHandle.Channels[3].Data = gLine;
}

}  // namespace

int main(int argc, char** argv) {
    // A missing case name returns 2, like an unknown one, so it cannot be confused with "survived"
    // (0) or with the library ending the program.
    if (argc < 2) return 2;
    const char* c = argv[1];
    // Output before the fatal message must come out first.
    printf("probe %s\n", c);
    // Each branch builds one state and makes one call; if that call returns, control falls through
    // to the "survived" line.
    if (!strcmp(c, "add_on_read")) {
        ReadHandle();
        GSFAddChannel(&gHandle, 0, 1.0f, 0.0f, GSF_FLOAT, 32, "a", "b");
    } else if (!strcmp(c, "sensor_on_read")) {
        ReadHandle();
        GSFAddSensorBaseChannel(&gHandle, 0, 1.0f, 0.0f, GSF_FLOAT, 32, "a", "b", 1.0f, 3);
    } else if (!strcmp(c, "avhrr_on_read")) {
        ReadHandle();
        GSFAddStandardAVHRRChannels(&gHandle, GSF_SCALED_BYTE);
    } else if (!strcmp(c, "virs_on_read")) {
        ReadHandle();
        GSFAddStandardVIRSChannels(&gHandle, GSF_SCALED_BYTE);
    } else if (!strcmp(c, "delete_on_read")) {
        ReadHandle();
        GSFDeleteChannel(&gHandle, 0);
    } else if (!strcmp(c, "add_when_open")) {
        OpenWriteHandle();
        GSFAddLUTChannel(&gHandle, 5, 1.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "lut", "");
    } else if (!strcmp(c, "avhrr_when_open")) {
        OpenWriteHandle();
        GSFAddStandardAVHRRChannels(&gHandle, GSF_SCALED_BYTE);
    } else if (!strcmp(c, "delete_when_open")) {
        OpenWriteHandle();
        GSFDeleteChannel(&gHandle, 3);
    } else if (!strcmp(c, "add_slot_1000")) {
        WriteHandle();
        // Slot 1000 in one case and -1 in the next test both ends of the slot range on a handle
        // that is not open.
        GSFAddSpecialChannel(&gHandle, 1000, 1.0f, 0.0f, GSF_FLOAT, 32, "x", "");
    } else if (!strcmp(c, "add_slot_negative")) {
        WriteHandle();
        // The mask pointer is null, so only the negative slot is left for the library to reject.
        GSFAddMaskChannel(&gHandle, nullptr, -1, 1.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "x", "");
    } else if (!strcmp(c, "delete_slot_1000")) {
        WriteHandle();
        GSFDeleteChannel(&gHandle, 1000);
    } else if (!strcmp(c, "load_on_read")) {
        ReadHandle();
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "load_undefined")) {
        OpenWriteHandle();
        // Slot 7 is in range and the handle is open, but only slot 3 was defined.
        GSFLoadChannel(&gHandle, 7, gLine);
    } else if (!strcmp(c, "load_slot_1000")) {
        OpenWriteHandle();
        GSFLoadChannel(&gHandle, 1000, gLine);
    } else if (!strcmp(c, "load_before_open")) {
        WriteHandle();
        GSFAddChannel(&gHandle, 3, 1.0f, 0.0f, GSF_FLOAT, 32, "three", "");
        // Here slot 3 is defined but IsOpen is still zero, so the only thing wrong is the order of
        // calls.
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "load_when_open")) {
        OpenWriteHandle();
        // Unlike the three cases above, slot 3 is defined, in range and the handle is marked open.
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "fetch_channel_on_write")) {
        WriteHandle();
        GSFFetchChannel(&gHandle, 0);
    } else if (!strcmp(c, "fetch_navigation_on_write")) {
        WriteHandle();
        float *lat, *lon;
        // lat and lon are only out-parameters; the misuse is fetching navigation from a write
        // handle.
        GSFFetchNavigation(&gHandle, &lat, &lon);
    } else if (!strcmp(c, "lut_entry_past_end")) {
        gLut = GSFCreateFullStandardLUT();
        // Entry index 34 on a freshly created full standard LUT.
        GSFLoadLUTEntry(gLut, 34, 1, 2, 3, "x");
    } else if (!strcmp(c, "lut_entry_by_key_past_end")) {
        WriteHandle();
        GSFAddStandardLUTs(&gHandle);
        // Key 2 is one of the two standard LUTs just added, so only the entry index 34 is out of
        // place.
        GSFLoadLUTEntryByKey(&gHandle, 2, 34, 1, 2, 3, "x");
    } else if (!strcmp(c, "lut_entry_by_label_negative")) {
        WriteHandle();
        GSFAddStandardLUTs(&gHandle);
        // "Full Classes" is the label of the standard LUT with key 2, so the label lookup succeeds
        // and only the index -1 is wrong.
        GSFLoadLUTEntryByLabel(&gHandle, "Full Classes", -1, 1, 2, 3, "x");
    } else if (!strcmp(c, "table_entry_by_key_past_end")) {
        WriteHandle();
        GSFAddTestTables(&gHandle);
        GSFLoadTableEntryByKey(&gHandle.Tables, 1, 5, 1.0f);
    } else if (!strcmp(c, "table_entry_by_label_past_end")) {
        WriteHandle();
        GSFAddTestTables(&gHandle);
        GSFLoadTableEntryByLabel(&gHandle.Tables, "test table 2", 7, 1.0f);
    } else if (!strcmp(c, "deallocate_null_lut")) {
        // Null pointers passed to the two deallocators, to see whether the library accepts them or
        // ends the program.
        GSFDeAllocateLUT(nullptr);
    } else if (!strcmp(c, "deallocate_null_table")) {
        GSFDeAllocateTable(nullptr);
    } else if (!strcmp(c, "copy_luts_when_open")) {
        SourceWithLuts();
        OpenWriteHandle();
        GSFCopyFileLUTs(&gHandle, &gSource);
    } else if (!strcmp(c, "append_luts_when_open")) {
        SourceWithLuts();
        OpenWriteHandle();
        GSFAppendFileLUTs(&gHandle, &gSource);
    } else if (!strcmp(c, "delete_lut_when_open")) {
        WriteHandle();
        GSFAddStandardLUTs(&gHandle);
        // IsOpen is set only after the standard LUTs are added, so the adds are allowed and the
        // delete is the first call made on an open handle.
        gHandle.IsOpen = 1;
        GSFDeleteLUTByKey(&gHandle, 1);
    } else if (!strcmp(c, "copy_tables_when_open")) {
        GSFAddTestTables(&gSource);
        OpenWriteHandle();
        GSFCopyFileTables(&gHandle, &gSource);
    } else if (!strcmp(c, "append_tables_when_open")) {
        GSFAddTestTables(&gSource);
        OpenWriteHandle();
        GSFAppendFileTables(&gHandle, &gSource);
    } else if (!strcmp(c, "add_lut_when_open")) {
        OpenWriteHandle();
        GSFAddLUT(&gHandle, 1, 4, "late");
    } else if (!strcmp(c, "append_lut_when_open")) {
        OpenWriteHandle();
        GSFAppendLUT(&gHandle, 4, "late");
    } else if (!strcmp(c, "standard_luts_when_open")) {
        OpenWriteHandle();
        GSFAddStandardLUTs(&gHandle);
    } else if (!strcmp(c, "test_tables_when_open")) {
        OpenWriteHandle();
        GSFAddTestTables(&gHandle);
    } else if (!strcmp(c, "add_table_to_written_list") ||
               !strcmp(c, "delete_table_from_written_list")) {
        // The channel's tables were written inside its record.
        OpenWriteHandle();
        GSFTableList* list = &gHandle.Channels[3].Tables;
        GSFAddTable(list, 1, 2, "written");
        // A temporary stream with one byte written ahead of the tables, so they do not start at
        // offset 0.
        gFile = tmpfile();
        fputc('x', gFile);
        GSFWriteTables(gFile, list);
        // Once the list has been written, it is either extended or cut, depending on the case
        // name.
        if (!strcmp(c, "add_table_to_written_list"))
            GSFAddTable(list, 2, 2, "late");
        else
            GSFDeleteTableByKey(list, 1);
    } else if (!strcmp(c, "histogram_zero_bins")) {
        // A histogram with zero bins.
        GSFCreateHistogram(0);
    } else if (!strcmp(c, "histogram_copy_mismatch")) {
        // Copying between histograms of 4 and 8 bins.
        gHistograms[0] = GSFCreateHistogram(4);
        gHistograms[1] = GSFCreateHistogram(8);
        GSFCopyHistogram(gHistograms[0], gHistograms[1]);
    } else if (!strcmp(c, "copy_luts_before_open")) {
        // The one legitimate case: LUTs copied before the handle is open, then the count and the
        // keys printed in list order, so the test can see which keys arrived from the source's 1,
        // 2 and 4.
        SourceWithLuts();
        WriteHandle();
        GSFCopyFileLUTs(&gHandle, &gSource);
        printf("%d LUTs, keys", GSFFetchNumLuts(&gHandle));
        for (GSFLut* l = GSFFetchFirstLut(&gHandle); l; l = GSFFetchNextLut(l))
            printf(" %d", l->Key);
        printf("\n");
    } else {
        // An unknown case name returns 2 without printing "survived".
        return 2;
    }
    // Reached only when the library returned from the misused call.
    printf("survived\n");
    return 0;
}
