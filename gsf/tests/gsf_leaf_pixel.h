// The pixel record on which the tests of labels that read as leaves compare
// values: channels 5, 7, 9 and a solar zenith of 90 degrees, everything else
// zero.  A label "2" standing for an earlier entry, or "sz" for an earlier
// condition, changes what an expression computes on it.
#ifndef KOLV_GSF_LEAF_PIXEL_H
#define KOLV_GSF_LEAF_PIXEL_H

#include "GSFFeature.h"

namespace gsf_test {

struct LeafPixel {
    float channels[3] = {5, 7, 9};
    GSFFeaturePixel pixel = {};
    LeafPixel() {
        pixel.Channels = channels;
        pixel.numChannels = 3;
        pixel.SolarZenithAngle = 90;
    }
    LeafPixel(const LeafPixel&) = delete;
    LeafPixel& operator=(const LeafPixel&) = delete;
};

}  // namespace gsf_test

#endif
