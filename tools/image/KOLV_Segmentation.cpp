/*
 * Groups and fires pixels in three independent ways. KOLV_MarkRegion floods 6-connected regions
 * from seeds with an explicit stack, and uses the output both as the label image and as the
 * visited mark. KOLV_Pcnn runs SingleBurstPcnn at falling thresholds; each burst fires pixels on
 * their own input and then lets TestNeuron spread firing recursively through linked interior
 * neighbours, recording in the output the threshold of first firing. KOLV_PulseNetwork keeps its
 * own potential and fired buffers and counts the firings of each pixel.
 */
#include "KOLV_Segmentation.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "KOLV_Tool.h"

// --- region marking ----------------------------------------------------------------

void KOLV_MarkRegion(const KOLV_Image& input, KOLV_Image& output, float min, float max,
                     float tolerance) {
    const int w = input.mSize.mX, h = input.mSize.mY, d = input.mSize.mZ;
    std::printf("Size %d %d %d\n", w, h, d);
    // Every pixel starts at -1, meaning it is in no region. This happens before the data check, so
    // an empty input still resets the output.
    output.SetPixels(-1.0f);
    if (!input.mData || !output.mData) return;
    KOLV_MarkRegionPrm prm;
    prm.mRangeMin = min;
    prm.mRangeMax = max;
    prm.mTolerance = tolerance;
    const long long plane = (long long)w * h, count = plane * d;
    const float* in = input.mData;
    float* out = output.mData;
    for (long long k = 0; k < count; ++k) {
        // A pixel already taken by an earlier region, with label 1 or above, is never a seed
        // again.
        if (!(out[k] < 0.0f)) continue;
        ++prm.mLabel;
        const float v = in[k];
        // A value that is not a number lies in no range, so such a pixel
        // starts no region (it still raised the label).
        if (!(v >= prm.mRangeMin && v <= prm.mRangeMax)) continue;
        prm.mSeedValue = v;
        const float label = float(prm.mLabel);
        // The band is fixed around the seed, not around each neighbour. With seed 0.5 and
        // tolerance 0.1 the region takes the connected pixels in [0.4, 0.6], however gradually the
        // values drift.
        const float low = v - prm.mTolerance, high = v + prm.mTolerance;
        // A pixel is labelled when pushed: the region is the same set of
        // tolerance-connected pixels, and the stack never outgrows the image.
        auto push = [&](long long n) {
            // Comparing with this region's label keeps a pixel from being pushed twice, while
            // pixels of earlier regions, which carry other labels, can be taken over.
            if (out[n] != label && in[n] >= low && in[n] <= high) {
                out[n] = label;
                prm.mStack.push_back(int(n));
            }
        };
        out[k] = label;
        prm.mStack.push_back(int(k));
        while (!prm.mStack.empty()) {
            const long long p = prm.mStack.back();
            prm.mStack.pop_back();
            // Example with w 4 and h 3: p 17 lies past one plane of 12, giving x 1, y 1 and z 1.
            const int x = int(p % w), y = int((p / w) % h), z = int(p / plane);
            if (x < w - 1) push(p + 1);
            if (x > 0) push(p - 1);
            if (y < h - 1) push(p + w);
            if (y > 0) push(p - w);
            if (z < d - 1) push(p + plane);
            if (z > 0) push(p - plane);
        }
    }
}

// --- pulse-coupled network ------------------------------------------------------------

int TestNeuron(const KOLV_Image& input, KOLV_Image& output, int x, int y, float threshold,
               float beta, int depth) {
    // Recursion stops at 100 levels. A neuron refused here stays unfired and is tested again by
    // the burst's scan of every interior pixel.
    if (depth + 1 > 100) return 0;
    const int w = input.mSize.mX, h = input.mSize.mY;
    float* out = output.mData;
    // A non-zero output means the neuron fired in this or an earlier burst, so it never fires
    // twice.
    if (out[x + y * w] != 0.0f) return 0;
    static const float kWeights[3][3] = {{0.5f, 1.0f, 0.5f}, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.5f}};
    // Only neighbours that fired in this burst (at this threshold) link.
    float linking = 0.0f;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            linking += kWeights[j + 1][i + 1] * (out[(x + i) + (y + j) * w] == threshold ? 1.0f : 0.0f);
    // Edge neighbours weigh 1 and diagonals 0.5, so two fired edge neighbours and one fired
    // diagonal give linking 2.5. With beta 0.2 and input 0.4 the linked input is 0.6, which is
    // above a threshold of 0.5, so the neuron fires. A NaN input never fires.
    if (!(threshold < (1.0f + beta * linking) * input.mData[x + y * w])) return 0;
    out[x + y * w] = threshold;
    int fired = 1;
    for (int qy = std::max(1, y - 1); qy <= std::min(h - 2, y + 1); ++qy)
        for (int qx = std::max(1, x - 1); qx <= std::min(w - 2, x + 1); ++qx)
            if (qx != x || qy != y) fired += TestNeuron(input, output, qx, qy, threshold, beta, depth + 1);
    return fired;
}

void SingleBurstPcnn(const KOLV_Image& input, KOLV_Image& output, float threshold, float beta) {
    const int w = input.mSize.mX, h = input.mSize.mY;
    const long long pixels = input.mData ? (long long)w * h : 0;
    int natural = 0, already = 0, inactive = 0;
    for (long long i = 0; i < pixels; ++i) {
        // A non-zero output counts as already fired. KOLV_Pcnn never clears the output, so the
        // caller must hand in zeros.
        if (output.mData[i] != 0.0f) {
            ++already;
        } else if (threshold < input.mData[i]) {
            output.mData[i] = threshold;
            ++natural;
        } else {
            ++inactive;
        }
    }
    std::printf("Naturally pulsing neurons = %d (%d already fired, %d still inactive)\n", natural,
                already, inactive);
    // At a threshold of exactly 0 a firing writes 0, which reads as "not
    // fired": linking would run to its depth limit and change nothing.
    if (threshold == 0.0f) return;
    // Linking runs only after all natural firings of the burst are written, so each test sees
    // those pixels as fired neighbours.
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) TestNeuron(input, output, x, y, threshold, beta, 0);
}

void KOLV_Pcnn(const KOLV_Image& input, KOLV_Image& output, float low, float start, float step,
               float beta) {
    for (float t = start; t >= low; t -= step) {
        std::printf("KOLV_Pcnn - Threshold = %f\n", double(t));
        SingleBurstPcnn(input, output, t, beta);
    }
}

// --- pulse network --------------------------------------------------------------

void KOLV_PulseNetwork(const KOLV_Image& input, const KOLV_Image& kernel, int iterations,
                       KOLV_Image& output) {
    const int w = input.mSize.mX, h = input.mSize.mY, d = input.mSize.mZ;
    const int kx = kernel.mSize.mX, ky = kernel.mSize.mY, kz = kernel.mSize.mZ;
    const int hx = kx / 2, hy = ky / 2, hz = kz / 2;
    const long long plane = (long long)w * h, count = input.mData ? plane * d : 0;
    std::vector<float> potential(size_t(count), 0.0f), fired(size_t(count), 0.0f);
    output.SetPixels(0.0f);

    // The kernel's cells as offsets: the centre weighs the pixel's own input,
    // the other non-zero cells link the neighbours that fired.
    struct Link {
        long long offset;
        float weight;
        bool centre;
    };
    std::vector<Link> links;
    for (int k = 0; k < kz; ++k)
        for (int j = 0; j < ky; ++j)
            for (int i = 0; i < kx; ++i) {
                const float weight = kernel.mData[i + j * kx + (long long)k * kx * ky];
                const bool centre = i == hx && j == hy && k == hz;
                // The centre cell is always kept, even with weight 0, while zero cells elsewhere
                // add nothing and are dropped. The offsets are linear, which works because only
                // pixels at least half a kernel from every border are visited.
                if (!centre && weight == 0.0f) continue;
                links.push_back({(i - hx) + (j - hy) * (long long)w + (k - hz) * plane, weight, centre});
            }

    const int x0 = hx, x1 = w - hx - 1, y0 = hy, y1 = h - hy - 1, z0 = hz, z1 = d - hz - 1;
    // Example: w 5 with a 3-wide kernel gives x0 1 and x1 3, three columns. An image smaller than
    // the kernel in any direction leaves no region, and border pixels keep 0.
    const long long regionPixels = count == 0 || x1 < x0 || y1 < y0 || z1 < z0
                                       ? 0
                                       : (long long)(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
    // All potentials are updated from the previous firings before any pixel fires. Merging the two
    // passes would let pixels earlier in scan order drive later ones within one iteration.
    for (int it = 0; it < iterations; ++it) {
        std::printf("Pulsed Network -> Iteration %5d of %d ===> ", it, iterations);
        if (regionPixels > 0) {
            for (int z = z0; z <= z1; ++z)
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const long long p = x + y * (long long)w + z * plane;
                        // Example: centre weight 1, input 0.3 and no links give potentials 0.3,
                        // 0.6, 0.9 and 1.2, so the pixel fires every fourth iteration.
                        float sum = potential[size_t(p)];
                        for (const Link& link : links) {
                            if (link.centre)
                                sum += link.weight * input.mData[p];
                            else if (fired[size_t(p + link.offset)] > 0.5f)
                                sum += link.weight;
                        }
                        potential[size_t(p)] = sum;
                    }
        }
        int firedCount = 0;
        if (regionPixels > 0) {
            for (int z = z0; z <= z1; ++z)
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const long long p = x + y * (long long)w + z * plane;
                        if (potential[size_t(p)] >= 1.0f) {
                            potential[size_t(p)] = 0.0f;
                            fired[size_t(p)] = 1.0f;
                            output.mData[p] += 1.0f;
                            ++firedCount;
                        } else {
                            fired[size_t(p)] = 0.0f;
                        }
                    }
        }
        std::printf("   %6d of %6lld nuerons fired\n", firedCount, regionPixels);
    }
    // least starts at the largest possible count, so an empty region prints MIN equal to the
    // iteration count and MAX 0.
    int least = iterations, most = 0;
    // Decided: the counts of the whole image are summed in double and the
    // mean rounded once to float; a float sum of a million counts past 2^24
    // drops units.
    double sum = 0.0;
    if (regionPixels > 0) {
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const int v = KOLV_FloatToInt(output.mData[x + y * (long long)w + z * plane]);
                    least = std::min(least, v);
                    most = std::max(most, v);
                    sum += v;
                }
    }
    const float mean = regionPixels > 0 ? float(sum / double(regionPixels)) : 0.0f;
    std::printf("MIN %d MAX %d AVG %f\n", least, most, double(mean));
}
