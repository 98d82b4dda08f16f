// The channel descriptions the GSF file tests give the fixture generator.
#ifndef KOLV_GSF_FIXTURE_CHANNEL_H
#define KOLV_GSF_FIXTURE_CHANNEL_H

#include <string>

#include "gsf_fixture.h"

namespace gsf_test {

// A channel of `byteSize` bytes per pixel and 8 bits per byte, commented
// "comment of <label>".
inline kolv_test::GsfFixtureChannel FixtureChannel(int slot, int type, int byteSize, float max,
                                                   float min, const std::string& label) {
    kolv_test::GsfFixtureChannel c;
    c.slot = slot;
    c.storageType = type;
    c.byteSize = byteSize;
    c.bits = 8 * byteSize;
    c.max = max;
    c.min = min;
    c.label = label;
    c.comment = "comment of " + label;
    return c;
}

}  // namespace gsf_test

#endif
