// Markov random field features: the window, the normal equations and their
// single-precision LU solve, checked against an independent double-precision
// least-squares solve, and the mirrored plane the windows are read from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_MarkovFeatures.h"
#include "KOLV_MirroredPlane.h"
#include "texture_test_util.h"
#include "tool_test_util.h"

using texture_test::MakeImage;
using texture_test::Noise;
using tool_test::Capture;
using tool_test::Captured;

namespace {

// Features made with their two stdout lines kept out of the test output.
std::unique_ptr<KOLV_MarkovFeatures> Quiet(int numFeatures, int sampleSize) {
    testing::internal::CaptureStdout();
    std::unique_ptr<KOLV_MarkovFeatures> f(new KOLV_MarkovFeatures(numFeatures, sampleSize));
    testing::internal::GetCapturedStdout();
    return f;
}

std::vector<float> Column(const KOLV_Matrix& m) {
    return std::vector<float>(m.mData, m.mData + m.mRows);
}

// --- mirrored plane ----------------------------------------------------------

TEST(MirroredPlane, HoldsWhatTheMirroredReadGives) {
    const KOLV_Image images[] = {
        MakeImage(1, 1, 1, [](int, int, int) { return 7.0f; }),
        MakeImage(2, 3, 1, [](int x, int y, int) { return float(x + 10 * y); }),
        MakeImage(5, 4, 2, [](int x, int y, int z) { return float(x + 10 * y + 100 * z); }),
        MakeImage(17, 1, 1, [](int x, int, int) { return float(x); }),
    };
    for (const KOLV_Image& image : images) {
        for (int margin : {0, 1, 3, 12}) {
            const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, margin);
            for (int y = -margin; y < image.mSize.mY + margin; ++y) {
                for (int x = -margin; x < image.mSize.mX + margin; ++x) {
                    ASSERT_EQ(plane.At(x, y), image.GetPixelSafe2D(KOLV_Point(x, y, 0)))
                        << image.mSize.mX << "x" << image.mSize.mY << " margin " << margin << " at "
                        << x << "," << y;
                }
            }
        }
        // A rectangle away from the image.
        const KOLV_MirroredPlane far(image, 30, -40, 6, 5);
        for (int y = -40; y < -35; ++y)
            for (int x = 30; x < 36; ++x)
                ASSERT_EQ(far.At(x, y), image.GetPixelSafe2D(KOLV_Point(x, y, 0)));
        EXPECT_TRUE(far.Covers(30, -40, 35, -36));
        EXPECT_FALSE(far.Covers(29, -40, 35, -36));
        EXPECT_FALSE(far.Covers(30, -40, 36, -36));
    }
}

// --- construction --------------------------------------------------------------

TEST(MarkovFeatures, ConstructorMessages) {
    struct Case {
        int features, sampleSize;
        int kept, dx, dy;
        std::string err;
    };
    const Case cases[] = {
        {19, 11, 19, 3, 3, ""},
        {25, 4, 19, 3, 3, "KOLV_MarkovFeatures - limit is 19 features."},
        {20, 7, 19, 3, 3, "KOLV_MarkovFeatures - limit is 19 features."},
        {5, 3, 5, 1, 1, ""},
        {6, 3, 6, 2, 1, ""},
        {3, 5, 3, 1, 1, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<KOLV_MarkovFeatures> f;
        Captured out = Capture([&] { f.reset(new KOLV_MarkovFeatures(c.features, c.sampleSize)); });
        EXPECT_EQ(f->mNumFeatures, c.kept);
        EXPECT_EQ(f->mNumNeighbours, c.kept - 1);
        EXPECT_EQ(f->mSampleSize, c.sampleSize);
        EXPECT_EQ(out.err, c.err);
        EXPECT_EQ(out.out,
                  "KOLV_MarkovFeatures: Neighborhood Size (" + std::to_string(c.dx) + ", " +
                      std::to_string(c.dy) +
                      ")\nKOLV_MarkovFeatures: Sample Size = " + std::to_string(c.sampleSize) +
                      ", Num Features = " + std::to_string(c.kept) + "\n");
    }
}

// --- window ---------------------------------------------------------------------

TEST(MarkovFeatures, EvenWindowIsOneWider) {
    // A single bright pixel two steps right and down of the centre is in the
    // window of 4 and 5 (both 5 x 5), not in the window of 3.
    const KOLV_Image image =
        MakeImage(12, 12, 1, [](int x, int y, int) { return x == 7 && y == 7 ? 25.0f : 0.0f; });
    struct Case {
        int t;
        float mean;
    };
    for (const Case c : {Case{3, 0.0f}, Case{4, 1.0f}, Case{5, 1.0f}, Case{6, 25.0f / 49}}) {
        auto f = Quiet(19, c.t);
        const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, f->Margin());
        EXPECT_FLOAT_EQ(f->ComputeMean(plane, KOLV_Point(5, 5, 0)), c.mean) << c.t;
    }
}

// --- against an independent solve ------------------------------------------------

// Least squares in double: the same model written directly from its
// definition, solved by Gaussian elimination with partial pivoting.
std::vector<double> ReferenceFeatures(const KOLV_Image& image, int px, int py, int t, int n) {
    const int h = t / 2;
    auto I = [&](int x, int y) { return double(image.GetPixelSafe2D(KOLV_Point(x, y, 0))); };
    double mean = 0;
    for (int y = py - h; y <= py + h; ++y)
        for (int x = px - h; x <= px + h; ++x) mean += I(x, y);
    const double count = double(2 * h + 1) * (2 * h + 1);
    mean /= count;
    auto q = [&](int x, int y, int i) {
        return I(x + MRFNbdX[i], y + MRFNbdY[i]) + I(x - MRFNbdX[i], y - MRFNbdY[i]) - 2 * mean;
    };
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int y = py - h; y <= py + h; ++y) {
        for (int x = px - h; x <= px + h; ++x) {
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) a[i][j] += q(x, y, i) * q(x, y, j);
                a[i][n] += (I(x, y) - mean) * q(x, y, i);
            }
        }
    }
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::vector<double> result(n + 1);
    for (int i = 0; i < n; ++i) result[i] = a[i][n] / a[i][i];
    double residual = 0;
    for (int y = py - h; y <= py + h; ++y) {
        for (int x = px - h; x <= px + h; ++x) {
            double e = I(x, y) - mean;
            for (int i = 0; i < n; ++i) e -= result[i] * q(x, y, i);
            residual += e * e;
        }
    }
    result[n] = residual / count;
    return result;
}

TEST(MarkovFeatures, AgreeWithADoublePrecisionSolve) {
    // A smooth texture with noise, so that every window is well posed.
    const KOLV_Image image = MakeImage(24, 20, 1, [](int x, int y, int) {
        return 100.0f + 30.0f * std::sin(0.7f * x + 0.3f * y) + 20.0f * Noise(x * 131 + y);
    });
    // Corner windows are mirrored into themselves; with the 25 equations of
    // the window of 4 that leaves the 18 unknowns without a well-posed
    // solution, so that window is checked inside the image only.
    struct Case {
        int features, t;
        std::vector<KOLV_Point> points;
    };
    const std::vector<KOLV_Point> everywhere = {KOLV_Point(0, 0, 0), KOLV_Point(12, 10, 0),
                                                KOLV_Point(23, 19, 0), KOLV_Point(1, 18, 0)};
    const Case cases[] = {
        {19, 11, everywhere},
        {19, 4, {KOLV_Point(12, 10, 0), KOLV_Point(5, 3, 0), KOLV_Point(1, 18, 0)}},
        {5, 7, everywhere},
        {13, 9, everywhere},
    };
    for (const Case& c : cases) {
        {
            auto f = Quiet(c.features, c.t);
            KOLV_Matrix column(c.features, 1);
            for (const KOLV_Point& p : c.points) {
                ASSERT_TRUE(f->ComputeFeatures(image, p, column));
                const std::vector<double> ref =
                    ReferenceFeatures(image, p.mX, p.mY, c.t, c.features - 1);
                double largest = 0;
                for (int i = 0; i + 1 < c.features; ++i)
                    largest = std::max(largest, std::fabs(ref[i]));
                for (int i = 0; i < c.features; ++i) {
                    // Coefficients relative to the largest of them, the
                    // residual variance relative to itself.
                    const double scale = i + 1 < c.features ? largest : std::fabs(ref[i]);
                    EXPECT_NEAR(column.mData[i], ref[i], 1e-3 * scale)
                        << "features " << c.features << " t " << c.t << " at " << p.mX << ","
                        << p.mY << " row " << i;
                }
            }
        }
    }
}

TEST(MarkovFeatures, PlaneCopyAndPerWindowReadsGiveTheSameBits) {
    const KOLV_Image image =
        MakeImage(9, 7, 2, [](int x, int y, int z) { return 255.0f * Noise(x + 9 * y + 63 * z); });
    auto f = Quiet(19, 11);
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, f->Margin());
    KOLV_Matrix a(19, 1), b(19, 1);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            ASSERT_TRUE(f->ComputeFeatures(plane, KOLV_Point(x, y, 0), a));
            ASSERT_TRUE(f->ComputeFeatures(image, KOLV_Point(x, y, 0), b));
            EXPECT_EQ(Column(a), Column(b)) << x << "," << y;
        }
    }
}

TEST(MarkovFeatures, RefusesAShortColumnOrAPlaneWithoutTheWindow) {
    const KOLV_Image image = MakeImage(4, 4, 1, [](int x, int, int) { return float(x); });
    auto f = Quiet(19, 11);
    KOLV_Matrix shortColumn(18, 1);
    EXPECT_FALSE(f->ComputeFeatures(image, KOLV_Point(1, 1, 0), shortColumn));
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, f->Margin() - 1);
    KOLV_Matrix column(19, 1);
    EXPECT_FALSE(f->ComputeFeatures(plane, KOLV_Point(0, 0, 0), column));
}

// --- singular windows ---------------------------------------------------------------

const char kSingular[] = "KOLV_MarkovFeatures::ludcmp - singular matrix cannot be decomposed.";

TEST(MarkovFeatures, ConstantWindowGivesZerosWithTheMessage) {
    const KOLV_Image image = MakeImage(5, 5, 1, [](int, int, int) { return 42.0f; });
    KOLV_Matrix column(19, 1);
    column.SetValues(-1.0f);
    auto f = Quiet(19, 11);
    bool ok = false;
    Captured out = Capture([&] { ok = f->ComputeFeatures(image, KOLV_Point(2, 2, 0), column); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.err, kSingular);
    EXPECT_EQ(Column(column), std::vector<float>(19, 0.0f));
}

TEST(MarkovFeatures, SingularWindowKeepsCoefficientsAtZeroAndGivesTheVariance) {
    // Rows constant along x with offsets 4, 0, -4, 0 repeating down the image:
    // the vertical neighbour sum equals twice the mean on every row of the
    // 5 x 5 window around (4, 5), so that neighbour's row of the normal
    // matrix is zero although the window is not constant.
    const float offsets[4] = {4, 0, -4, 0};
    const KOLV_Image image =
        MakeImage(9, 12, 1, [&](int, int y, int) { return 10.0f + offsets[y % 4]; });
    KOLV_Matrix column(3, 1);
    auto f = Quiet(3, 5);  // neighbours (1, 0) and (0, 1)
    bool ok = false;
    Captured out = Capture([&] { ok = f->ComputeFeatures(image, KOLV_Point(4, 5, 0), column); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(out.err, kSingular);
    EXPECT_EQ(column.mData[0], 0.0f);
    EXPECT_EQ(column.mData[1], 0.0f);
    // Rows of the window differ from the mean 10 by 0, 4, 0, -4, 0.
    EXPECT_FLOAT_EQ(column.mData[2], 5 * (16.0f + 16.0f) / 25);
}

// --- the LU decomposition itself ------------------------------------------------------

TEST(MarkovLU, SolvesWithImplicitPivoting) {
    float a[9] = {2, 1, 1, 4, -6, 0, -2, 7, 2};
    int index[3];
    float d = 0;
    ASSERT_TRUE(KOLV_MarkovFeatures::ludcmp(a, 3, index, &d));
    float b[3] = {5, -2, 9};  // x = (1, 1, 2)
    KOLV_MarkovFeatures::lubksb(a, 3, index, b);
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], 1.0f);
    EXPECT_FLOAT_EQ(b[2], 2.0f);
}

TEST(MarkovLU, LaterRowWinsATieAndAZeroPivotIsFudged) {
    // Both rows scale to the same pivot candidate 0.5: the second is taken.
    // The remaining pivot is then exactly 0.
    float a[4] = {1, 2, 2, 4};
    int index[2] = {-1, -1};
    float d = 0;
    bool ok = false;
    Captured out = Capture([&] { ok = KOLV_MarkovFeatures::ludcmp(a, 2, index, &d); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.err, "KOLV_MarkovFeatures - Fudging pivot element to 1e-20");
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 1);
    EXPECT_EQ(d, -1.0f);
    EXPECT_EQ(a[0], 2.0f);
    EXPECT_EQ(a[2], 0.5f);
    EXPECT_EQ(a[3], 1e-20f);
}

TEST(MarkovLU, ZeroRowIsRefusedWithoutTouchingTheIndex) {
    float a[4] = {1, 2, 0, 0};
    int index[2] = {-7, -7};
    float d = 0;
    bool ok = true;
    Captured out = Capture([&] { ok = KOLV_MarkovFeatures::ludcmp(a, 2, index, &d); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.err, kSingular);
    EXPECT_EQ(index[0], -7);
    EXPECT_EQ(index[1], -7);
}

TEST(MarkovLU, ForwardSubstitutionStartsAtTheFirstNonZero) {
    // Lower-triangular system whose first right-hand side is 0.
    float a[9] = {1, 0, 0, 2, 1, 0, 3, 4, 1};
    int index[3];
    float d;
    ASSERT_TRUE(KOLV_MarkovFeatures::ludcmp(a, 3, index, &d));
    float b[3] = {0, 1, 6};
    KOLV_MarkovFeatures::lubksb(a, 3, index, b);
    // Check A x = b with the original matrix.
    const float m[9] = {1, 0, 0, 2, 1, 0, 3, 4, 1};
    const float rhs[3] = {0, 1, 6};
    for (int i = 0; i < 3; ++i) {
        float s = 0;
        for (int j = 0; j < 3; ++j) s += m[i * 3 + j] * b[j];
        EXPECT_NEAR(s, rhs[i], 1e-5f) << i;
    }
}

TEST(MarkovFeatures, ShowStatePrintsTheSystem) {
    std::string text;
    auto f = Quiet(3, 3);
    f->QMatrix = {1, 0.5f, 0.5f, 2};
    f->QVector = {3, -1};
    f->Qs = {0.125f, 10};
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    f->ShowState(stream);
    std::rewind(stream);
    int c;
    while ((c = std::getc(stream)) != EOF) text.push_back(char(c));
    std::fclose(stream);
    EXPECT_EQ(text,
              "QMatrix:\n1.00000 0.50000 \n0.50000 2.00000 \n\nQVector: 3.00000 -1.00000 \n"
              "Qs: 0.12500 10.00000 \n");
}

}  // namespace
