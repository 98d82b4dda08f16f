// A typed, checked reading layer over the HDF4 scientific data set and Vdata
// interfaces.
//
// Every read first asks HDF4 for the stored number type and count, allocates
// for what is stored, converts from the number types the caller accepts and
// refuses anything else.  A granule is outside data: a fixed buffer filled
// with an attribute of an unexpected type or length would overflow, and a
// hyperslab outside the data set's dimensions would read garbage.
//
// Statuses: 0 success; MODIS_HDF_ABSENT when the named object does not exist
// (nothing printed: the caller has its own message for that); -1 for a
// refusal or a failed read, after a one-line message on the standard output
// naming the function and the object.
//
// Identifiers are HDF4's int32 values, passed as int32_t so that this header
// does not pull the HDF4 headers (and their macros) into every user.
#ifndef KOLV_MODIS_HDF_H
#define KOLV_MODIS_HDF_H

#include <cstdint>
#include <string>
#include <vector>

#define MODIS_HDF_ABSENT (-2)

// Index of the attribute `name` of a file (SD identifier) or data set, or -1.
int ModisHdfFindAttribute(int32_t objectId, const char* name);

// Text attribute (8-bit characters), read whole; the stored text may hold no
// terminator, and stops at the first NUL byte if it holds one.
int ModisHdfReadText(int32_t objectId, const char* name, std::string& text);

// Float attribute: 32- or 64-bit floats, any count (at least one).
int ModisHdfReadFloats(int32_t objectId, const char* name, std::vector<float>& values);
int ModisHdfReadDoubles(int32_t objectId, const char* name, std::vector<double>& values);

// Integer attribute: 8-, 16- or 32-bit, signed or unsigned, any count (at
// least one); an unsigned 32-bit value above the int32_t range is refused.
int ModisHdfReadInts(int32_t objectId, const char* name, std::vector<int32_t>& values);

// One selected data set with what HDF4 says about it; access ends when the
// object goes away.
class ModisSds {
public:
    ModisSds() = default;
    ~ModisSds() { close(); }
    ModisSds(const ModisSds&) = delete;
    ModisSds& operator=(const ModisSds&) = delete;

    // Selects the data set `name` of the file.  MODIS_HDF_ABSENT when there is
    // none, -1 (with a message) when it cannot be selected or described.
    int open(int32_t sdId, const char* name);
    void close();

    bool isOpen() const { return mId != -1; }
    int32_t id() const { return mId; }
    const std::string& name() const { return mName; }
    int rank() const { return static_cast<int>(mDims.size()); }
    int32_t dim(int i) const { return mDims[static_cast<size_t>(i)]; }
    const std::vector<int32_t>& dims() const { return mDims; }
    int32_t numberType() const { return mNumberType; }

    // Hyperslab reads.  `start` and `edges` must have one entry per dimension
    // and lie inside the dimensions; `values` is resized to the product of
    // the edges.  Accepted stored types:
    //   int16_t: 16-bit signed or unsigned integers, the bit pattern kept
    //            (an unsigned 65533 reads as -3);
    //   float:   32- or 64-bit floats;
    //   uint8_t: 8-bit integers or characters, the bit pattern kept.
    int read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
             std::vector<int16_t>& values) const;
    int read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
             std::vector<float>& values) const;
    int read(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
             std::vector<uint8_t>& values) const;

private:
    int readRaw(const std::vector<int32_t>& start, const std::vector<int32_t>& edges,
                const int32_t* accepted, int numAccepted, std::vector<unsigned char>& raw,
                size_t& count) const;

    int32_t mId = -1;
    std::string mName;
    std::vector<int32_t> mDims;
    int32_t mNumberType = 0;
};

// Reads the first `records` records of one field of the Vdata `vdataName` of
// an HDF file (file identifier of Hopen, V interface started) as 64-bit
// floats.  The field must hold 32- or 64-bit floats, one per record, and the
// Vdata at least `records` records.
int ModisHdfReadVdataDoubles(int32_t fileId, const char* vdataName, const char* fieldName,
                             int32_t records, std::vector<double>& values);

#endif
