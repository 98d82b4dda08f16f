// Composite multi-resolution files: the directory in the prefix, merging GSF
// files of one scene into one composite file, opening a composite (or
// several files) as one handle at the base component's resolution, reading
// its lines resampled to the base, and the public open and read functions
// that every reader uses for plain and composite files alike.
//
// Byte order is kept per file: the directory is read in the order its count
// makes sense in (confirmed by the version of the header behind it) and
// written in the order of the first component, whose prefix holds it; every
// component is read in its own order.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GSFInternal.h"

namespace {

// Block of a copy that the kernel cannot do by itself.
const size_t kCopyBlock = 1024 * 1024;

// The directory of a file's prefix as read.
struct Directory {
    bool prefix = false;  // the file starts with the prefix
    bool swap = false;    // the directory is in the other byte order
    int base = 0;
    int count = 1;
    int32_t offsets[GSF_MAX_COMPONENTS] = {0};
    float resolutions[GSF_MAX_COMPONENTS] = {0.0f};
    int32_t sizes[GSF_MAX_COMPONENTS] = {0};
};

template <typename T>
T Item(const unsigned char* at, bool swap) {
    T value;
    memcpy(&value, at, sizeof value);
    if (swap) SwapItemBytes(&value, sizeof value, 1);
    return value;
}

template <typename T>
void PutItem(unsigned char* at, T value, bool swap) {
    if (swap) SwapItemBytes(&value, sizeof value, 1);
    memcpy(at, &value, sizeof value);
}

// Whether a composite's directory can be used as it stands: component 0 at
// the start, every component inside the file and behind the one before it,
// every resolution a finite number above 0 and the base one of the
// components.  Anything else would open phantom components (a zero entry
// reads as a whole file) or resample against a meaningless resolution.
bool DirectoryUsable(const Directory& d, long long fileLength) {
    if (d.base < 0 || d.base >= d.count || d.offsets[0] != 0) return false;
    long long end = 0;  // where the previous component ends
    for (int k = 0; k < d.count; ++k) {
        const long long offset = d.offsets[k], size = d.sizes[k];
        if (offset < end || size <= 0 || offset + size > fileLength) return false;
        if (!std::isfinite(d.resolutions[k]) || !(d.resolutions[k] > 0.0f)) return false;
        end = offset + size;
    }
    return true;
}

// 1 composite, 0 plain file, -1 the file cannot be opened or its composite
// directory is damaged.  A directory is taken in the byte order in which
// its count lies from 1 to 100, and only when the header behind the prefix
// has a version this library knows in that order: a plain file of the other
// order is never a composite.  *refusedAsNoFile (when given) tells a -1
// that refused a path as no regular file.
int ReadDirectory(const char* path, Directory* d, bool* refusedAsNoFile = nullptr) {
    bool refused = false;
    FILE* f = path ? OpenGsfInput("GSFReadCompositeInfo", path, &refused) : nullptr;
    if (refusedAsNoFile) *refusedAsNoFile = refused;
    if (!f) {
        if (!refused) printf("GSFReadCompositeInfo: cannot open file %s\n", path ? path : "");
        return -1;
    }
    unsigned char prefix[compositeHeaderOffset + 4];
    size_t got = fread(prefix, 1, sizeof prefix, f);
    long long fileLength = -1;
    if (fseek(f, 0, SEEK_END) == 0) fileLength = ftell(f);
    fclose(f);
    *d = Directory();
    if (got < 3 || memcmp(prefix, GSFString, 3) != 0) return 0;
    d->prefix = true;
    if (got < sizeof prefix) return 0;
    auto plausible = [](int32_t count) { return count >= 1 && count <= GSF_MAX_COMPONENTS; };
    bool swap;
    if (plausible(Item<int32_t>(prefix + 17, false)))
        swap = false;
    else if (plausible(Item<int32_t>(prefix + 17, true)))
        swap = true;
    else
        return 0;
    // The first component's header follows.  A merger writes the directory
    // in its own byte order, which need not be that of the header, so a
    // known version in either order confirms the directory.
    const unsigned char* header = prefix + compositeHeaderOffset;
    if (!GSFKnownVersion(GSFVersionCode(Item<float>(header, false))) &&
        !GSFKnownVersion(GSFVersionCode(Item<float>(header, true))))
        return 0;
    d->swap = swap;
    const unsigned char* at = prefix + compositeVersionOffset;
    d->base = Item<int32_t>(at, swap);
    d->count = Item<int32_t>(at + 4, swap);
    for (int k = 0; k < GSF_MAX_COMPONENTS; ++k) {
        d->offsets[k] = Item<int32_t>(at + 8 + 4 * k, swap);
        d->resolutions[k] = Item<float>(at + 408 + 4 * k, swap);
        d->sizes[k] = Item<int32_t>(at + 808 + 4 * k, swap);
    }
    if (d->count == 1) return 0;
    if (!DirectoryUsable(*d, fileLength)) {
        printf("GSFReadCompositeInfo: invalid composite directory in file %s\n", path);
        return -1;
    }
    return 1;
}

// The 1208 directory bytes that follow the magic and the version text.
void PutDirectory(unsigned char* at, int base, int count, const int32_t* offsets,
                  const float* resolutions, const int32_t* sizes, bool swap) {
    PutItem<int32_t>(at, base, swap);
    PutItem<int32_t>(at + 4, count, swap);
    for (int k = 0; k < GSF_MAX_COMPONENTS; ++k) {
        PutItem<int32_t>(at + 8 + 4 * k, offsets[k], swap);
        PutItem<float>(at + 408 + 4 * k, resolutions[k], swap);
        PutItem<int32_t>(at + 808 + 4 * k, sizes[k], swap);
    }
}

const int kDirectoryBytes = compositeHeaderOffset - compositeVersionOffset;

// The directory of a plain file: one component of the given resolution.
void PutPlainDirectory(unsigned char* at, float resolution, bool swap) {
    int32_t zeros[GSF_MAX_COMPONENTS] = {0};
    float resolutions[GSF_MAX_COMPONENTS] = {0.0f};
    resolutions[0] = resolution;
    PutDirectory(at, 0, 1, zeros, resolutions, zeros, swap);
}

// The composite being written, removed when the program ends on a copy or
// seek error so that no partial composite is left under the output's name.
const char* gPartialComposite = nullptr;

}  // namespace

void ForgetPartialComposite() {
    gPartialComposite = nullptr;
}

namespace {

[[noreturn]] void CopyEnded(const char* message) {
    if (gPartialComposite) unlink(gPartialComposite);
    FatalExit(-1, "%s", message);
}

[[noreturn]] void CopyFailed() {
    CopyEnded("GSFCreateCompositeFile: Error:  write error copying files");
}

void WriteAll(int out, const void* bytes, size_t count) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t wrote = write(out, at, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) CopyFailed();
        at += wrote;
        count -= static_cast<size_t>(wrote);
    }
}

// Copies `count` bytes from the input's position to the output's.  The
// kernel copies them where it can (as cp does); otherwise they go through
// one buffer of fixed size.  Either way the copy streams.
void CopyBytes(int in, int out, long long count) {
    bool kernel = true;
    std::vector<unsigned char> block;
    while (count > 0) {
        if (kernel) {
            size_t want = count < (1LL << 30) ? static_cast<size_t>(count) : (1u << 30);
            ssize_t copied = copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (copied > 0) {
                count -= copied;
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            if (copied == 0) CopyFailed();  // the input is shorter than it was
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF)
                CopyFailed();
            kernel = false;
        }
        if (block.empty()) block.resize(kCopyBlock);
        size_t want = count < static_cast<long long>(block.size()) ? static_cast<size_t>(count)
                                                                   : block.size();
        ssize_t got = read(in, block.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) CopyFailed();
        WriteAll(out, block.data(), static_cast<size_t>(got));
        count -= got;
    }
}

long long FileLength(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    long long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    fclose(f);
    return length;
}

bool AllAngleChannels(const _GSFType* gsf) {
    return gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 &&
           gsf->AzimuthChannel >= 0;
}

GSFHistogram* CopyOfHistogram(const GSFHistogram* h) {
    if (!h) return nullptr;
    GSFHistogram* copy = GSFCreateHistogram(h->NumBins);
    GSFCopyHistogram(copy, h);
    copy->Mean = h->Mean;
    copy->StdDev = h->StdDev;
    copy->FileOffset = h->FileOffset;
    return copy;
}

int DefinedSlots(const _GSFType* gsf) {
    int n = 0;
    for (int slot = 0; slot < gsf->NumChannels; ++slot)
        if (gsf->Channels[slot].Defined) ++n;
    return n;
}

// One component of a composite to open: a file, or a part of one.
struct ComponentPlace {
    const char* path;
    long long offset;
    long long size;
};

}  // namespace

// ---------------------------------------------------------------------------
// The directory

int GSFReadInputCompositeInfo(const char* path, int* refused, int* baseComponent,
                              int* numComponents, int offsets[GSF_MAX_COMPONENTS],
                              float resolutions[GSF_MAX_COMPONENTS],
                              int sizes[GSF_MAX_COMPONENTS]) {
    CheckByteOrder();
    Directory d;
    bool noFile = false;
    int result = ReadDirectory(path, &d, &noFile);
    if (refused) *refused = noFile ? 1 : 0;
    if (result < 0) return -1;
    *baseComponent = result == 1 ? d.base : 0;
    *numComponents = result == 1 ? d.count : 1;
    for (int k = 0; k < GSF_MAX_COMPONENTS; ++k) {
        offsets[k] = result == 1 ? d.offsets[k] : 0;
        resolutions[k] = d.prefix && (result == 1 || k == 0) ? d.resolutions[k] : 0.0f;
        sizes[k] = result == 1 ? d.sizes[k] : 0;
    }
    return result;
}

int GSFReadCompositeInfo(const char* path, int* baseComponent, int* numComponents,
                         int offsets[GSF_MAX_COMPONENTS], float resolutions[GSF_MAX_COMPONENTS],
                         int sizes[GSF_MAX_COMPONENTS]) {
    return GSFReadInputCompositeInfo(path, nullptr, baseComponent, numComponents, offsets,
                                     resolutions, sizes);
}

int GSFReadCompositeBaseFileIndex(const char* path, int* baseComponent) {
    int count, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    return GSFReadCompositeInfo(path, baseComponent, &count, offsets, resolutions, sizes);
}

int GSFIsFileComposite(const char* path) {
    int base;
    return GSFReadCompositeBaseFileIndex(path, &base);
}

// ---------------------------------------------------------------------------
// Creating a composite file

int GSFCreateCompositeFile(const char* const* inputs, int numInputs, int baseFileIndex,
                           int baseComponentIndex, const char* output, int overwritePrompt) {
    if (numInputs < 2 || !inputs) {
        printf("GSFCreateCompositeFile: Error: insufficient number of input files\n");
        return -1;
    }
    _GSFType* handles = static_cast<_GSFType*>(calloc(numInputs, sizeof(_GSFType)));
    if (!handles) FatalExit(-1, "GSFCreateCompositeFile: Error: cannot allocate GSFdata");
    CheckByteOrder();
    int opened = 0;
    auto fail = [&]() {
        for (int i = 0; i < opened; ++i) GSFFinishReadingFile(&handles[i]);
        free(handles);
        return -1;
    };

    if (baseFileIndex < 0 || baseFileIndex >= numInputs) {
        printf("Warning: specified BaseFileIndex %d invalid... using first file\n", baseFileIndex);
        baseFileIndex = 0;
        baseComponentIndex = -1;
    }
    std::vector<Directory> dirs(numInputs);
    std::vector<int> composite(numInputs);
    std::vector<long long> lengths(numInputs);
    int chosenComponent = 0;
    long long totalComponents = 0;
    for (int i = 0; i < numInputs; ++i) {
        composite[i] = ReadDirectory(inputs[i], &dirs[i]);
        if (composite[i] < 0) return fail();
        lengths[i] = FileLength(inputs[i]);
        totalComponents += composite[i] == 1 ? dirs[i].count : 1;
    }
    if (totalComponents > GSF_MAX_COMPONENTS) {
        printf(
            "GSFCreateCompositeFile: Error: %lld components, at most %d fit in a composite "
            "file\n",
            totalComponents, GSF_MAX_COMPONENTS);
        return fail();
    }
    if (composite[baseFileIndex] == 1) {
        const Directory& d = dirs[baseFileIndex];
        if (baseComponentIndex < 0) {
            chosenComponent = d.base;
        } else if (baseComponentIndex < d.count) {
            chosenComponent = baseComponentIndex;
        } else {
            printf(
                "Warning: specified UserBaseComponentIndex %d invalid... using first "
                "component\n",
                baseComponentIndex);
            chosenComponent = 0;
        }
    }

    // The scene check needs the headers and the first scan time only: a
    // plain input is opened without its line buffers and decoding tables,
    // which would cost more than copying it.
    for (int i = 0; i < numInputs; ++i) {
        if (composite[i] == 1) {
            if (GSFOpenReadOnlyFile(&handles[i], inputs[i]) != 0) return fail();
            ++opened;
            GSFReadLine(&handles[i]);
        } else {
            if (OpenReadOnlyFile(&handles[i], inputs[i], 0, 0, false) != 0) return fail();
            ++opened;
            ReadFirstScanTime(&handles[i]);
        }
    }
    const _GSFType& first = handles[0];
    for (int i = 1; i < numInputs; ++i) {
        const _GSFType& h = handles[i];
        const char* mismatch = nullptr;
        if (h.DataType != first.DataType)
            mismatch = "GSFCreateCompositeFile: DataType mismatch";
        else if (h.Year != first.Year)
            mismatch = "GSFCreateCompositeFile: year mismatch";
        else if (h.JulianDay != first.JulianDay)
            mismatch = "GSFCreateCompositeFile: julian mismatch";
        else if (h.SatelliteNumber != first.SatelliteNumber)
            mismatch = "GSFCreateCompositeFile: Satellite number mismatch";
        else if (TruncToInt(10.0 * h.ScanTime) != TruncToInt(10.0 * first.ScanTime))
            mismatch = "GSFCreateCompositeFile: start time mismatch";
        if (mismatch) {
            printf("%s\n", mismatch);
            printf("GSFCreateCompositeFile: Error:  GSF file headers do not match\n");
            printf(
                "The files are from different images (date/time) or are incompatible data "
                "types\n");
            return fail();
        }
    }

    // The directory of the output, planned before anything is written: an
    // entry that does not fit its 32-bit field refuses the merge.
    const bool prepend = !dirs[0].prefix;
    const bool swap0 = composite[0] == 1 ? dirs[0].swap : first.SwapByteOrdering != 0;
    int32_t offsets[GSF_MAX_COMPONENTS] = {0};
    float resolutions[GSF_MAX_COMPONENTS] = {0.0f};
    int32_t sizes[GSF_MAX_COMPONENTS] = {0};
    int count = 0, baseComponent = 0;
    long long position = 0;
    bool fits = true;
    auto entry = [&](long long offset, long long size, float resolution) {
        if (offset < 0 || offset > INT32_MAX || size < 0 || size > INT32_MAX) fits = false;
        offsets[count] = static_cast<int32_t>(fits ? offset : 0);
        sizes[count] = static_cast<int32_t>(fits ? size : 0);
        resolutions[count] = resolution;
        ++count;
    };
    for (int i = 0; i < numInputs; ++i) {
        const long long extra = i == 0 && prepend ? compositeHeaderOffset : 0;
        if (i == baseFileIndex) baseComponent = count + (composite[i] == 1 ? chosenComponent : 0);
        if (lengths[i] < 0) fits = false;
        if (composite[i] == 1) {
            const Directory& d = dirs[i];
            for (int k = 0; k < d.count; ++k) {
                if (d.offsets[k] < 0 || d.sizes[k] < 0 ||
                    static_cast<long long>(d.offsets[k]) + d.sizes[k] > lengths[i])
                    fits = false;
                entry(position + d.offsets[k], d.sizes[k], d.resolutions[k]);
            }
        } else {
            entry(position, lengths[i] + extra, handles[i].SpatialResolution);
        }
        position += lengths[i] + extra;
    }
    if (!fits) {
        printf(
            "GSFCreateCompositeFile: Error: the components do not fit in the directory of a "
            "composite file\n");
        return fail();
    }

    AskOverwrite(output, overwritePrompt);
    const int out = output ? open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666) : -1;
    if (out < 0) {
        printf("GSFCreateCompositeFile: cannot create file %s\n", output ? output : "");
        return fail();
    }
    // Only a regular file written here under the output's own name is
    // removed on failure: never a device, never a symbolic link (the
    // descriptor's status follows it, the name's own does not), nor what a
    // link leads to.
    struct stat made, named;
    if (fstat(out, &made) == 0 && S_ISREG(made.st_mode) && lstat(output, &named) == 0 &&
        S_ISREG(named.st_mode) && named.st_dev == made.st_dev && named.st_ino == made.st_ino)
        gPartialComposite = output;

    unsigned char prefix[compositeHeaderOffset];
    if (prepend) {
        printf("GSF file version < 2.0  updating...\n");
        memset(prefix, 0, sizeof prefix);
        memcpy(prefix, GSFString, 3);
        CopyText(reinterpret_cast<char*>(prefix + 3), 10, VersionText);
        PutPlainDirectory(prefix + compositeVersionOffset, first.SpatialResolution, swap0);
        WriteAll(out, prefix, sizeof prefix);
    }
    for (int i = 0; i < numInputs; ++i) {
        const int in = open(inputs[i], O_RDONLY);
        if (in < 0) CopyFailed();
        if (composite[i] == 1) {
            // Its directory gives way to that of a plain file: its components
            // are listed in the output's directory.
            if (read(in, prefix, compositeVersionOffset) != compositeVersionOffset) CopyFailed();
            PutPlainDirectory(prefix + compositeVersionOffset, dirs[i].resolutions[0],
                              dirs[i].swap);
            WriteAll(out, prefix, sizeof prefix);
            if (lseek(in, compositeHeaderOffset, SEEK_SET) != compositeHeaderOffset) CopyFailed();
            CopyBytes(in, out, lengths[i] - compositeHeaderOffset);
        } else {
            CopyBytes(in, out, lengths[i]);
        }
        close(in);
        GSFFinishReadingFile(&handles[i]);
    }
    opened = 0;
    free(handles);

    unsigned char directory[kDirectoryBytes];
    PutDirectory(directory, baseComponent, count, offsets, resolutions, sizes, swap0);
    if (lseek(out, compositeVersionOffset, SEEK_SET) != compositeVersionOffset)
        CopyEnded("GSFCreateCompositeFile: Error:  seek error");
    WriteAll(out, directory, sizeof directory);
    if (close(out) != 0) CopyFailed();
    gPartialComposite = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Opening a composite

int GSFOpenCompositeReadOnlyFile(_GSFType* gsf, const char* const* paths, int numPaths,
                                 int baseIndex) {
    CheckByteOrder();
    if (!paths || numPaths < 1) {
        printf("GSFOpenCompositeReadOnlyFile: Error: no files given\n");
        return -1;
    }
    std::vector<ComponentPlace> parts;
    long long base = baseIndex;
    if (numPaths == 1) {
        Directory d;
        int result = ReadDirectory(paths[0], &d);
        if (result < 0) return -1;
        if (result == 0) {
            printf("OpenCompositeReadOnlyFile: Error: file %s is not a composite GSF file\n",
                   paths[0]);
            return -1;
        }
        for (int k = 0; k < d.count; ++k) parts.push_back({paths[0], d.offsets[k], d.sizes[k]});
    } else {
        if (baseIndex < 0 || baseIndex >= numPaths) {
            printf("GSFOpenCompositeReadOnlyFile: Error: base file %d names no file\n", baseIndex);
            return -1;
        }
        for (int i = 0; i < numPaths; ++i) {
            Directory d;
            int result = ReadDirectory(paths[i], &d);
            if (result < 0) return -1;
            if (i == baseIndex)
                base = static_cast<long long>(parts.size()) + (result == 1 ? d.base : 0);
            if (result == 1) {
                for (int k = 0; k < d.count; ++k)
                    parts.push_back({paths[i], d.offsets[k], d.sizes[k]});
            } else {
                parts.push_back({paths[i], 0, 0});
            }
            if (parts.size() > GSF_MAX_COMPONENTS) break;
        }
    }
    if (parts.size() > GSF_MAX_COMPONENTS) {
        printf("GSFOpenCompositeReadOnlyFile: Error: more than %d components\n",
               GSF_MAX_COMPONENTS);
        return -1;
    }
    const int n = static_cast<int>(parts.size());
    if (base < 0 || base >= n) {
        printf("GSFOpenCompositeReadOnlyFile: Error: base component %lld names no component\n",
               base);
        return -1;
    }

    _GSFType* components = static_cast<_GSFType*>(calloc(n, sizeof(_GSFType)));
    if (!components) FatalExit(-1, "cannot allocate memory for GSFComponents");
    for (int k = 0; k < n; ++k) {
        const ComponentPlace& p = parts[k];
        if (p.offset < 0 || p.offset > LONG_MAX || p.size < 0 || p.size > LONG_MAX ||
            OpenReadOnlyFile(&components[k], p.path, static_cast<long>(p.offset),
                             static_cast<long>(p.size)) != 0)
            FatalExit(-1, "Error opening file %s\n", p.path);
        components[k].IsComponent = 1;
    }
    auto refuse = [&]() {
        for (int k = 0; k < n; ++k) ReleaseReadHandle(&components[k]);
        free(components);
        return -1;
    };

    // Every component must resample onto the base line exactly: a factor
    // that does not match the pixels per line would read past a line.
    _GSFType* b = &components[base];
    const float rb = b->SpatialResolution;
    int channels = 0;
    for (int k = 0; k < n; ++k) {
        _GSFType* c = &components[k];
        const float r = c->SpatialResolution;
        if (!(r > 0.0f) || !(rb > 0.0f)) {
            printf("GSFOpenCompositeReadOnlyFile: Error: component %d of %s has resolution %f\n",
                   k + 1, c->FileName, r);
            return refuse();
        }
        const long long basePixels = b->PixelsPerLine, pixels = c->PixelsPerLine;
        bool match;
        if (r == rb) {
            c->ResampleMode = 0;
            c->ResampleFactor = 0;
            match = pixels == basePixels;
        } else if (r < rb) {
            c->ResampleMode = 1;
            c->ResampleFactor = TruncToInt(static_cast<double>(rb) / r);
            match = pixels == basePixels * c->ResampleFactor;
        } else {
            c->ResampleMode = 2;
            c->ResampleFactor = TruncToInt(static_cast<double>(r) / rb);
            match = pixels * c->ResampleFactor == basePixels;
        }
        if (!match) {
            printf(
                "GSFOpenCompositeReadOnlyFile: Error: component %d of %s has %d pixels per "
                "line, which do not match the %d of the base component at factor %d\n",
                k + 1, c->FileName, c->PixelsPerLine, b->PixelsPerLine, c->ResampleFactor);
            return refuse();
        }
        channels += DefinedSlots(c);
    }
    if (channels > GSF_MAX_CHANNELS) {
        printf("GSFOpenCompositeReadOnlyFile: Error: %d channels, at most %d fit in a composite\n",
               channels, GSF_MAX_CHANNELS);
        return refuse();
    }

    memset(gsf, 0, sizeof *gsf);
    gsf->NumComponents = n;
    gsf->GSFComponent = components;
    GSFInitNewCompositeFile(gsf, b->DataType, b->DataComment, b->Year, b->JulianDay,
                            b->SatelliteNumber, b->PixelsPerLine, b->NumNavPoints, b->StartNavPoint,
                            b->NavPointInterval, b->SatelliteAltitude, b->SpatialResolution);
    gsf->BaseComponent = static_cast<int32_t>(base);
    CopyText(gsf->FileName, sizeof gsf->FileName, numPaths == 1 ? paths[0] : paths[baseIndex]);
    gsf->MetadataType = b->MetadataType;
    gsf->MetadataSize = b->MetadataSize;
    memcpy(gsf->Metadata, b->Metadata, GSF_METADATA_SIZE);
    // Every component is offered, also one without LUTs or tables: the
    // append functions report those themselves.
    for (int k = 0; k < n; ++k) {
        GSFAppendFileLUTs(gsf, &components[k]);
        GSFAppendFileTables(gsf, &components[k]);
    }
    gsf->NumLines = b->NumLines;

    const size_t pixels = static_cast<size_t>(gsf->PixelsPerLine);
    long long lineOffset = gsf->LineHeaderSize;
    int next = 0;
    for (int k = 0; k < n; ++k) {
        _GSFType* c = &components[k];
        for (int slot = 0; slot < c->NumChannels; ++slot) {
            const GSFChannel& s = c->Channels[slot];
            if (!s.Defined) continue;
            GSFChannel& d = gsf->Channels[next];
            CopyChannelDescription(&d, &s);
            d.Histogram = CopyOfHistogram(s.Histogram);
            d.StandardHistogram = CopyOfHistogram(s.StandardHistogram);
            d.HistogramOn = 0;
            d.LineOffset = static_cast<int32_t>(lineOffset < INT32_MAX ? lineOffset : INT32_MAX);
            const size_t bytes = pixels * static_cast<size_t>(d.ByteSize > 0 ? d.ByteSize : 0);
            lineOffset += static_cast<long long>(bytes);
            d.Data = static_cast<float*>(calloc(pixels, sizeof(float)));
            if (!d.Data)
                FatalExit(-3,
                          "GSFOpenCompositeReadOnlyFile: cannot allocate memory for channel %d\n",
                          k + 1);
            gsf->PixBuf[next] = static_cast<unsigned char*>(calloc(bytes > 0 ? bytes : 1, 1));
            if (!gsf->PixBuf[next])
                FatalExit(-1, "GSFOpenCompositeReadOnlyFile: cannot allocate pixel buffer");
            BuildChannelLUT(&d);
            if (k == base) {
                if (slot == b->SolarZenithChannel)
                    gsf->SolarZenithChannel = static_cast<int16_t>(next);
                if (slot == b->ViewingZenithChannel)
                    gsf->ViewingZenithChannel = static_cast<int16_t>(next);
                if (slot == b->AzimuthChannel) gsf->AzimuthChannel = static_cast<int16_t>(next);
            }
            ++next;
        }
    }
    gsf->LineSize = static_cast<int32_t>(lineOffset < INT32_MAX ? lineOffset : INT32_MAX);
    gsf->NumDefinedChannels = next;

    // The line buffers are the base component's.
    gsf->NavLatitude = b->NavLatitude;
    gsf->NavLongitude = b->NavLongitude;
    gsf->Latitude = b->Latitude;
    gsf->Longitude = b->Longitude;
    gsf->Sunglint = b->Sunglint;
    gsf->OlsonEcosystem = b->OlsonEcosystem;
    gsf->WaterPercentage = b->WaterPercentage;
    gsf->IGBPEcosystem = b->IGBPEcosystem;
    gsf->TerrainType = b->TerrainType;
    if (!AllAngleChannels(b)) {
        gsf->SolarZenith = b->SolarZenith;
        gsf->ViewingZenith = b->ViewingZenith;
        gsf->RelativeAzimuth = b->RelativeAzimuth;
    }
    gsf->Mode = GSF_READ_ONLY;
    gsf->CurrentLine = 0;
    gsf->LastLineRead = -2;
    return 0;
}

// ---------------------------------------------------------------------------
// Reading composite lines

int ReadCompositeLine(_GSFType* gsf, int decode) {
    const long long line = gsf->CurrentLine;
    if (line < 0 || line >= gsf->NumLines) return 0;
    gsf->LatLonReady = 0;
    gsf->AnglesReady = 0;
    const int pixels = gsf->PixelsPerLine;
    int next = 0;  // composite slots in the order they were assigned
    for (int k = 0; k < gsf->NumComponents; ++k) {
        _GSFType* c = &gsf->GSFComponent[k];
        const int f = c->ResampleFactor;
        switch (c->ResampleMode) {
            case 0: {
                if (GSFSetCurrentLine(c, static_cast<int>(line)) < 0 || ReadLine(c, decode) == 0)
                    return 0;
                for (int slot = 0; slot < c->NumChannels; ++slot) {
                    const GSFChannel& s = c->Channels[slot];
                    if (!s.Defined) continue;
                    if (s.ByteSize > 0)
                        memcpy(gsf->PixBuf[next], c->PixBuf[slot],
                               static_cast<size_t>(pixels) * s.ByteSize);
                    if (decode) memcpy(gsf->Channels[next].Data, s.Data, sizeof(float) * pixels);
                    ++next;
                }
                break;
            }
            case 1: {
                // Each of the f component lines is read and decoded once and
                // added into every slot's block sums.  The sums are floats
                // added line by line, pixel by pixel, as the format's readers
                // have always formed them, so the means are the same bits.
                const int slots = DefinedSlots(c);
                std::vector<float> sums(static_cast<size_t>(slots) * pixels, 0.0f);
                for (int i = 0; i < f; ++i) {
                    long long from = line * f + i;
                    if (from > INT_MAX || GSFSetCurrentLine(c, static_cast<int>(from)) < 0 ||
                        ReadLine(c, 1) == 0)
                        return 0;
                    float* sum = sums.data();
                    for (int slot = 0; slot < c->NumChannels; ++slot) {
                        const GSFChannel& s = c->Channels[slot];
                        if (!s.Defined) continue;
                        const float* data = s.Data;
                        for (int p = 0; p < pixels; ++p) {
                            const float* block = data + static_cast<size_t>(p) * f;
                            for (int j = 0; j < f; ++j) sum[p] += block[j];
                        }
                        sum += pixels;
                    }
                }
                const float cells = static_cast<float>(f * f);
                const float* sum = sums.data();
                for (int slot = 0; slot < c->NumChannels; ++slot) {
                    if (!c->Channels[slot].Defined) continue;
                    GSFChannel* d = &gsf->Channels[next];
                    for (int p = 0; p < pixels; ++p) d->Data[p] = sum[p] / cells;
                    // Means are re-encoded to the nearest level, so that a block
                    // of equal pixels keeps its stored value.
                    EncodePixels(d, d->Data, gsf->PixBuf[next], pixels, false, true);
                    sum += pixels;
                    ++next;
                }
                break;
            }
            case 2: {
                if (GSFSetCurrentLine(c, static_cast<int>(line / f)) < 0 ||
                    ReadLine(c, decode) == 0)
                    return 0;
                for (int slot = 0; slot < c->NumChannels; ++slot) {
                    const GSFChannel& s = c->Channels[slot];
                    if (!s.Defined) continue;
                    const size_t width = static_cast<size_t>(s.ByteSize > 0 ? s.ByteSize : 0);
                    unsigned char* stored = gsf->PixBuf[next];
                    float* data = gsf->Channels[next].Data;
                    for (int p = 0; p < pixels; ++p) {
                        const int from = p / f;
                        if (width > 0)
                            memcpy(stored + p * width, c->PixBuf[slot] + from * width, width);
                        if (decode) data[p] = s.Data[from];
                    }
                    ++next;
                }
                break;
            }
            default:
                FatalExit(-1, "GSFReadCompositeLine: invalid subsampling ");
        }
        if (k == gsf->BaseComponent) CopyLineHeader(gsf, c);
    }
    gsf->LastLineRead = static_cast<int32_t>(line);
    ++gsf->CurrentLine;
    return pixels;
}

// ---------------------------------------------------------------------------
// The public open and read functions

int GSFOpenReadOnlyFile(_GSFType* gsf, const char* path) {
    int base, count, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    int result = GSFReadCompositeInfo(path, &base, &count, offsets, resolutions, sizes);
    if (result < 0) return -1;
    if (result == 1) return GSFOpenCompositeReadOnlyFile(gsf, &path, 1, base);
    return OpenReadOnlyFile(gsf, path, 0, 0);
}

int GSFReadLine(_GSFType* gsf) {
    if (IsCompositeHandle(gsf)) {
        if (!gsf->GSFComponent) FatalExit(-1, "GSFReadLine: Error NULL GSFComponent");
        return ReadCompositeLine(gsf, 1);
    }
    return ReadLine(gsf, 1);
}

int GSFReadLineNoScale(_GSFType* gsf) {
    if (IsCompositeHandle(gsf)) {
        if (!gsf->GSFComponent) FatalExit(-1, "GSFReadLineNoScale: Error NULL GSFComponent");
        return ReadCompositeLine(gsf, 0);
    }
    return ReadLine(gsf, 0);
}
