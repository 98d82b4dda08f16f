/*
 * Checks KOLV_Matrix construction, copying and moving, the errors for mismatched shapes,
 * element-wise operations, statistics and the product. It also covers LU decomposition with its
 * determinant, back substitution and inverse, cofactor expansion, and text input and output.
 * Elements are row-major: element (i, j) is mData[i * cols + j], as the transpose and product
 * expectations show. Expected values are exact wherever float arithmetic makes them so, pinning
 * down accumulation order, pivot tie breaks and the reciprocal used for multipliers. Stderr is
 * captured so each error case prints one exact string and leaves its output untouched.
 */
#include "KOLV_Matrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Both strings are compared to stderr exactly and carry no line end, so when both are printed they
// appear run together.
const char kSingular[] =
    "Error: KOLV_Matrix::LUDecomposition - singular matrix cannot be decomposed.";
const char kFudge[] = "KOLV_Matrix - Fudging pivot element to 1e-20";

// Fills the matrix in storage order. The EXPECT flags a value list of the wrong length, and the
// loop stops at the shorter of the two.
KOLV_Matrix Make(int rows, int cols, const std::vector<float>& values) {
    KOLV_Matrix m(rows, cols);
    EXPECT_EQ(static_cast<size_t>(m.mNumElements), values.size());
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(m.mNumElements); i++)
        m.mData[i] = values[i];
    return m;
}

KOLV_Matrix Filled(int rows, int cols, float v) {
    KOLV_Matrix m(rows, cols);
    m.SetValues(v);
    return m;
}

// Copies the elements in storage order so whole matrices compare with one EXPECT_EQ. Because float
// == never matches NaN, NaN results are checked element by element instead.
std::vector<float> Values(const KOLV_Matrix& m) {
    return std::vector<float>(m.mData, m.mData + m.mNumElements);
}

// Used with a sentinel fill to show that a failed operation never wrote to its result.
bool AllEqual(const KOLV_Matrix& m, float v) {
    for (int i = 0; i < m.mNumElements; i++)
        if (m.mData[i] != v) return false;
    return true;
}

// Rewinds first, so everything written is read regardless of the current position.
std::string ReadAll(FILE* fp) {
    rewind(fp);
    std::string s;
    int c;
    while ((c = fgetc(fp)) != EOF) s += static_cast<char>(c);
    return s;
}

// tmpfile gives an anonymous file that is removed on close. The text is written and the file
// rewound, so the next read starts at its first byte.
FILE* TempWith(const std::string& text) {
    FILE* fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    fputs(text.c_str(), fp);
    rewind(fp);
    return fp;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

TEST(MatrixLifetime, ConstructsZerosOfTheGivenShape) {
    KOLV_Matrix m(2, 3);
    EXPECT_EQ(m.mRows, 2);
    EXPECT_EQ(m.mCols, 3);
    EXPECT_EQ(m.mNumElements, 6);
    EXPECT_TRUE(AllEqual(m, 0.0f));

    // A zero dimension gives zero elements and is accepted.
    KOLV_Matrix empty(0, 5);
    EXPECT_EQ(empty.mNumElements, 0);
}

TEST(MatrixLifetime, RefusesNegativeOrOversizedShapes) {
    // Negative sizes and products beyond an int, 65536*65536 = 2^32 and INT_MAX*2, must throw
    // std::length_error.
    const int sizes[][2] = {{-1, 2}, {2, -1}, {65536, 65536}, {INT_MAX, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        EXPECT_THROW(KOLV_Matrix(s[0], s[1]), std::length_error);
    }
}

TEST(MatrixLifetime, CopiesAreIndependent) {
    KOLV_Matrix a = Make(2, 2, {1, 2, 3, 4});

    KOLV_Matrix copy(a);
    // Changing the copy must not reach the original, so the copy owns its own buffer.
    copy.mData[0] = 9;
    EXPECT_EQ(a.mData[0], 1);

    KOLV_Matrix assigned(3, 1);  // different shape: reallocates
    assigned = a;
    EXPECT_EQ(assigned.mRows, 2);
    EXPECT_EQ(assigned.mCols, 2);
    EXPECT_EQ(Values(assigned), Values(a));
    assigned.mData[3] = 9;
    EXPECT_EQ(a.mData[3], 4);

    // Self-assignment must keep the values, including the 9 written through assigned.
    KOLV_Matrix& self = assigned;
    assigned = self;
    EXPECT_EQ(Values(assigned), (std::vector<float>{1, 2, 3, 9}));

    KOLV_Matrix moved(std::move(copy));
    EXPECT_EQ(Values(moved), (std::vector<float>{9, 2, 3, 4}));
    // A moved-from matrix has no elements and no buffer.
    EXPECT_EQ(copy.mNumElements, 0);
    EXPECT_EQ(copy.mData, nullptr);

    moved = std::move(assigned);
    EXPECT_EQ(Values(moved), (std::vector<float>{1, 2, 3, 9}));
    EXPECT_EQ(assigned.mData, nullptr);
    assigned = a;  // a moved-from matrix is reusable
    EXPECT_EQ(Values(assigned), Values(a));
}

// ---------------------------------------------------------------- shape errors

TEST(MatrixShapeErrors, PrintMessageAndLeaveResultUntouched) {
    // Each case returns true when its result was left alone.
    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* message;
    };
    // Every result starts filled with the sentinel 7, so AllEqual(r, 7) shows the operation
    // stopped after printing. Multiply needs the first operand's column count to equal the
    // second's row count: 3 against 2 fails. Determinant returns 0 for a non-square input.
    // LUDecomposition returns null without touching index or d.
    const Case cases[] = {
        {"Add operands",
         [] {
             KOLV_Matrix a(2, 3), b(3, 2), r = Filled(2, 3, 7);
             Add(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Add - cannot add 2 by 3 matrix to 3 by 2 matrix."},
        {"Add result",
         [] {
             KOLV_Matrix a(2, 3), b(2, 3), r = Filled(3, 2, 7);
             Add(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Add - result must be a 2 by 3 matrix."},
        {"Subtract operands",
         [] {
             KOLV_Matrix a(2, 3), b(3, 2), r = Filled(2, 3, 7);
             Subtract(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Subtract - cannot subtract 2 by 3 matrix to 3 by 2 matrix."},
        {"Subtract result",
         [] {
             KOLV_Matrix a(2, 3), b(2, 3), r = Filled(3, 2, 7);
             Subtract(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Subtract - result must be a 2 by 3 matrix."},
        {"Divide operands",
         [] {
             KOLV_Matrix a(2, 3), b(3, 2), r = Filled(2, 3, 7);
             Divide(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Divide - cannot divide 2 by 3 matrix by 3 by 2 matrix."},
        {"Divide result",
         [] {
             KOLV_Matrix a(2, 3), b(2, 3), r = Filled(3, 2, 7);
             Divide(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Divide - result must be a 2 by 3 matrix."},
        {"Divide by scalar",
         [] {
             KOLV_Matrix a(2, 3), r = Filled(3, 2, 7);
             a.Divide(2, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Divide - result must be a 2 by 3 matrix."},
        {"Multiply operands",
         [] {
             KOLV_Matrix a(2, 3), b(2, 3), r = Filled(2, 3, 7);
             Multiply(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Multiply - cannot multiply 2 by 3 matrix to 2 by 3 matrix."},
        {"Multiply result",
         [] {
             KOLV_Matrix a(2, 3), b(3, 1), r = Filled(1, 2, 7);
             Multiply(&a, &b, &r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix::Multiply - result must be a 2 by 1 matrix."},
        {"Transpose",
         [] {
             KOLV_Matrix a(2, 3), r = Filled(2, 3, 7);
             a.Transpose(&r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix transpose result must be a 3 by 2 matrix."},
        {"Sqrt",
         [] {
             KOLV_Matrix a(2, 3), r = Filled(3, 2, 7);
             a.Sqrt(&r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix sqrt result must be a 2 by 3 matrix."},
        {"Square",
         [] {
             KOLV_Matrix a(2, 3), r = Filled(3, 2, 7);
             a.Square(&r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix square result must be a 2 by 3 matrix."},
        {"Inverse of non-square",
         [] {
             KOLV_Matrix a(2, 3), r = Filled(2, 3, 7);
             a.Inverse(&r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix must be square to take inverse."},
        {"Inverse result",
         [] {
             KOLV_Matrix a = Make(2, 2, {1, 0, 0, 1}), r = Filled(2, 3, 7);
             a.Inverse(&r);
             return AllEqual(r, 7);
         },
         "Error: KOLV_Matrix inverse result must be a 2 by 2 matrix."},
        {"Determinant of non-square",
         [] {
             KOLV_Matrix a = Filled(2, 3, 1);
             return a.Determinant() == 0.0f;
         },
         "Error: KOLV_Matrix must be square to take determinant."},
        {"LUDecomposition of non-square",
         [] {
             KOLV_Matrix a = Filled(2, 3, 1);
             int index[3] = {7, 7, 7};
             float d = 7;
             return a.LUDecomposition(index, &d) == nullptr && index[0] == 7 && d == 7;
         },
         "Error: KOLV_Matrix::LUDecomposition - matrix must be square."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture starts separately for each case, so output from one case cannot leak into the
        // next.
        testing::internal::CaptureStderr();
        bool untouched = c.run();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(untouched);
    }
}

// ---------------------------------------------------------------- element-wise

TEST(MatrixElementwise, ComputeEachElement) {
    const KOLV_Matrix a = Make(2, 2, {1, 4, 9, -6});
    const KOLV_Matrix b = Make(2, 2, {2, 8, 0, 3});
    struct Case {
        const char* name;
        std::function<void(KOLV_Matrix*)> run;
        std::vector<float> expected;
    };
    // 9 / 0 gives infinity rather than an error.
    const float inf = INFINITY;
    const Case cases[] = {
        {"Add", [&](KOLV_Matrix* r) { Add(&a, &b, r); }, {3, 12, 9, -3}},
        {"Subtract", [&](KOLV_Matrix* r) { Subtract(&a, &b, r); }, {-1, -4, 9, -9}},
        {"Divide", [&](KOLV_Matrix* r) { Divide(&a, &b, r); }, {0.5f, 0.5f, inf, -2}},
        {"Divide by scalar", [&](KOLV_Matrix* r) { a.Divide(2, r); }, {0.5f, 2, 4.5f, -3}},
        {"Square", [&](KOLV_Matrix* r) { a.Square(r); }, {1, 16, 81, 36}},
        {"Transpose", [&](KOLV_Matrix* r) { a.Transpose(r); }, {1, 9, 4, -6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_Matrix r(2, 2);
        c.run(&r);
        EXPECT_EQ(Values(r), c.expected);
    }

    // The square root of -6 gives NaN, which is checked apart from the others because NaN defeats
    // the vector comparison.
    KOLV_Matrix r(2, 2);
    a.Sqrt(&r);
    EXPECT_EQ(r.mData[2], 3.0f);
    EXPECT_TRUE(std::isnan(r.mData[3]));
}

TEST(MatrixElementwise, TransposeReshapesAndWorksInPlace) {
    const KOLV_Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    KOLV_Matrix t(3, 2);
    a.Transpose(&t);
    EXPECT_EQ(Values(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    KOLV_Matrix s = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Transposing a square matrix into itself must swap every pair across the diagonal exactly
    // once.
    s.Transpose(&s);
    EXPECT_EQ(Values(s), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST(MatrixElementwise, SetValuesAndZeroOffDiagonal) {
    KOLV_Matrix m(2, 3);
    m.SetValues(5);
    EXPECT_TRUE(AllEqual(m, 5));
    // ZeroOffDiagonal also works on a non-square matrix: of a 2x3 matrix only (0,0) and (1,1) keep
    // their values.
    m.ZeroOffDiagonal();
    EXPECT_EQ(Values(m), (std::vector<float>{5, 0, 0, 0, 5, 0}));
}

// ---------------------------------------------------------------- statistics

TEST(MatrixStatistics, MagnitudeMeanStdDev) {
    // The 3-4-5 case shows the result is the square root of the sum of squares. A matrix with no
    // elements gives 0.
    EXPECT_EQ(Make(1, 2, {3, 4}).Magnitude(), 5.0f);
    EXPECT_EQ(KOLV_Matrix(0, 0).Magnitude(), 0.0f);
    // The mean of 1 to 4 is 10/4 = 2.5. StdDev is given 5, the mean of 2,4,4,4,5,5,7,9. The
    // squared deviations sum to 32, and 32/8 = 4, whose root is 2.
    EXPECT_EQ(Make(2, 2, {1, 2, 3, 4}).Mean(), 2.5f);
    // Population form: divides by the count, not count - 1.
    EXPECT_EQ(Make(8, 1, {2, 4, 4, 4, 5, 5, 7, 9}).StdDev(5), 2.0f);
}

TEST(MatrixStatistics, AccumulateInSinglePrecisionInElementOrder) {
    // 1e8 + 1 rounds back to 1e8 in float, so summing in order gives 0;
    // a wider accumulator or another order would give 1.
    const KOLV_Matrix row = Make(1, 3, {1e8f, 1, -1e8f});
    EXPECT_EQ(row.Mean(), 0.0f);

    const KOLV_Matrix ones = Make(3, 1, {1, 1, 1});
    KOLV_Matrix r(1, 1);
    // The dot product of the row with ones must round the same way, so Multiply also accumulates
    // in float in index order.
    Multiply(&row, &ones, &r);
    EXPECT_EQ(r.mData[0], 0.0f);
}

TEST(MatrixStatistics, NotEqual) {
    const float nan = NAN;
    struct Case {
        const char* name;
        std::vector<float> a, b;
        bool expected;
    };
    const Case cases[] = {
        {"same", {1, 2, 3, 4}, {1, 2, 3, 4}, false},
        {"one differs", {1, 2, 3, 4}, {1, 2, 3, 5}, true},
        {"NaN on one side", {1, 2, nan, 4}, {1, 2, 3, 4}, true},
        {"NaN on both sides", {1, 2, nan, 4}, {1, 2, nan, 4}, true},
    };
    // A NaN counts as a difference even when both sides hold it in the same place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_Matrix a = Make(2, 2, c.a), b = Make(2, 2, c.b);
        EXPECT_EQ(a.NotEqual(&b), c.expected);
    }
    // Two matrices with no elements compare as equal.
    KOLV_Matrix e1(0, 3), e2(0, 3);
    EXPECT_FALSE(e1.NotEqual(&e2));
}

// ---------------------------------------------------------------- product

TEST(MatrixMultiply, ProductAndAliasedResult) {
    const KOLV_Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const KOLV_Matrix v = Make(3, 1, {1, 0, -1});
    KOLV_Matrix r(2, 1);
    // (1,2,3)·(1,0,-1) = -2 and (4,5,6)·(1,0,-1) = -2.
    Multiply(&a, &v, &r);
    EXPECT_EQ(Values(r), (std::vector<float>{-2, -2}));

    // The result may be either operand.
    KOLV_Matrix s = Make(2, 2, {1, 2, 3, 4});
    KOLV_Matrix t = Make(2, 2, {0, 1, 1, 0});
    // t swaps columns, so s*t = [2 1; 4 3]. The result must be right even though s is overwritten
    // while being read.
    Multiply(&s, &t, &s);
    EXPECT_EQ(Values(s), (std::vector<float>{2, 1, 4, 3}));
    // Multiplying by t from the left swaps rows, giving [4 3; 2 1].
    Multiply(&t, &s, &s);
    EXPECT_EQ(Values(s), (std::vector<float>{4, 3, 2, 1}));
    // [4 3; 2 1] squared gives 16+6 = 22, 12+3 = 15, 8+2 = 10 and 6+1 = 7.
    Multiply(&s, &s, &s);
    EXPECT_EQ(Values(s), (std::vector<float>{22, 15, 10, 7}));
}

// ---------------------------------------------------------------- LU and friends

TEST(MatrixDeterminant, ValuesAndRangeGuards) {
    struct Case {
        const char* name;
        int n;
        std::vector<float> values;
        float expected;
    };
    const Case cases[] = {
        {"swap", 2, {0, 1, 1, 0}, -1.0f},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f},
        {"general", 3, {6, 1, 1, 4, -2, 5, 2, 8, 7}, -306.0f},
        // The running product is checked before each multiply only.
        {"overflow before the last multiply", 3, {1e20f, 0, 0, 0, 1e20f, 0, 0, 0, 1e20f}, 1e34f},
        {"overflow at the last multiply", 2, {1e20f, 0, 0, 1e20f}, INFINITY},
        {"underflow", 3, {1e-20f, 0, 0, 0, 1e-20f, 0, 0, 0, 1}, 1e-34f},
        // Running product 1, 1e20, 1e35 (too large), 1e-3, 1e-33 (too small).
        {"underflow wins over overflow",
         5,
         {1e20f, 0, 0, 0, 0, 0,      1e15f, 0, 0, 0, 0, 0, 1e-38f,
          0,     0, 0, 0, 0, 1e-30f, 0,     0, 0, 0, 0, 1},
         1e-34f},
        {"negative overflow gives positive", 3, {-1e20f, 0, 0, 0, 1e20f, 0, 0, 0, 1e20f}, 1e34f},
        // 1e30f is just above the limit 1e30.
        {"a running product of 1e30f is too large", 3, {1e30f, 0, 0, 0, 1, 0, 0, 0, 1}, 1e34f},
    };
    // As the cases show, once the running product of pivots exceeds 1e30 in magnitude before a
    // multiply, the result is 1e34. Once it becomes too small, the result is 1e-34, and this takes
    // precedence. Both results drop the sign. The last multiply is not checked, so 1e20 * 1e20
    // stays infinite. Nothing is printed and the input is left unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_Matrix m = Make(c.n, c.n, c.values);
        testing::internal::CaptureStderr();
        float det = m.Determinant();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FLOAT_EQ(det, c.expected);
        EXPECT_EQ(Values(m), c.values);  // the matrix itself is not changed
    }
}

TEST(MatrixDeterminant, ZeroRowIsReportedAndFudged) {
    KOLV_Matrix m = Make(2, 2, {0, 0, 1, 2});
    testing::internal::CaptureStderr();
    float det = m.Determinant();
    // Row 0 is all zero, so the singular message is followed directly by the fudge message.
    // Decomposition carries on with 1e-20 as that pivot.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kSingular) + kFudge);
    // One row swap, pivots 1 and the substituted 1e-20.
    EXPECT_EQ(det, -1e-20f);
}

TEST(MatrixLU, PivotChoice) {
    const float nan = NAN;
    struct Case {
        const char* name;
        int n;
        std::vector<float> values;
        std::vector<int> index;
        float d;
        std::string messages;
    };
    const Case cases[] = {
        // Scaled candidates 1 and 1: the later row wins the tie.
        {"tie goes to the later row", 2, {1, 1, 1, -1}, {1, 1}, -1, ""},
        // Row 0's candidate is NaN and must not be taken.
        {"NaN candidate is never chosen", 2, {nan, 1, 1, 1}, {1, 1}, -1, ""},
        // Column 1's only candidate is infinity * 0 = NaN, so the pivot of
        // column 0 (row 0) stays chosen and the rows are swapped back.
        {"pivot persists when no row qualifies", 2, {1, 2, 0, 0}, {0, 0}, -1, kSingular},
        {"no swap needed", 2, {4, 1, 1, 3}, {0, 1}, 1, ""},
        // Row 0 (scale 1) moves to position 2 in column 0; its scale must go
        // with it, making column 1 a tie (1 and 1) that row 2 wins.  With the
        // stale scale 0.5 row 1 would win.
        {"scale follows the swapped row", 3, {0, 1, 0, 0, 1, 1, 1, 0, 2}, {2, 2, 2}, 1, ""},
    };
    // Each case gives the row index recorded per column and the sign d, which is 1 after an even
    // number of swaps and -1 after an odd one. In the scale case, column 0 swaps rows 0 and 2 and
    // column 1 swaps rows 1 and 2. Two swaps give d = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_Matrix m = Make(c.n, c.n, c.values);
        std::vector<int> index(c.n, -1);
        float d = 0;
        testing::internal::CaptureStderr();
        std::unique_ptr<KOLV_Matrix> lu = m.LUDecomposition(index.data(), &d);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        ASSERT_NE(lu, nullptr);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(d, c.d);
    }
}

TEST(MatrixLU, FactorsHoldLowerAndUpperTriangles) {
    struct Case {
        const char* name;
        std::vector<float> values;  // 2 x 2
        std::vector<float> lu;
        int index0;
        float d;
    };
    const Case cases[] = {
        // Scaled candidates 0.5 and 1: rows swap, L = [1 0; 0.25 1],
        // U = [4 2; 0 1.5].
        {"with a row swap", {1, 2, 4, 2}, {4, 2, 0.25f, 1.5f}, 1, -1},
        // The multiplier is 5 times the float reciprocal of 3, which differs
        // from 5 / 3 in the last bit.
        {"multiplier uses the reciprocal", {3, 0, 5, 10}, {3, 0, 5.0f * (1.0f / 3.0f), 10}, 0, 1},
    };
    // The two ways of computing 5/3 must differ in float, or the second case could not tell them
    // apart.
    EXPECT_NE(5.0f * (1.0f / 3.0f), 5.0f / 3.0f);
    // L and U share one matrix. U lies on and above the diagonal, and L's multipliers lie below
    // it, with L's unit diagonal implied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_Matrix m = Make(2, 2, c.values);
        int index[2];
        float d;
        std::unique_ptr<KOLV_Matrix> lu = m.LUDecomposition(index, &d);
        ASSERT_NE(lu, nullptr);
        EXPECT_EQ(Values(*lu), c.lu);
        EXPECT_EQ(index[0], c.index0);
        EXPECT_EQ(d, c.d);
    }
}

TEST(MatrixLU, BacksubstitutionSolvesASystem) {
    // Needs row swaps, so the permutation in index is exercised.
    const KOLV_Matrix a = Make(3, 3, {0, 2, 1, 1, 1, 0, 3, 0, 1});
    int index[3];
    float d;
    std::unique_ptr<KOLV_Matrix> lu = a.LUDecomposition(index, &d);
    ASSERT_NE(lu, nullptr);
    float b[3] = {7, 3, 6};
    // The right-hand side is overwritten with the solution. Check: 0*1 + 2*2 + 1*3 = 7, 1 + 2 = 3,
    // and 3*1 + 3 = 6.
    lu->LUBacksubstitution(index, b);
    EXPECT_NEAR(b[0], 1.0f, 1e-5f);
    EXPECT_NEAR(b[1], 2.0f, 1e-5f);
    EXPECT_NEAR(b[2], 3.0f, 1e-5f);
}

TEST(MatrixLU, Inverse) {
    KOLV_Matrix m = Make(2, 2, {4, 7, 2, 6});
    KOLV_Matrix inv(2, 2);
    m.Inverse(&inv);
    // The determinant is 4*6 - 7*2 = 10, so the inverse is [6 -7; -2 4] / 10.
    const float expected[] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(inv.mData[i], expected[i], 1e-6f) << "element " << i;

    // In place, and A * A^-1 = I for a matrix that needs pivoting.
    KOLV_Matrix p = Make(3, 3, {0, 2, 1, 1, 1, 0, 3, 0, 1});
    KOLV_Matrix original(p);
    // The inverse must come out right when written into its own input. original keeps a copy for
    // the product check.
    p.Inverse(&p);
    KOLV_Matrix product(3, 3);
    Multiply(&original, &p, &product);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(product.mData[i * 3 + j], i == j ? 1.0f : 0.0f, 1e-6f);
}

TEST(MatrixCofactor, DeterminantByExpansion) {
    struct Case {
        int n;
        std::vector<float> m;
        float expected;
    };
    const Case cases[] = {
        {0, {}, 0},
        {1, {5}, 5},
        {2, {1, 2, 3, 4}, -2},
        {3, {6, 1, 1, 4, -2, 5, 2, 8, 7}, -306},
        {4, {1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0}, 30},
    };
    // CofactorDeterminant takes a raw row-major array and its order, and order 0 gives 0. The
    // order-3 case repeats the LU general case and gets the same -306.
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.n));
        EXPECT_EQ(KOLV_Matrix::CofactorDeterminant(c.m.data(), c.n), c.expected);
    }
}

// ---------------------------------------------------------------- text form

TEST(MatrixText, PrintWritesOneLinePerRow) {
    struct Case {
        int rows, cols;
        std::vector<float> values;
        const char* text;
    };
    const Case cases[] = {
        {1, 2, {1, 2}, " 1.000000e+00 2.000000e+00\n"},
        {2,
         2,
         {-0.5f, 0, 1e-3f, 12345},
         " -5.000000e-01 0.000000e+00\n 1.000000e-03 1.234500e+04\n"},
    };
    // Each value is printed in exponent form with six digits after the point, preceded by one
    // space, and each row ends its line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FILE* fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        Make(c.rows, c.cols, c.values).Print(fp);
        EXPECT_EQ(ReadAll(fp), c.text);
        fclose(fp);
    }
}

TEST(MatrixText, ReadFromFileReadsWhatPrintWrites) {
    const KOLV_Matrix m = Make(2, 3, {1.5f, -2, 0.25f, 1e-3f, 12345, -7e10f});
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    // The file is rewound between Print and ReadFromFile, and the six values must read back equal
    // to what was printed.
    m.Print(fp);
    rewind(fp);
    KOLV_Matrix back(2, 3);
    EXPECT_TRUE(back.ReadFromFile(fp));
    EXPECT_EQ(Values(back), Values(m));
    fclose(fp);
}

TEST(MatrixText, ReadFromFileInput) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<float> expected;  // 2 x 2
    };
    const Case cases[] = {
        {"1 2 3 4", true, {1, 2, 3, 4}},     {"\t1\n\n2   3\r\n4\n\n", true, {1, 2, 3, 4}},
        {"1 2\n3\n", false, {9, 9, 9, 9}},    // short: unchanged
        {"1 2\nx 4\n", false, {9, 9, 9, 9}},  // malformed: unchanged
        {"", false, {9, 9, 9, 9}},
    };
    // A failed read, whether short, malformed or empty, must return false and print nothing. Any
    // failed read here also leaves every element at the sentinel 9. Any whitespace, including
    // "\r", separates values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FILE* fp = TempWith(c.text);
        ASSERT_NE(fp, nullptr);
        KOLV_Matrix m = Filled(2, 2, 9);
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.ReadFromFile(fp), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Values(m), c.expected);
        fclose(fp);
    }
}
