// Dense single-precision matrix: pattern vectors (n x 1 columns), means,
// covariances and the linear algebra of the Gaussian classifiers.
//
// Every operation that produces a matrix writes into one the caller supplies,
// already of the right shape.  A wrong shape prints one message on stderr
// (no line end) and leaves the result untouched.  All arithmetic stays in
// float and accumulates in element order, so results are the same on every
// machine.
#ifndef KOLV_MATRIX_H
#define KOLV_MATRIX_H

#include <cstdio>
#include <memory>

class KOLV_Matrix {
public:
    int mRows;
    int mCols;
    int mNumElements;  // mRows * mCols
    float* mData;      // owned; element (i, j) is mData[i * mCols + j]

    // A rows x cols matrix of zeros.  Throws std::length_error for a negative
    // size or an element count that does not fit in an int.
    KOLV_Matrix(int rows, int cols);
    KOLV_Matrix(const KOLV_Matrix& other);
    KOLV_Matrix(KOLV_Matrix&& other) noexcept;  // leaves other as 0 x 0
    KOLV_Matrix& operator=(const KOLV_Matrix& other);
    KOLV_Matrix& operator=(KOLV_Matrix&& other) noexcept;
    ~KOLV_Matrix();

    void SetValues(float v);
    void ZeroOffDiagonal();

    // sqrt of the sum of squared elements; 0 for an empty matrix.
    float Magnitude() const;
    // Sum of the elements / element count (NaN for an empty matrix).
    float Mean() const;
    // Population standard deviation about the given mean.
    float StdDev(float mean) const;
    // True when any of this matrix's elements differs from other's element at
    // the same position (NaN counts as different).  other must hold at least
    // mNumElements elements.
    bool NotEqual(const KOLV_Matrix* other) const;

    // Element-wise: result = this / s, sqrt(this), this * this.
    void Divide(float s, KOLV_Matrix* result) const;
    void Sqrt(KOLV_Matrix* result) const;
    void Square(KOLV_Matrix* result) const;
    // result must be mCols x mRows; result may be this matrix.
    void Transpose(KOLV_Matrix* result) const;

    // result = inverse of this square matrix; result may be this matrix.
    void Inverse(KOLV_Matrix* result) const;
    // Determinant through LU decomposition; a running product that leaves
    // the float range is reported as 1e34 (too large) or 1e-34 (too small).
    float Determinant() const;

    // Crout LU decomposition with implicit partial pivoting of a copy of this
    // square matrix.  index receives mRows entries (the pivot row chosen for
    // each column), d the sign of the row permutation.  Returns null, with a
    // message, for a non-square matrix.
    std::unique_ptr<KOLV_Matrix> LUDecomposition(int* index, float* d) const;
    // On a matrix returned by LUDecomposition: solves A x = b in place in b
    // (mRows values) with the index from that decomposition.
    void LUBacksubstitution(const int* index, float* b) const;

    // Determinant of the n x n row-major array m by cofactor expansion along
    // the first row.  Order 1 gives m[0]; an order below 1 gives 0.
    static float CofactorDeterminant(const float* m, int n);

    // Each row as " %e" per element, then "\n".
    void Print(FILE* fp) const;
    // Reads mRows x mCols values separated by any white space (the form Print
    // writes).  Returns false, changing nothing, on short or malformed input.
    bool ReadFromFile(FILE* fp);
};

// Element-wise result = a + b, a - b, a / b: a and b of one shape, result of
// that shape.  result may be a or b.
void Add(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result);
void Subtract(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result);
void Divide(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result);
// Matrix product: b must have a's column count as rows, result must be
// a's rows x b's columns.  result may be a or b.
void Multiply(const KOLV_Matrix* a, const KOLV_Matrix* b, KOLV_Matrix* result);

#endif
