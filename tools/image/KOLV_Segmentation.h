// Segmentation by growing and pulsing: numbered regions of similar values,
// the thresholds at which a pulse-coupled network first fires, and the
// firing counts of a pulse network with a connection kernel.
#ifndef KOLV_SEGMENTATION_H
#define KOLV_SEGMENTATION_H

#include <vector>

#include "KOLV_Image.h"

// The parameter block of one marking run.
struct KOLV_MarkRegionPrm {
    KOLV_MarkRegionPrm() = default;

    float mRangeMin = 0.0f;   // lowest seed value
    float mRangeMax = 0.0f;   // highest seed value
    float mSeedValue = 0.0f;  // value of the current region's seed
    float mTolerance = 0.0f;
    // The current label; an int, so labels stay apart beyond 2^24 pixels
    // (the output holds it as a float).
    int mLabel = 0;
    std::vector<int> mStack;  // linear pixel indices, last in first out
};

// Labels the regions of input into output: -1 for pixels of no region.  The
// label rises at every pixel not yet in a region; a pixel whose value lies in
// [min, max] seeds a region of the 6-connected pixels within tolerance of
// the seed value, taking over pixels of earlier regions.  Prints the size.
void KOLV_MarkRegion(const KOLV_Image& input, KOLV_Image& output, float min, float max,
                     float tolerance);

// Runs bursts of a pulse-coupled network on plane 0 from threshold `start`
// down by `step` while the threshold is at least `low`; output (all 0 at
// the start) receives the threshold at which each pixel first fired.
void KOLV_Pcnn(const KOLV_Image& input, KOLV_Image& output, float low, float start, float step,
               float beta);
void SingleBurstPcnn(const KOLV_Image& input, KOLV_Image& output, float threshold, float beta);
// Fires the neuron at (x, y) when its linked input passes the threshold,
// then tests its interior neighbours; the number of neurons fired.
int TestNeuron(const KOLV_Image& input, KOLV_Image& output, int x, int y, float threshold,
               float beta, int depth);

// Counts into output how often each pixel fired in `iterations` steps of a
// pulse network whose connections are the kernel's weights.
void KOLV_PulseNetwork(const KOLV_Image& input, const KOLV_Image& kernel, int iterations,
                       KOLV_Image& output);

#endif
