// A handle for OpenReadOnlyFile in tests: zeroed as the programs make it,
// released with everything the open attached to it.
#ifndef KOLV_GSF_READ_HANDLE_H
#define KOLV_GSF_READ_HANDLE_H

#include <cstdlib>
#include <memory>

#include "GSFInternal.h"

namespace gsf_test {

struct ReadHandleDeleter {
    void operator()(_GSFType* gsf) const {
        ReleaseReadHandle(gsf);
        free(gsf);
    }
};
using OpenHandle = std::unique_ptr<_GSFType, ReadHandleDeleter>;

inline OpenHandle NewOpenHandle() {
    return OpenHandle(static_cast<_GSFType*>(calloc(1, sizeof(_GSFType))));
}

}  // namespace gsf_test

#endif
