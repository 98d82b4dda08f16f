/*
 * Implements the dense float matrix. Construction and copying keep one owned row-major array of
 * mNumElements floats, and each producing operation checks the caller's result shape before
 * writing into it. Inverse and Determinant both run LUDecomposition on a copy of the matrix.
 * Inverse then calls LUBacksubstitution on that copy once per column of the identity, using the
 * same pivot index. CofactorDeterminant is a separate recursive path on raw arrays. Add, Subtract
 * and Divide share one shape-checking loop, and Multiply goes through a temporary when the result
 * is also an operand.
 */
#include "KOLV_Matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Multiplies in 64 bits, so 50000 x 50000 (2.5e9) is rejected as too many elements instead of
// wrapping; a 0 x n matrix gives a count of 0 and no array.
int CheckedCount(int rows, int cols) {
    if (rows < 0 || cols < 0) throw std::length_error("KOLV_Matrix: negative size");
    int64_t n = static_cast<int64_t>(rows) * static_cast<int64_t>(cols);
    if (n > INT_MAX) throw std::length_error("KOLV_Matrix: too many elements");
    return static_cast<int>(n);
}

// Compares only the row and column counts; the result's data pointer is never looked at.
bool HasShape(const KOLV_Matrix* m, int rows, int cols) {
    return m->mRows == rows && m->mCols == cols;
}

}  // namespace

KOLV_Matrix::KOLV_Matrix(int rows, int cols)
    : mRows(rows), mCols(cols), mNumElements(CheckedCount(rows, cols)), mData(nullptr) {
    // The trailing () value-initialises every element to 0.0f; an empty matrix keeps mData null,
    // and loops bounded by mNumElements then run zero times.
    if (mNumElements > 0) mData = new float[mNumElements]();
}

KOLV_Matrix::KOLV_Matrix(const KOLV_Matrix& other)
    : mRows(other.mRows), mCols(other.mCols), mNumElements(other.mNumElements), mData(nullptr) {
    if (mNumElements > 0) {
        mData = new float[mNumElements];
        std::copy(other.mData, other.mData + mNumElements, mData);
    }
}

KOLV_Matrix::KOLV_Matrix(KOLV_Matrix&& other) noexcept
    : mRows(other.mRows), mCols(other.mCols), mNumElements(other.mNumElements), mData(other.mData) {
    // The source becomes a 0 x 0 matrix with a null array, so its destructor frees nothing and it
    // can be assigned to again.
    other.mRows = other.mCols = other.mNumElements = 0;
    other.mData = nullptr;
}

KOLV_Matrix& KOLV_Matrix::operator=(const KOLV_Matrix& other) {
    if (this == &other) return *this;
    // With equal element counts the existing array is reused even when the shapes differ, so a 2 x
    // 3 target takes a 3 x 2 source without reallocating.
    if (mNumElements != other.mNumElements) {
        // Allocate first so a failure leaves this matrix as it was.
        float* data = other.mNumElements > 0 ? new float[other.mNumElements] : nullptr;
        delete[] mData;
        mData = data;
    }
    mRows = other.mRows;
    mCols = other.mCols;
    mNumElements = other.mNumElements;
    // Runs after the shape fields are updated; with zero elements nothing is copied.
    std::copy(other.mData, other.mData + other.mNumElements, mData);
    return *this;
}

KOLV_Matrix& KOLV_Matrix::operator=(KOLV_Matrix&& other) noexcept {
    if (this != &other) {
        // The old array is freed before the source's is taken over, and the source is emptied so
        // the array has a single owner.
        delete[] mData;
        mRows = other.mRows;
        mCols = other.mCols;
        mNumElements = other.mNumElements;
        mData = other.mData;
        other.mRows = other.mCols = other.mNumElements = 0;
        other.mData = nullptr;
    }
    return *this;
}

KOLV_Matrix::~KOLV_Matrix() {
    delete[] mData;
}

void KOLV_Matrix::SetValues(float v) {
    std::fill(mData, mData + mNumElements, v);
}

// Both sizes are walked, so a non-square matrix keeps only the elements (i, i) for i below the
// smaller of its two sizes.
void KOLV_Matrix::ZeroOffDiagonal() {
    for (int i = 0; i < mRows; i++)
        for (int j = 0; j < mCols; j++)
            if (i != j) mData[i * mCols + j] = 0.0f;
}

float KOLV_Matrix::Magnitude() const {
    float sum = 0.0f;
    for (int i = 0; i < mNumElements; i++) sum += mData[i] * mData[i];
    return sqrtf(sum);
}

float KOLV_Matrix::Mean() const {
    float sum = 0.0f;
    for (int i = 0; i < mNumElements; i++) sum += mData[i];
    return sum / static_cast<float>(mNumElements);
}

float KOLV_Matrix::StdDev(float mean) const {
    float sum = 0.0f;
    for (int i = 0; i < mNumElements; i++) {
        float diff = mData[i] - mean;
        sum += diff * diff;
    }
    return sqrtf(sum / static_cast<float>(mNumElements));
}

// The loop is bounded by this matrix's count alone; other's shape is never compared.
bool KOLV_Matrix::NotEqual(const KOLV_Matrix* other) const {
    for (int i = 0; i < mNumElements; i++)
        if (!(mData[i] == other->mData[i])) return true;
    return false;
}

void KOLV_Matrix::Divide(float s, KOLV_Matrix* result) const {
    if (!HasShape(result, mRows, mCols)) {
        fprintf(stderr, "Error: KOLV_Matrix::Divide - result must be a %d by %d matrix.", mRows,
                mCols);
        return;
    }
    // Each element is divided by s rather than multiplied by 1/s; s = 0 gives infinities or NaNs,
    // not a message.
    for (int i = 0; i < mNumElements; i++) result->mData[i] = mData[i] / s;
}

void KOLV_Matrix::Sqrt(KOLV_Matrix* result) const {
    if (!HasShape(result, mRows, mCols)) {
        fprintf(stderr, "Error: KOLV_Matrix sqrt result must be a %d by %d matrix.", mRows, mCols);
        return;
    }
    for (int i = 0; i < mNumElements; i++) result->mData[i] = sqrtf(mData[i]);
}

void KOLV_Matrix::Square(KOLV_Matrix* result) const {
    if (!HasShape(result, mRows, mCols)) {
        fprintf(stderr, "Error: KOLV_Matrix square result must be a %d by %d matrix.", mRows,
                mCols);
        return;
    }
    for (int i = 0; i < mNumElements; i++) result->mData[i] = mData[i] * mData[i];
}

void KOLV_Matrix::Transpose(KOLV_Matrix* result) const {
    // The shape is checked against the swapped sizes, so result == this can pass only when the
    // matrix is square.
    if (!HasShape(result, mCols, mRows)) {
        fprintf(stderr, "Error: KOLV_Matrix transpose result must be a %d by %d matrix.", mCols,
                mRows);
        return;
    }
    if (result == this) {
        // In place (square only, by the shape rule): swap across the diagonal.
        for (int i = 0; i < mRows; i++)
            for (int j = i + 1; j < mCols; j++)
                std::swap(result->mData[i * mCols + j], result->mData[j * mCols + i]);
        return;
    }
    // Element (i, j) of a 2 x 3 source goes to index j * 2 + i of the 3 x 2 result, so (0, 2)
    // lands at index 4.
    for (int i = 0; i < mRows; i++)
        for (int j = 0; j < mCols; j++) result->mData[j * mRows + i] = mData[i * mCols + j];
}

std::unique_ptr<KOLV_Matrix> KOLV_Matrix::LUDecomposition(int* index, float* d) const {
    if (mRows != mCols) {
        fprintf(stderr, "Error: KOLV_Matrix::LUDecomposition - matrix must be square.");
        return nullptr;
    }
    const int n = mRows;
    *d = 1.0f;

    // Implicit scaling: each row's pivot candidates are weighed by the
    // reciprocal of the row's largest magnitude.  A row of zeros is reported
    // and scaled by infinity; the decomposition still runs to the end.
    std::vector<float> scale(n);
    for (int i = 0; i < n; i++) {
        float big = 0.0f;
        for (int j = 0; j < mCols; j++) {
            float temp = fabsf(mData[i * mCols + j]);
            if (temp > big) big = temp;
        }
        if (big == 0.0f) {
            fprintf(stderr,
                    "Error: KOLV_Matrix::LUDecomposition - singular matrix cannot be decomposed.");
            scale[i] = INFINITY;
        } else {
            scale[i] = 1.0f / big;
        }
    }

    // The factorisation works on a full copy and leaves this matrix unchanged. The caller owns the
    // returned matrix: it holds L below the diagonal, with a unit diagonal implied, and U on and
    // above it.
    std::unique_ptr<KOLV_Matrix> lu(new KOLV_Matrix(*this));
    float* a = lu->mData;

    // Kept across columns on purpose: when every candidate of a column is NaN
    // the previous column's choice stands.
    int pivot = 0;
    // Crout order, column by column: the U entries above the diagonal, then the candidates on and
    // below it, then the pivot swap and the scaling of L. For [[4,3],[6,3]] the scales are 1/4 and
    // 1/6, so both column-0 candidates weigh 1. The tie goes to row 1, the rows swap and d becomes
    // -1, leaving 6 on the diagonal and 4/6 below it. Column 1 then gives U(1,1) = 3 - (4/6)*3 =
    // 1.
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            float sum = a[i * n + j];
            for (int k = 0; k < i; k++) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
        }

        float big = 0.0f;
        for (int i = j; i < n; i++) {
            float sum = a[i * n + j];
            for (int k = 0; k < j; k++) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
            // ">=" lets a later row win a tie; a NaN candidate never compares true.
            float candidate = scale[i] * fabsf(sum);
            if (candidate >= big) {
                big = candidate;
                pivot = i;
            }
        }

        // Whole rows are swapped, including the L part already computed. The displaced row's scale
        // moves into the pivot's slot, and scale[j] is not read again.
        if (pivot != j) {
            for (int k = 0; k < n; k++) std::swap(a[pivot * n + k], a[j * n + k]);
            *d = -*d;
            scale[pivot] = scale[j];
        }
        // index[j] records the swap made at step j; LUBacksubstitution replays the swaps in the
        // same order.
        index[j] = pivot;

        // A zero pivot is replaced by 1e-20, so the division below stays finite and the
        // factorisation runs on.
        if (a[j * n + j] == 0.0f) {
            fprintf(stderr, "KOLV_Matrix - Fudging pivot element to 1e-20");
            a[j * n + j] = 1e-20f;
        }

        // The last column has no rows below the diagonal to scale.
        if (j < n - 1) {
            float recip = 1.0f / a[j * n + j];
            for (int i = j + 1; i < n; i++) a[i * n + j] *= recip;
        }
    }
    return lu;
}

// Expects this to be the packed L/U matrix from LUDecomposition and index from the same call; b is
// overwritten with the solution.
void KOLV_Matrix::LUBacksubstitution(const int* index, float* b) const {
    const int n = mRows;

    // Forward pass; ii marks the first non-zero entry of b, so the leading
    // zeros of a unit right-hand side cost nothing.
    int ii = -1;
    // The forward pass solves L y = P b, applying the swap recorded in index[i] to b as it goes.
    for (int i = 0; i < n; i++) {
        int ip = index[i];
        float sum = b[ip];
        b[ip] = b[i];
        if (ii >= 0) {
            for (int j = ii; j < i; j++) sum -= mData[i * mCols + j] * b[j];
        } else if (sum != 0.0f) {  // NaN counts as non-zero
            ii = i;
        }
        b[i] = sum;
    }

    // Back substitution solves U x = y from the last row up. For [[4,3],[6,3]] and b = (1, 0), the
    // forward pass gives (0, 1). Then x1 = 1/1 = 1 and x0 = (0 - 3*1)/6 = -0.5, which is the first
    // column of the inverse.
    for (int i = n - 1; i >= 0; i--) {
        float sum = b[i];
        for (int j = i + 1; j < mCols; j++) sum -= mData[i * mCols + j] * b[j];
        b[i] = sum / mData[i * mCols + i];
    }
}

void KOLV_Matrix::Inverse(KOLV_Matrix* result) const {
    if (mRows != mCols) {
        fprintf(stderr, "Error: KOLV_Matrix must be square to take inverse.");
        return;
    }
    const int n = mRows;
    if (!HasShape(result, n, n)) {
        fprintf(stderr, "Error: KOLV_Matrix inverse result must be a %d by %d matrix.", n, n);
        return;
    }

    std::vector<int> index(n);
    float d;
    // The decomposition works on its own copy, so result may be this matrix.
    std::unique_ptr<KOLV_Matrix> lu = LUDecomposition(index.data(), &d);

    std::vector<float> col(n);
    // Column j of the inverse is the solution for the j-th unit vector; col is reset each time
    // because LUBacksubstitution overwrites it.
    for (int j = 0; j < n; j++) {
        std::fill(col.begin(), col.end(), 0.0f);
        col[j] = 1.0f;
        lu->LUBacksubstitution(index.data(), col.data());
        // lu is an independent copy, so writing into result, even when it is this matrix, does not
        // disturb the columns still to be solved.
        for (int i = 0; i < n; i++) result->mData[i * n + j] = col[i];
    }
}

float KOLV_Matrix::Determinant() const {
    if (mRows != mCols) {
        fprintf(stderr, "Error: KOLV_Matrix must be square to take determinant.");
        return 0.0f;
    }
    const int n = mRows;
    std::vector<int> index(n);
    float det;
    // det starts as the permutation sign, plus or minus 1, and is then multiplied by each diagonal
    // element of U. For [[4,3],[6,3]] that gives -1 * 6 * 1 = -6.
    std::unique_ptr<KOLV_Matrix> lu = LUDecomposition(index.data(), &det);

    // The running product is checked before each multiply, never after the
    // last one: a product that only leaves the range at the end is returned
    // as it is (possibly infinite or zero).
    bool overflow = false;
    bool underflow = false;
    for (int i = 0; i < n; i++) {
        // The limits are the real numbers 1e30 and 1e-30: compared in double,
        // a product of 1e30f (just above 1e30) counts as an overflow.
        const double mag = fabsf(det);
        if (mag > 1e30)
            overflow = true;
        else if (mag < 1e-30)
            underflow = true;
        det *= lu->mData[i * n + i];
    }
    // Underflow is tested first, so a product that fell below 1e-30 at one step and exceeded 1e30
    // at another reports 1e-34.
    if (underflow) return 1e-34f;
    if (overflow) return 1e34f;
    return det;
}

// Recurses on (n-1) x (n-1) minors, so the work grows as n factorial; each level allocates its own
// minor buffer.
float KOLV_Matrix::CofactorDeterminant(const float* m, int n) {
    if (n < 1) return 0.0f;
    if (n == 1) return m[0];
    if (n == 2) return m[0] * m[3] - m[1] * m[2];

    const int sub = n - 1;
    std::vector<float> minor(static_cast<size_t>(sub) * sub);
    float det = 0.0f;
    for (int c = 0; c < n; c++) {
        int pos = 0;
        // The minor for column c drops row 0 and column c and copies the rest row by row; for n =
        // 3 and c = 1 it holds m[3], m[5], m[6] and m[8].
        for (int r = 1; r < n; r++)
            for (int k = 0; k < n; k++)
                if (k != c) minor[pos++] = m[r * n + k];
        // Signs alternate +, -, + across the first row.
        float sign = (c % 2 == 0) ? 1.0f : -1.0f;
        det += sign * m[c] * CofactorDeterminant(minor.data(), sub);
    }
    return det;
}

void KOLV_Matrix::Print(FILE* fp) const {
    for (int i = 0; i < mRows; i++) {
        for (int j = 0; j < mCols; j++)
            fprintf(fp, " %e", static_cast<double>(mData[i * mCols + j]));
        fprintf(fp, "\n");
    }
}

// Values go into a separate buffer first, so a read that fails part way leaves mData unchanged.
bool KOLV_Matrix::ReadFromFile(FILE* fp) {
    std::vector<float> values(static_cast<size_t>(mNumElements));
    for (int i = 0; i < mRows; i++) {
        for (int j = 0; j < mCols; j++)
            if (fscanf(fp, "%f", &values[static_cast<size_t>(i) * mCols + j]) != 1) return false;
        // The "\n" format skips any white space. It fails the read only when fscanf returns EOF
        // together with a stream error, not at a clean end of file.
        if (fscanf(fp, "\n") == EOF && ferror(fp)) return false;
    }
    // Runs only after every row has been read, replacing all mNumElements values at once.
    std::copy(values.begin(), values.end(), mData);
    return true;
}

namespace {

// The element-wise operations of two matrices share their shape rules: a and
// b of one shape, result of b's shape.  `mismatch` names the operation in the
// first message (a's shape, then b's).
template <class Op>
void ElementWise(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result, const char* name,
                 const char* mismatch, Op op) {
    // a must match b's shape, and result must match b's shape as well; each failure prints its own
    // message and returns before any element is written.
    if (!HasShape(a, b->mRows, b->mCols)) {
        fprintf(stderr, mismatch, a->mRows, a->mCols, b->mRows, b->mCols);
        return;
    }
    if (!HasShape(result, b->mRows, b->mCols)) {
        fprintf(stderr, "Error: KOLV_Matrix::%s - result must be a %d by %d matrix.", name,
                b->mRows, b->mCols);
        return;
    }
    // Index i walks the same position in all three arrays, so each element is read before it is
    // written, and result may be a or b.
    for (int i = 0; i < a->mNumElements; i++) result->mData[i] = op(a->mData[i], b->mData[i]);
}

}  // namespace

void Add(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result) {
    ElementWise(a, b, result, "Add",
                "Error: KOLV_Matrix::Add - cannot add %d by %d matrix to %d by %d matrix.",
                [](float x, float y) { return x + y; });
}

void Subtract(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result) {
    ElementWise(
        a, b, result, "Subtract",
        "Error: KOLV_Matrix::Subtract - cannot subtract %d by %d matrix to %d by %d matrix.",
        [](float x, float y) { return x - y; });
}

void Divide(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result) {
    ElementWise(a, b, result, "Divide",
                "Error: KOLV_Matrix::Divide - cannot divide %d by %d matrix by %d by %d matrix.",
                [](float x, float y) { return x / y; });
}

void Multiply(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result) {
    // Only the inner sizes must agree: a 2 x 3 times a 3 x 4 gives a 2 x 4.
    if (b->mRows != a->mCols) {
        fprintf(
            stderr,
            "Error: KOLV_Matrix::Multiply - cannot multiply %d by %d matrix to %d by %d matrix.",
            a->mRows, a->mCols, b->mRows, b->mCols);
        return;
    }
    if (!HasShape(result, a->mRows, b->mCols)) {
        fprintf(stderr, "Error: KOLV_Matrix::Multiply - result must be a %d by %d matrix.",
                a->mRows, b->mCols);
        return;
    }

    // A result that is also an operand would be overwritten while still being
    // read, so the product goes through a temporary then.
    KOLV_Matrix* out = result;
    std::unique_ptr<KOLV_Matrix> temp;
    // When result is an operand, the product goes into a fresh zeroed matrix of result's shape,
    // which is copied back at the end.
    if (result == a || result == b) {
        temp.reset(new KOLV_Matrix(a->mRows, b->mCols));
        out = temp.get();
    }

    const int rows = a->mRows, inner = a->mCols, cols = b->mCols;
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            float sum = 0.0f;
            // Each sum accumulates k in increasing order, taking row i of a against column j of b.
            for (int k = 0; k < inner; k++) sum += a->mData[i * inner + k] * b->mData[k * cols + j];
            out->mData[i * cols + j] = sum;
        }
    }
    if (temp) std::copy(temp->mData, temp->mData + temp->mNumElements, result->mData);
}
