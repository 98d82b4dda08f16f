// Printouts of headers, channels and metadata, and the message functions of
// the feature and mask language.
#include <cerrno>
#include <cstring>

#include "GSFInternal.h"

namespace {

// Maps a channel's unit code to a whole printed line, newline included; any code not listed here
// prints as "Units: Unknown".
const char* UnitsLine(int units) {
    switch (units) {
        case GSF_UNITS_NONE:
            return "Units: None\n";
        case GSF_UNITS_KELVIN:
            return "Units: Degree Kelvin\n";
        case GSF_UNITS_PERCENT_ALBEDO:
            return "Units: Percent Albedo\n";
        case GSF_UNITS_REFLECTANCE:
            return "Units: Reflectance\n";
        case GSF_UNITS_CELSIUS:
            return "Units: Degree Celcius\n";
        case GSF_UNITS_LUT:
            return "Units: None (Look up Table)\n";
        case GSF_UNITS_DAYTIME:
            return "Units: None (Daytime)\n";
        case GSF_UNITS_RADIANCE:
            return "Units: Radiance(W/m^2/micron/steradian)\n";
        default:
            return "Units: Unknown\n";
    }
}

// An unknown storage code gives the empty string, so GSFPrintChannelInfo prints no storage line at
// all for that channel.
const char* StorageLine(int storageType) {
    switch (storageType) {
        case GSF_SCALED_BYTE:
            return "Stored as one byte values\n";
        case GSF_SCALED_SHORT:
            return "Stored as two byte values\n";
        case GSF_UNSCALED_BYTE:
            return "Stored as one byte unscaled values\n";
        case GSF_FLOAT:
            return "Stored as float values\n";
        case GSF_UNSCALED_SHORT:
            return "Stored as two byte unscaled values\n";
        default:
            return "";
    }
}

// A handle counts as composite only with two or more components and a component array;
// NumComponents 2 with a null GSFComponent is printed as a plain file.
bool IsComposite(const _GSFType* gsf) {
    return gsf->NumComponents >= 2 && gsf->GSFComponent != nullptr;
}

// The header of a plain file, or the composite header followed by every
// component's; `withChannels` adds the channel printouts after each header.
void PrintHeaders(_GSFType* gsf, FILE* stream, bool withChannels) {
    fprintf(stream, "GSF lib version %2.4f\n", gsf->Version);
    fprintf(stream, "Maximum allowed channels %d\n", gsf->NumChannels);
    if (!IsComposite(gsf)) {
        fprintf(stream, "\nGSF data header:\n");
        PrintHeader(gsf, stream);
        if (withChannels) {
            fprintf(stream, "\nChannels defined in gsf file:\n");
            GSFPrintChannelInfo(gsf, stream);
        }
        return;
    }
    fprintf(stream, "File is a GSF composite with %d components\n", gsf->NumComponents);
    // BaseComponent is zero-based but printed one-based to match the component numbers below:
    // BaseComponent 0 prints "Component 1".
    fprintf(stream, "Component %d is the default base resolution component\n",
            gsf->BaseComponent + 1);
    // k counts from 1 for the printout while the array is indexed from 0, so component k is
    // GSFComponent[k - 1].
    for (int k = 1; k <= gsf->NumComponents; ++k) {
        _GSFType* component = &gsf->GSFComponent[k - 1];
        fprintf(stream, "\nGSF Component %d data header:\n", k);
        PrintHeader(component, stream);
        if (withChannels) {
            fprintf(stream, "\nChannels defined in Component %d:\n", k);
            GSFPrintChannelInfo(component, stream);
        }
    }
    // The composite's own header and its full channel set come last, after every component's.
    fprintf(stream, "\nGSF Composite data header:\n");
    PrintHeader(gsf, stream);
    if (withChannels) {
        fprintf(stream, "\nAll Channels defined in GSF composite file:\n");
        GSFPrintChannelInfo(gsf, stream);
    }
}

}  // namespace

// Prints the stored fields without checking them; DataComment is printed with %s, so it must hold
// a terminating NUL.
void PrintHeader(_GSFType* gsf, FILE* stream) {
    fprintf(stream,
            "\nyear: %d\nJulian day %d\nSatellite Number %d\nPixels per line %d\nNumber of "
            "lines %d\n",
            gsf->Year, gsf->JulianDay, gsf->SatelliteNumber, gsf->PixelsPerLine, gsf->NumLines);
    fprintf(stream, "DataType %d\n", gsf->DataType);
    fprintf(stream, "DataComment %s\n", gsf->DataComment);
    fprintf(stream, "SpatialResolution (meters) %f\n", gsf->SpatialResolution);
    fprintf(stream, "NumNavPoints %d\n", gsf->NumNavPoints);
    fprintf(stream, "StartNavPoint %d\n", gsf->StartNavPoint);
    fprintf(stream, "NavPointInterval %d\n", gsf->NavPointInterval);
    fprintf(stream, "DataType %d\n", gsf->DataType);
    fprintf(stream, "SatelliteAltitude %f\n", gsf->SatelliteAltitude);
    fprintf(stream, "SpatialResolution %f\n", gsf->SpatialResolution);
    fprintf(stream, "DataComment %s\n", gsf->DataComment);
    fprintf(stream, "Histogram flag %d\n", gsf->HistogramFlag);
}

void GSFPrintHeader(_GSFType* gsf, FILE* stream) {
    PrintHeaders(gsf, stream, false);
}

void GSFPrintHeaderInfo(_GSFType* gsf, FILE* stream) {
    PrintHeaders(gsf, stream, true);
}

void GSFPrintChannelInfo(_GSFType* gsf, FILE* stream) {
    // The count is capped at GSF_MAX_CHANNELS so a larger NumChannels never indexes past Channels;
    // zero or a negative count prints nothing.
    int slots = gsf->NumChannels < GSF_MAX_CHANNELS ? gsf->NumChannels : GSF_MAX_CHANNELS;
    for (int slot = 0; slot < slots; ++slot) {
        const GSFChannel* c = &gsf->Channels[slot];
        // Only defined slots print, and each one under its zero-based slot index, so the printed
        // indices can have gaps.
        if (!c->Defined) continue;
        fprintf(stream, "\n");
        fprintf(stream, "GSF Channel Index: %d\n", slot);
        fprintf(stream, "Channel Label: %s\n", c->Label);
        fprintf(stream, "Channel Comment: %s\n", c->Comment);
        fprintf(stream, "Scale range Max: %f Min: %f\n", c->Max, c->Min);
        fputs(StorageLine(c->StorageType), stream);
        fprintf(stream, "Wavelength (microns): %f\n", c->Wavelength);
        fputs(UnitsLine(c->Units), stream);
    }
}

// Writes to stdout whatever stream the other printouts use; a type other than NONE or NLAPS prints
// nothing after "type ".
void GSFPrintMetadata(_GSFType* gsf) {
    printf("Metadata size %d, type ", gsf->MetadataSize);
    if (gsf->MetadataType == GSF_METADATA_NONE) printf("NONE\n");
    if (gsf->MetadataType == GSF_METADATA_NLAPS) printf("NLAPS\n");
    // The byte count is clamped to 0..GSF_METADATA_SIZE so fwrite never reads past Metadata: a
    // size of -5 writes nothing.
    int size = gsf->MetadataSize;
    if (size < 0) size = 0;
    if (size > GSF_METADATA_SIZE) size = GSF_METADATA_SIZE;
    // fwrite copies the raw bytes, NULs included, instead of treating Metadata as text.
    fwrite(gsf->Metadata, 1, static_cast<size_t>(size), stdout);
    printf("\n");
}

// Adds no newline; the caller's text must carry its own.
void printCriticalInfo(const char* text) {
    fputs(text, stdout);
}

void printInfo(const char* text) {
    fputs(text, stdout);
}

void printError(const char* text) {
    // Take the error number before printing: the printing may change it.
    int error = errno;
    fputs(text, stderr);
    // The system error line is added only when errno was set before the call, so a message with
    // errno 0 prints alone.
    if (error != 0) fprintf(stderr, "system error code: %s\n", strerror(error));
    // A later message must not carry this error again.
    errno = 0;
}
