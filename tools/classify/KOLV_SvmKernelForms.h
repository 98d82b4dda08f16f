// The single-precision operations the toolkit's two kernels are made of,
// shared by the kernel functions, the kept kernel matrix, the row cache and
// the decision sums, so that every form gives a value to the last bit as
// the kernel function does.
#ifndef KOLV_SVMKERNELFORMS_H
#define KOLV_SVMKERNELFORMS_H

#include <cmath>

// a.b, summed in index order.
inline float KOLV_SvmDot(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// 2 sigma^2, formed in double precision and rounded once.
inline float KOLV_RbfDenominator(float sigma) {
    double s = sigma;
    return float(s * (s + s));
}

// exp(-|a - b|^2 / (2 sigma^2)) from |a|^2, |b|^2 and a.b.
inline float KOLV_RbfFromSums(float aa, float bb, float ab, float denominator) {
    float numerator = bb + aa + (-2.0f * ab);
    return std::exp(-numerator / denominator);
}

#endif
