/*
 * Writes region outlines and hulls either as polygon text records or as DXF LINE entities, through
 * one FILE held by the base class. OpenFile opens the path, and DXF then writes its section
 * header. WritePolygon and WriteHull append records while the file is open and return without
 * writing once it is not. CloseFile writes any trailer and passes the file to KOLV_FinishWriting.
 * Text records are built in a buffer per call that is written in blocks and flushed when it goes
 * out of scope.
 */
#include "KOLV_PolygonOutput.h"

#include <cstring>

#include "KOLV_Tool.h"

KOLV_PolygonOutput::~KOLV_PolygonOutput() {
    // A file that never went through Close is closed here, without the failure check.
    if (mFile) std::fclose(mFile);
}

bool KOLV_PolygonOutput::Open(const char* path, const char* failureFormat) {
    mFile = std::fopen(path, "w");
    if (!mFile) {
        std::fprintf(stderr, failureFormat, path);
        return false;
    }
    // Only the pointer is stored, for KOLV_FinishWriting at close, so the caller's string must
    // outlive the open file.
    mPath = path;
    return true;
}

bool KOLV_PolygonOutput::Close() {
    if (!mFile) return true;
    FILE* file = mFile;
    // mFile is cleared first, so a second Close or the destructor does not close the file again.
    mFile = nullptr;
    return KOLV_FinishWriting(file, mPath);
}

// --- polygon text file -------------------------------------------------------

namespace {

// Point lines gathered in a buffer and written in blocks: outlines of large
// images run to millions of lines.  The numbers read as printf's %d.
class PointLines {
public:
    explicit PointLines(FILE* file) : mFile(file) {}
    ~PointLines() { Flush(); }
    PointLines(const PointLines&) = delete;
    PointLines& operator=(const PointLines&) = delete;

    void Point(int x, int y) {
        // 32 bytes leave room for two ints of at most 11 characters, a space and a newline, plus
        // the two bytes Header appends.
        if (mUsed > sizeof mText - 32) Flush();
        char* p = mText + mUsed;
        p = Int(p, x);
        *p++ = ' ';
        p = Int(p, y);
        *p++ = '\n';
        mUsed = size_t(p - mText);
    }
    void Header(int count, int marker, bool hole) {
        Point(count, marker);
        // Header reuses Point and turns its newline into a space before the hole flag: count 5,
        // marker 1 and a hole give "5 1 1".
        mText[mUsed - 1] = ' ';
        mText[mUsed++] = hole ? '1' : '0';
        mText[mUsed++] = '\n';
    }
    void Text(const char* text) {
        const size_t n = std::strlen(text);
        if (mUsed + n > sizeof mText) Flush();
        std::memcpy(mText + mUsed, text, n);
        mUsed += n;
    }
    void Flush() {
        if (mUsed > 0) std::fwrite(mText, 1, mUsed, mFile);
        mUsed = 0;
    }

private:
    static char* Int(char* p, int v) {
        // Negating through unsigned also handles the most negative int: 0u - unsigned(v) is its
        // magnitude with no signed overflow.
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        if (v < 0) *p++ = '-';
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (n > 0) *p++ = digits[--n];
        return p;
    }

    FILE* mFile;
    size_t mUsed = 0;
    char mText[16384];
};

}  // namespace

bool KOLV_PolygonText::OpenFile(const char* path) {
    return Open(path, "Could not open polygon file %s for write.\n");
}

bool KOLV_PolygonText::CloseFile() { return Close(); }

void KOLV_PolygonText::WritePolygon(int n, const KOLV_Point* points, int marker, bool hole) {
    if (!mFile || n < 1) return;
    // The buffer is written by PointLines' destructor when the function returns.
    PointLines lines(mFile);
    // One point is written once; an outline repeats its first point.
    lines.Header(n == 1 ? 1 : n + 1, marker, hole);
    for (int i = 0; i < n; ++i) lines.Point(points[i].mX, points[i].mY);
    if (n > 1) lines.Point(points[0].mX, points[0].mY);
    lines.Text("-1 -1\n");
}

void KOLV_PolygonText::WriteHull(int n, int hullSize, const KOLV_Point* points, int marker,
                                 bool hole) {
    if (!mFile || n < 1) return;
    PointLines lines(mFile);
    // A one-point hull is written on its own, whatever n is.
    if (hullSize == 1) {
        lines.Header(1, marker, hole);
        lines.Point(points[0].mX, points[0].mY);
        lines.Text("-1 -1\n");
        return;
    }
    // The upper chain (flag 1) runs forward over the sorted points and the lower chain (flag 2)
    // runs back from n - 2, so the end point is not repeated at the turn; hullSize must count
    // every point the two loops write.
    lines.Header(hullSize, marker, hole);
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & 1) lines.Point(points[i].mX, points[i].mY);
    for (int i = n - 2; i >= 0; --i)
        if (points[i].mZ & 2) lines.Point(points[i].mX, points[i].mY);
    lines.Text("-1 -1\n");
}

// --- DXF ---------------------------------------------------------------------
// Rows go into the X groups (10, 11) and columns into the Y groups (20, 21).

bool KOLV_PolygonDxf::OpenFile(const char* path) {
    if (!Open(path, "Could not open Polygon file %s for write.\n")) return false;
    // Opens the ENTITIES section; CloseFile writes the matching ENDSEC and EOF.
    std::fputs("0\nSECTION\n2\nENTITIES\n", mFile);
    return true;
}

bool KOLV_PolygonDxf::CloseFile() {
    // The trailer is written only while the file is open; Close then reports a write or close
    // failure.
    if (mFile) std::fputs("0\nENDSEC\n0\nEOF\n", mFile);
    return Close();
}

void KOLV_PolygonDxf::Line(const KOLV_Point& from, const KOLV_Point& to) {
    // Each LINE goes on layer 0 (group 8).
    std::fprintf(mFile, "0\nLINE\n8\n0\n10\n%d\n20\n%d\n11\n%d\n21\n%d\n", from.mY, from.mX,
                 to.mY, to.mX);
}

void KOLV_PolygonDxf::WritePolygon(int n, const KOLV_Point* points, int, bool) {
    // A single point produces no line here, while the text writer writes it alone.
    if (!mFile || n <= 1) return;
    for (int i = 0; i + 1 < n; ++i) Line(points[i], points[i + 1]);
    // Closes the outline with a line back to the first point.
    Line(points[n - 1], points[0]);
}

void KOLV_PolygonDxf::WriteHull(int n, int hullSize, const KOLV_Point* points, int, bool) {
    // One-point hulls produce nothing in DXF.
    if (!mFile || n < 1 || hullSize == 1) return;
    // Each chain point ends the open line and opens the next, so the outline
    // starts and ends with a line of length zero at the first point.
    KOLV_Point open = points[0];
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & 1) {
            Line(open, points[i]);
            open = points[i];
        }
    // The lower chain in reverse, from n - 2, heading back toward where the upper chain started.
    for (int i = n - 2; i >= 0; --i)
        if (points[i].mZ & 2) {
            Line(open, points[i]);
            open = points[i];
        }
    // The closing line back to the first point.
    Line(open, points[0]);
}
