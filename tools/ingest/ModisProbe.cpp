// Opening an input once in a child process before the program opens it.
//
// The HDF4 library trusts the block structure of the file it opens: on some
// damaged granules its open functions overrun buffers, free twice or follow
// wild offsets, and the process dies (or, under the sanitizers, is ended with
// a report) before any of this program's checks can speak.  Nothing in this
// program can mend that, so every open that such a file can derail is first
// done in a child: if the child does not come back with one of its own two
// answers, the input is refused with a message and the run ends before any
// output exists.  Whether the child could read the file or not does not
// matter here; the program's own reading reports that in its own words.
#include "KOLV_ProgramStart.h"
#include "ModisDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mfhdf.h>

namespace {

// The child's own answers.  Exit codes a sanitizer or the C library gives a
// failing process (1, 23, 127, 134 ...) are none of these.
const int kProbeRead = 75;
const int kProbeNotRead = 76;

// The data sets the program looks up by name, in any product.
const char* const kDataSets[] = {"EV_250_Aggr1km_RefSB",
                                 "EV_500_Aggr1km_RefSB",
                                 "EV_1KM_RefSB",
                                 "EV_1KM_Emissive",
                                 "EV_Band26",
                                 "EV_250_Aggr500_RefSB",
                                 "EV_500_RefSB",
                                 "EV_250_RefSB",
                                 "EV_1KM_SUBSET",
                                 "Latitude",
                                 "Longitude",
                                 "gflags",
                                 "SolarZenith"};

// An attribute larger than this many values is no Level 1B attribute.
const int32 kMaxAttributeValues = 1 << 24;

// Describes attribute `index` of a file or data set and reads its values.
bool ReadAttribute(int32 object, int32 index) {
    char name[H4_MAX_NC_NAME + 1] = {0};
    int32 type = 0, count = 0;
    if (SDattrinfo(object, index, name, &type, &count) < 0) return false;
    const int32 size = DFKNTsize(type | DFNT_NATIVE);
    if (size <= 0 || count < 0 || count > kMaxAttributeValues) return false;
    std::vector<unsigned char> values(static_cast<size_t>(count + 1) * static_cast<size_t>(size));
    return SDreadattr(object, index, values.data()) >= 0;
}

// Describes data set `index`; with `attributes`, reads every attribute too.
bool DescribeDataSet(int32 sdId, int32 index, bool attributes) {
    int32 sds = SDselect(sdId, index);
    if (sds < 0) return false;
    char name[H4_MAX_NC_NAME + 1] = {0};
    int32 rank = 0, type = 0, numAttributes = 0;
    int32 dims[H4_MAX_VAR_DIMS] = {0};
    bool ok = SDgetinfo(sds, name, &rank, dims, &type, &numAttributes) >= 0;
    for (int32 a = 0; ok && attributes && a < numAttributes; ++a) ok = ReadAttribute(sds, a);
    SDendaccess(sds);
    return ok;
}

// What the program asks of the Vdata it reads, short of its records.
bool DescribeVdata(int32 fileId) {
    int32 ref = VSfind(fileId, "Level 1B Swath Metadata");
    if (ref == 0) return true;
    int32 vdata = VSattach(fileId, ref, "r");
    if (vdata < 0) return false;
    int32 field = 0;
    bool ok = VSfindex(vdata, "EV Sector Start Time", &field) >= 0;
    if (ok) {
        VFfieldtype(vdata, field);
        VFfieldorder(vdata, field);
        ok = VSelts(vdata) >= 0 && VSsetfields(vdata, "EV Sector Start Time") >= 0;
    }
    VSdetach(vdata);
    return ok;
}

// The program's opens and look-ups: the file, its metadata, the description
// of every data set, the attributes of those the program reads, the Vdata.
// Nothing is printed (the child's streams are closed anyway).
bool OpenAsTheProgramDoes(const char* path) {
    int32 fileId = Hopen(path, DFACC_READ, 0);
    if (fileId == -1) return false;
    bool ok = true;
    int32 sdId = SDstart(path, DFACC_READ);
    bool vStarted = false;
    if (sdId == -1) {
        ok = false;
    } else {
        vStarted = Vinitialize(fileId) != -1;
        int32 numDataSets = 0, numAttributes = 0;
        ok = vStarted && SDfileinfo(sdId, &numDataSets, &numAttributes) == 0;
        for (int32 a = 0; ok && a < numAttributes; ++a) ok = ReadAttribute(sdId, a);
        for (int32 k = 0; ok && k < numDataSets; ++k) ok = DescribeDataSet(sdId, k, false);
        for (const char* name : kDataSets) {
            int32 index = ok ? SDnametoindex(sdId, name) : -1;
            if (index >= 0) ok = DescribeDataSet(sdId, index, true);
        }
        ok = ok && DescribeVdata(fileId);
        SDend(sdId);
    }
    if (vStarted) Vfinish(fileId);
    Hclose(fileId);
    return ok;
}

}  // namespace

int ModisProbeInput(const char* path) {
    // Nothing buffered may be written twice, once by each process.
    KOLV_FlushStandardOutput();
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        printf("error: cannot check %s: %s\n", path, strerror(errno));
        return -1;
    }
    if (child == 0) {
        // The child says nothing: not the library's complaints, and not a
        // sanitizer's report on the library either.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // _exit: no exit handlers of the parent's (nor a leak check of a
        // library left half open) run in the child.
        _exit(OpenAsTheProgramDoes(path) ? kProbeRead : kProbeNotRead);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            printf("error: cannot check %s: %s\n", path, strerror(errno));
            return -1;
        }
    }
    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == kProbeRead || WEXITSTATUS(status) == kProbeNotRead))
        return 0;
    printf("error: cannot read %s: the HDF library failed on it\n", path);
    return -1;
}
