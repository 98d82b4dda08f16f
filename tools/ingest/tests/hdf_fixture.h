// Assembles small HDF4 files straight through the HDF4 library, independently
// of the synthetic granule generator, so that the ingest readers are also
// tested against files they did not shape.
#ifndef KOLV_INGEST_HDF_FIXTURE_H
#define KOLV_INGEST_HDF_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mfhdf.h>

namespace hdf_fixture {

// An SD file open for writing; closed (and checked) by close() or at the end.
class SdFile {
public:
    explicit SdFile(const std::string& path) : mId(SDstart(path.c_str(), DFACC_CREATE)) {
        EXPECT_GE(mId, 0) << path;
    }
    ~SdFile() { close(); }
    void close() {
        endSds();
        if (mId >= 0) {
            EXPECT_GE(SDend(mId), 0);
        }
        mId = -1;
    }
    int32 id() const { return mId; }

    template <typename T>
    void attr(int32 object, const char* name, int32 type, const std::vector<T>& values) {
        EXPECT_GE(SDsetattr(object, name, type, static_cast<int32>(values.size()),
                            const_cast<T*>(values.data())),
                  0)
            << name;
    }
    void text(int32 object, const char* name, const std::string& value) {
        EXPECT_GE(SDsetattr(object, name, DFNT_CHAR8, static_cast<int32>(value.size()),
                            const_cast<char*>(value.data())),
                  0)
            << name;
    }
    // Creates and writes a data set; returns its identifier (ended by close()).
    template <typename T>
    int32 sds(const char* name, int32 type, std::vector<int32> dims, const std::vector<T>& data) {
        int32 id = SDcreate(mId, name, type, static_cast<int32>(dims.size()), dims.data());
        EXPECT_GE(id, 0) << name;
        std::vector<int32> start(dims.size(), 0);
        EXPECT_GE(SDwritedata(id, start.data(), nullptr, dims.data(), const_cast<T*>(data.data())),
                  0)
            << name;
        mSds.push_back(id);
        return id;
    }
    void endSds() {
        for (int32 id : mSds) SDendaccess(id);
        mSds.clear();
    }

private:
    int32 mId;
    std::vector<int32> mSds;
};

// Opens an HDF file for reading through the SD interface.
class SdReader {
public:
    explicit SdReader(const std::string& path) : mId(SDstart(path.c_str(), DFACC_READ)) {
        EXPECT_GE(mId, 0) << path;
    }
    ~SdReader() {
        if (mId >= 0) SDend(mId);
    }
    int32 id() const { return mId; }

private:
    int32 mId;
};

}  // namespace hdf_fixture

#endif
