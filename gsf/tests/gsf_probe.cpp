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
float gLine[4];

void WriteHandle() {
    gHandle.Mode = GSF_WRITE_ONLY;
    gHandle.NumChannels = GSF_MAX_CHANNELS;
    gHandle.PixelsPerLine = 4;
}

void ReadHandle() {
    gHandle.Mode = GSF_READ_ONLY;
    gHandle.NumChannels = GSF_MAX_CHANNELS;
    gHandle.PixelsPerLine = 4;
}

// A write handle open on disk with slot 3 defined and its line buffer.
void OpenWriteHandle() {
    WriteHandle();
    GSFAddChannel(&gHandle, 3, 1.0f, 0.0f, GSF_FLOAT, 32, "three", "");
    gHandle.IsOpen = 1;
    gHandle.Channels[3].Data = gLine;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* c = argv[1];
    // Output before the fatal message must come out first.
    printf("probe %s\n", c);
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
        GSFAddSpecialChannel(&gHandle, 1000, 1.0f, 0.0f, GSF_FLOAT, 32, "x", "");
    } else if (!strcmp(c, "add_slot_negative")) {
        WriteHandle();
        GSFAddMaskChannel(&gHandle, nullptr, -1, 1.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "x", "");
    } else if (!strcmp(c, "delete_slot_1000")) {
        WriteHandle();
        GSFDeleteChannel(&gHandle, 1000);
    } else if (!strcmp(c, "load_on_read")) {
        ReadHandle();
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "load_undefined")) {
        OpenWriteHandle();
        GSFLoadChannel(&gHandle, 7, gLine);
    } else if (!strcmp(c, "load_slot_1000")) {
        OpenWriteHandle();
        GSFLoadChannel(&gHandle, 1000, gLine);
    } else if (!strcmp(c, "load_before_open")) {
        WriteHandle();
        GSFAddChannel(&gHandle, 3, 1.0f, 0.0f, GSF_FLOAT, 32, "three", "");
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "load_when_open")) {
        OpenWriteHandle();
        GSFLoadChannel(&gHandle, 3, gLine);
    } else if (!strcmp(c, "fetch_channel_on_write")) {
        WriteHandle();
        GSFFetchChannel(&gHandle, 0);
    } else if (!strcmp(c, "fetch_navigation_on_write")) {
        WriteHandle();
        float *lat, *lon;
        GSFFetchNavigation(&gHandle, &lat, &lon);
    } else {
        return 2;
    }
    printf("survived\n");
    return 0;
}
