/*
 * Reads HDF4 attributes, data-set hyperslabs and Vdata fields into typed vectors, checking number
 * type, count and bounds before any buffer is sized. The attribute readers all go through
 * ReadAttribute, which refuses unaccepted base types and implausible counts and fills a zeroed
 * byte buffer that the public readers convert with At and ConvertFloats. ModisSds holds one
 * selected data set: open records its identifier, dimensions and base type, and each typed read
 * passes through readRaw, which checks the open state, type, rank and slab bounds before calling
 * SDreaddata. The Vdata reader keeps a single exit, so an attached Vdata is detached on every
 * path.
 */
#include "ModisHdf.h"

#include <cstdio>
#include <cstring>

#include <mfhdf.h>

namespace {

// An attribute larger than this many values is no Level 1B attribute; the
// bound keeps a damaged count from asking for gigabytes.
const int32 kMaxAttributeValues = 1 << 24;

// A single read larger than this many values is refused for the same reason.
const double kMaxSlabValues = 1 << 28;

// The number type without its byte-order and native-format bits: the read
// functions always deliver the machine's own form of the base type.
int32 BaseType(int32 numberType) {
    // Clearing these bits lets a little-endian or native integer compare equal to the plain
    // constant, such as DFNT_INT16, in the accepted lists.
    return numberType & ~(DFNT_NATIVE | DFNT_CUSTOM | DFNT_LITEND);
}

// Linear search of the caller's list of base types; an empty list accepts nothing.
bool Accepted(int32 type, const int32_t* accepted, int numAccepted) {
    for (int i = 0; i < numAccepted; ++i)
        if (type == accepted[i]) return true;
    return false;
}

// Looks up and describes an attribute; reads it into `raw` when its base type
// is one of `accepted`.  `minCount` is the least number of values taken.
int ReadAttribute(const char* function, int32_t objectId, const char* name, const int32_t* accepted,
                  int numAccepted, int32 minCount, std::vector<unsigned char>& raw, int32& type,
                  int32& count) {
    int32 index = SDfindattr(objectId, name);
    // No message on absence: the caller decides whether a missing attribute matters.
    if (index < 0) return MODIS_HDF_ABSENT;
    char stored[H4_MAX_NC_NAME + 1] = {0};
    int32 numberType = 0;
    if (SDattrinfo(objectId, index, stored, &numberType, &count) < 0) {
        printf("%s: cannot describe attribute %s\n", function, name);
        return -1;
    }
    type = BaseType(numberType);
    // The type is checked before its size is asked for, so an unaccepted type never sizes a
    // buffer.
    if (!Accepted(type, accepted, numAccepted)) {
        printf("%s: attribute %s has number type %d, not one this reader accepts\n", function, name,
               static_cast<int>(type));
        return -1;
    }
    // minCount is 0 only for text, so an empty text attribute passes and an empty numeric one is
    // refused; the upper bound keeps (count + 1) * size small.
    if (count < minCount || count > kMaxAttributeValues) {
        printf("%s: attribute %s holds %d values\n", function, name, static_cast<int>(count));
        return -1;
    }
    // Size of the native form, because SDreadattr delivers values in the machine's own byte order.
    int32 size = DFKNTsize(type | DFNT_NATIVE);
    if (size <= 0) {
        printf("%s: attribute %s has number type %d of unknown size\n", function, name,
               static_cast<int>(type));
        return -1;
    }
    // One spare value of room, and zeroed, so that text comes out terminated.
    raw.assign(static_cast<size_t>(count + 1) * static_cast<size_t>(size), 0);
    if (SDreadattr(objectId, index, raw.data()) < 0) {
        printf("%s: cannot read attribute %s\n", function, name);
        return -1;
    }
    return 0;
}

template <typename T>
T At(const std::vector<unsigned char>& raw, size_t i) {
    // Copying through memcpy reads a value at any byte offset without needing aligned storage.
    T v;
    std::memcpy(&v, raw.data() + i * sizeof(T), sizeof(T));
    return v;
}

template <typename Out>
void ConvertFloats(const std::vector<unsigned char>& raw, int32 type, size_t count,
                   std::vector<Out>& out) {
    // Any type but DFNT_FLOAT32 is read as float64; each caller passes only types already checked
    // against the 32- and 64-bit float pair.
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = type == DFNT_FLOAT32 ? static_cast<Out>(At<float32>(raw, i))
                                      : static_cast<Out>(At<float64>(raw, i));
}

}  // namespace

int ModisHdfFindAttribute(int32_t objectId, const char* name) {
    // HDF4's result is passed through unchanged: an index, or a negative value when the attribute
    // is missing.
    return SDfindattr(objectId, name);
}

int ModisHdfReadText(int32_t objectId, const char* name, std::string& text) {
    static const int32_t kTypes[] = {DFNT_CHAR8, DFNT_UCHAR8};
    std::vector<unsigned char> raw;
    int32 type = 0, count = 0;
    // A minimum of 0 lets an empty text attribute come back as an empty string.
    int status = ReadAttribute("ModisHdfReadText", objectId, name, kTypes, 2, 0, raw, type, count);
    if (status != 0) return status;
    // strnlen stops at the first NUL or after count characters, whichever comes first; the spare
    // zeroed value behind the data keeps the scan inside the buffer.
    text.assign(reinterpret_cast<const char*>(raw.data()),
                strnlen(reinterpret_cast<const char*>(raw.data()), static_cast<size_t>(count)));
    return 0;
}

int ModisHdfReadFloats(int32_t objectId, const char* name, std::vector<float>& values) {
    static const int32_t kTypes[] = {DFNT_FLOAT32, DFNT_FLOAT64};
    std::vector<unsigned char> raw;
    int32 type = 0, count = 0;
    int status =
        ReadAttribute("ModisHdfReadFloats", objectId, name, kTypes, 2, 1, raw, type, count);
    if (status != 0) return status;
    // Values of a 64-bit attribute are rounded to float here.
    ConvertFloats(raw, type, static_cast<size_t>(count), values);
    return 0;
}

int ModisHdfReadDoubles(int32_t objectId, const char* name, std::vector<double>& values) {
    static const int32_t kTypes[] = {DFNT_FLOAT32, DFNT_FLOAT64};
    std::vector<unsigned char> raw;
    int32 type = 0, count = 0;
    int status =
        ReadAttribute("ModisHdfReadDoubles", objectId, name, kTypes, 2, 1, raw, type, count);
    if (status != 0) return status;
    // A 32-bit attribute widens exactly to double.
    ConvertFloats(raw, type, static_cast<size_t>(count), values);
    return 0;
}

int ModisHdfReadInts(int32_t objectId, const char* name, std::vector<int32_t>& values) {
    static const int32_t kTypes[] = {DFNT_INT8,   DFNT_UINT8, DFNT_INT16,
                                     DFNT_UINT16, DFNT_INT32, DFNT_UINT32};
    std::vector<unsigned char> raw;
    int32 type = 0, count = 0;
    int status = ReadAttribute("ModisHdfReadInts", objectId, name, kTypes, 6, 1, raw, type, count);
    if (status != 0) return status;
    // Sized from the stored count before conversion, so on a refusal below values is already
    // resized and partly filled.
    values.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < values.size(); ++i) {
        switch (type) {
            case DFNT_INT8:
                values[i] = At<int8>(raw, i);
                break;
            case DFNT_UINT8:
                values[i] = At<uint8>(raw, i);
                break;
            case DFNT_INT16:
                values[i] = At<int16>(raw, i);
                break;
            case DFNT_UINT16:
                values[i] = At<uint16>(raw, i);
                break;
            case DFNT_INT32:
                values[i] = At<int32>(raw, i);
                break;
            // Only DFNT_UINT32 reaches this branch, the last of the six accepted types; for
            // example 4294967295 is above 0x7fffffff and is refused.
            default: {
                uint32 v = At<uint32>(raw, i);
                if (v > 0x7fffffffu) {
                    printf("ModisHdfReadInts: attribute %s holds %u, out of range\n", name, v);
                    return -1;
                }
                values[i] = static_cast<int32_t>(v);
            }
        }
    }
    return 0;
}

int ModisSds::open(int32_t sdId, const char* name) {
    // Closing first releases any data set selected before, so reopening does not keep two
    // accesses; an absent name leaves the object closed.
    close();
    int32 index = SDnametoindex(sdId, name);
    if (index < 0) return MODIS_HDF_ABSENT;
    int32 id = SDselect(sdId, index);
    if (id < 0) {
        printf("ModisSds: cannot select %s\n", name);
        return -1;
    }
    char stored[H4_MAX_NC_NAME + 1] = {0};
    int32 rank = 0, numberType = 0, numAttrs = 0;
    int32 dims[H4_MAX_VAR_DIMS] = {0};
    // The rank bound also guarantees that the dims array holds every dimension copied below.
    if (SDgetinfo(id, stored, &rank, dims, &numberType, &numAttrs) < 0 || rank < 1 ||
        rank > H4_MAX_VAR_DIMS) {
        printf("ModisSds: cannot describe %s\n", name);
        // mId is not set yet, so close() would not end this access; it is ended here.
        SDendaccess(id);
        return -1;
    }
    // Members are set only after every check has passed, so a failed open leaves the object
    // closed.
    mId = id;
    mName = name;
    mDims.assign(dims, dims + rank);
    mNumberType = BaseType(numberType);
    return 0;
}

void ModisSds::close() {
    // Calling close twice is harmless: the identifier is reset to -1 after release.
    if (mId != -1) SDendaccess(mId);
    mId = -1;
    mDims.clear();
    mName.clear();
    mNumberType = 0;
}

int ModisSds::readRaw(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
                      const int32_t* accepted, int numAccepted, std::vector<unsigned char>& raw,
                      size_t& count) const {
    if (!isOpen()) {
        printf("ModisSds: read from a data set that is not open\n");
        return -1;
    }
    if (!Accepted(mNumberType, accepted, numAccepted)) {
        printf("ModisSds: %s has number type %d, not one this reader accepts\n", mName.c_str(),
               static_cast<int>(mNumberType));
        return -1;
    }
    if (start.size() != mDims.size() || edges.size() != mDims.size()) {
        printf("ModisSds: %s has rank %d, read asked for rank %d\n", mName.c_str(), rank(),
               static_cast<int>(start.size()));
        return -1;
    }
    // The product of the edges is formed in double so that large edges cannot overflow an integer
    // before the bound test; edges {10, 1354} give 13540 values.
    double values = 1.0;
    for (size_t i = 0; i < mDims.size(); ++i) {
        // Compared in 64 bits: start + edge must not wrap.
        if (start[i] < 0 || edges[i] < 0 ||
            static_cast<int64_t>(start[i]) + edges[i] > static_cast<int64_t>(mDims[i])) {
            printf("ModisSds: read of %s outside its dimension %d (start %d, count %d, size %d)\n",
                   mName.c_str(), static_cast<int>(i), static_cast<int>(start[i]),
                   static_cast<int>(edges[i]), static_cast<int>(mDims[i]));
            return -1;
        }
        values *= edges[i];
    }
    // The bound is 1 << 28, that is 268435456 values.
    if (values > kMaxSlabValues) {
        printf("ModisSds: read of %.0f values of %s refused\n", values, mName.c_str());
        return -1;
    }
    count = static_cast<size_t>(values);
    int32 size = DFKNTsize(mNumberType | DFNT_NATIVE);
    // For 16-bit data, 13540 values take 27080 bytes.
    raw.assign(count * static_cast<size_t>(size), 0);
    // A zero edge gives an empty result without calling SDreaddata.
    if (count == 0) return 0;
    // Copied into HDF4's int32 vectors; the null stride asks for a contiguous slab.
    std::vector<int32> s(start.begin(), start.end()), e(edges.begin(), edges.end());
    if (SDreaddata(mId, s.data(), nullptr, e.data(), raw.data()) < 0) {
        printf("ModisSds: SDreaddata failed on %s\n", mName.c_str());
        return -1;
    }
    return 0;
}

int ModisSds::read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
                   std::vector<int16_t>& values) const {
    static const int32_t kTypes[] = {DFNT_INT16, DFNT_UINT16};
    std::vector<unsigned char> raw;
    size_t count = 0;
    if (readRaw(start, edges, kTypes, 2, raw, count) != 0) return -1;
    values.resize(count);
    // The bytes are copied unchanged, so a stored unsigned 65533 reads as -3.
    if (count) std::memcpy(values.data(), raw.data(), count * sizeof(int16_t));
    return 0;
}

int ModisSds::read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
                   std::vector<float>& values) const {
    static const int32_t kTypes[] = {DFNT_FLOAT32, DFNT_FLOAT64};
    std::vector<unsigned char> raw;
    size_t count = 0;
    if (readRaw(start, edges, kTypes, 2, raw, count) != 0) return -1;
    // The stored type recorded by open chooses between the 32- and 64-bit conversion.
    ConvertFloats(raw, mNumberType, count, values);
    return 0;
}

int ModisSds::read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
                   std::vector<uint8_t>& values) const {
    static const int32_t kTypes[] = {DFNT_INT8, DFNT_UINT8, DFNT_CHAR8, DFNT_UCHAR8};
    std::vector<unsigned char> raw;
    size_t count = 0;
    if (readRaw(start, edges, kTypes, 4, raw, count) != 0) return -1;
    // All four accepted types are one byte wide, so count values are exactly count bytes.
    values.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(count));
    return 0;
}

int ModisHdfReadVdataDoubles(int32_t fileId, const char* vdataName, const char* fieldName,
                             int32_t records, std::vector<double>& values) {
    int32 ref = VSfind(fileId, vdataName);
    // VSfind reports a missing Vdata with 0, not with a negative value.
    if (ref == 0) return MODIS_HDF_ABSENT;
    int32 vdata = VSattach(fileId, ref, "r");
    if (vdata < 0) {
        printf("ModisHdfReadVdataDoubles: cannot attach %s\n", vdataName);
        return -1;
    }
    // status stays -1 unless a branch succeeds, and every branch falls through to the single
    // VSdetach.
    int status = -1;
    int32 field = 0;
    if (VSfindex(vdata, fieldName, &field) < 0) {
        printf("ModisHdfReadVdataDoubles: %s has no field %s\n", vdataName, fieldName);
    } else {
        int32 type = BaseType(VFfieldtype(vdata, field));
        int32 order = VFfieldorder(vdata, field);
        int32 stored = VSelts(vdata);
        if (type != DFNT_FLOAT32 && type != DFNT_FLOAT64) {
            printf("ModisHdfReadVdataDoubles: field %s has number type %d, not a float type\n",
                   fieldName, static_cast<int>(type));
        } else if (order != 1) {
            printf("ModisHdfReadVdataDoubles: field %s holds %d values per record\n", fieldName,
                   static_cast<int>(order));
        } else if (records < 0 || stored < records) {
            printf("ModisHdfReadVdataDoubles: %s holds %d records, %d needed\n", vdataName,
                   static_cast<int>(stored), static_cast<int>(records));
        } else if (VSsetfields(vdata, fieldName) < 0) {
            printf("ModisHdfReadVdataDoubles: cannot select field %s\n", fieldName);
        } else {
            size_t size = static_cast<size_t>(DFKNTsize(type | DFNT_NATIVE));
            // The extra byte keeps the buffer non-empty when records is 0.
            std::vector<unsigned char> raw(static_cast<size_t>(records) * size + 1, 0);
            if (records == 0) {
                values.clear();
                status = 0;
            } else if (VSseek(vdata, 0) < 0 ||
                       VSread(vdata, raw.data(), records, FULL_INTERLACE) != records) {
                printf("ModisHdfReadVdataDoubles: cannot read %s of %s\n", fieldName, vdataName);
            } else {
                ConvertFloats(raw, type, static_cast<size_t>(records), values);
                status = 0;
            }
        }
    }
    VSdetach(vdata);
    return status;
}
