#include "KOLV_PolygonOutput.h"

#include "KOLV_Tool.h"

KOLV_PolygonOutput::~KOLV_PolygonOutput() {
    if (mFile) std::fclose(mFile);
}

bool KOLV_PolygonOutput::Open(const char* path, const char* failureFormat) {
    mFile = std::fopen(path, "w");
    if (!mFile) {
        std::fprintf(stderr, failureFormat, path);
        return false;
    }
    mPath = path;
    return true;
}

bool KOLV_PolygonOutput::Close() {
    if (!mFile) return true;
    FILE* file = mFile;
    mFile = nullptr;
    return KOLV_FinishWriting(file, mPath);
}

// --- polygon text file -------------------------------------------------------

bool KOLV_PolygonText::OpenFile(const char* path) {
    return Open(path, "Could not open polygon file %s for write.\n");
}

bool KOLV_PolygonText::CloseFile() { return Close(); }

void KOLV_PolygonText::WritePolygon(int n, const KOLV_Point* points, int marker, bool hole) {
    if (!mFile || n < 1) return;
    if (n == 1) {
        std::fprintf(mFile, "%d %d %d\n%d %d\n-1 -1\n", 1, marker, int(hole), points[0].mX,
                     points[0].mY);
        return;
    }
    std::fprintf(mFile, "%d %d %d\n", n + 1, marker, int(hole));
    for (int i = 0; i < n; ++i) std::fprintf(mFile, "%d %d\n", points[i].mX, points[i].mY);
    std::fprintf(mFile, "%d %d\n-1 -1\n", points[0].mX, points[0].mY);
}

void KOLV_PolygonText::WriteHull(int n, int hullSize, const KOLV_Point* points, int marker,
                                 bool hole) {
    if (!mFile || n < 1) return;
    if (hullSize == 1) {
        std::fprintf(mFile, "%d %d %d\n%d %d\n-1 -1\n", 1, marker, int(hole), points[0].mX,
                     points[0].mY);
        return;
    }
    std::fprintf(mFile, "%d %d %d\n", hullSize, marker, int(hole));
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & 1) std::fprintf(mFile, "%d %d\n", points[i].mX, points[i].mY);
    for (int i = n - 2; i >= 0; --i)
        if (points[i].mZ & 2) std::fprintf(mFile, "%d %d\n", points[i].mX, points[i].mY);
    std::fputs("-1 -1\n", mFile);
}

// --- DXF ---------------------------------------------------------------------
// Rows go into the X groups (10, 11) and columns into the Y groups (20, 21).

bool KOLV_PolygonDxf::OpenFile(const char* path) {
    if (!Open(path, "Could not open Polygon file %s for write.\n")) return false;
    std::fputs("0\nSECTION\n2\nENTITIES\n", mFile);
    return true;
}

bool KOLV_PolygonDxf::CloseFile() {
    if (mFile) std::fputs("0\nENDSEC\n0\nEOF\n", mFile);
    return Close();
}

void KOLV_PolygonDxf::Line(const KOLV_Point& from, const KOLV_Point& to) {
    std::fprintf(mFile, "0\nLINE\n8\n0\n10\n%d\n20\n%d\n11\n%d\n21\n%d\n", from.mY, from.mX,
                 to.mY, to.mX);
}

void KOLV_PolygonDxf::WritePolygon(int n, const KOLV_Point* points, int, bool) {
    if (!mFile || n <= 1) return;
    for (int i = 0; i + 1 < n; ++i) Line(points[i], points[i + 1]);
    Line(points[n - 1], points[0]);
}

void KOLV_PolygonDxf::WriteHull(int n, int hullSize, const KOLV_Point* points, int, bool) {
    if (!mFile || n < 1 || hullSize == 1) return;
    // Each chain point ends the open line and opens the next, so the outline
    // starts and ends with a line of length zero at the first point.
    KOLV_Point open = points[0];
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & 1) {
            Line(open, points[i]);
            open = points[i];
        }
    for (int i = n - 2; i >= 0; --i)
        if (points[i].mZ & 2) {
            Line(open, points[i]);
            open = points[i];
        }
    Line(open, points[0]);
}
