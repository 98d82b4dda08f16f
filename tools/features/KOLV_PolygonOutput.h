// Writers of region outlines and hulls: the polygon text file (a header line
// "<points> <marker> <hole>", the points, "-1 -1") and DXF LINE entities.
#ifndef KOLV_POLYGON_OUTPUT_H
#define KOLV_POLYGON_OUTPUT_H

#include <cstdio>

#include "KOLV_Point.h"

class KOLV_PolygonOutput {
public:
    KOLV_PolygonOutput() : mFile(nullptr), mPath(nullptr) {}
    virtual ~KOLV_PolygonOutput();
    KOLV_PolygonOutput(const KOLV_PolygonOutput&) = delete;
    KOLV_PolygonOutput& operator=(const KOLV_PolygonOutput&) = delete;

    // Opens path for writing; prints the writer's message on stderr and
    // returns false when it cannot.
    virtual bool OpenFile(const char* path) = 0;
    // Writes the trailer (if any) and closes; false (with a message) when a
    // write or the close failed.
    virtual bool CloseFile() = 0;
    // A traced outline of n points (the closing point is added here).
    virtual void WritePolygon(int n, const KOLV_Point* points, int marker, bool hole) = 0;
    // A hull of a region of n points sorted by x, then y, whose third
    // components carry the chain flags (1 upper, 2 lower).
    virtual void WriteHull(int n, int hullSize, const KOLV_Point* points, int marker,
                           bool hole) = 0;

protected:
    bool Open(const char* path, const char* failureFormat);
    bool Close();

    FILE* mFile;
    const char* mPath;
};

class KOLV_PolygonText : public virtual KOLV_PolygonOutput {
public:
    bool OpenFile(const char* path) override;
    bool CloseFile() override;
    void WritePolygon(int n, const KOLV_Point* points, int marker, bool hole) override;
    void WriteHull(int n, int hullSize, const KOLV_Point* points, int marker,
                   bool hole) override;
};

class KOLV_PolygonDxf : public virtual KOLV_PolygonOutput {
public:
    bool OpenFile(const char* path) override;
    bool CloseFile() override;
    void WritePolygon(int n, const KOLV_Point* points, int marker, bool hole) override;
    void WriteHull(int n, int hullSize, const KOLV_Point* points, int marker,
                   bool hole) override;

private:
    void Line(const KOLV_Point& from, const KOLV_Point& to);
};

#endif
