// Times the readers of outside files on generated inputs: a 2048 x 2048
// MONOCHROME2 DICOM image (explicit VR little endian) read with ReadDicom,
// and a full-size model file (361 lines of 576 records of 289 floats, 240 MB)
// turned into its eleven parameter images.  Prints the best wall time in
// milliseconds of several runs, with the inputs in the page cache.
//
// With a directory as the first argument, the inputs and outputs stay there,
// for outside_readers.py to time pydicom and numpy on the same files; with
// none, they are written in a directory of the bench's own in $TMPDIR (or
// the system's temporary directory), removed at the end.
//
// Usage: bench_outside_readers [directory]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KOLV_Dicom.h"
#include "KOLV_OutsideGrids.h"
#include "bench_support.h"

namespace {

double Millis(int runs, const std::function<void()>& run) {
    double best = 0.0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

void Le16(std::string& out, unsigned v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void Le32(std::string& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// An explicit-VR element with a 16-bit length, or a 32-bit one for OB/OW.
void Element(std::string& out, unsigned group, unsigned element, const char* vr,
             const std::string& value) {
    Le16(out, group);
    Le16(out, element);
    out.append(vr, 2);
    const std::string v(vr, 2);
    if (v == "OB" || v == "OW") {
        Le16(out, 0);
        Le32(out, uint32_t(value.size()));
    } else {
        Le16(out, unsigned(value.size()));
    }
    out += value;
}

std::string Us(unsigned v) {
    std::string s;
    Le16(s, v);
    return s;
}

void WriteDicom(const std::string& path, int n) {
    std::string meta;
    Element(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    Element(meta, 0x0002, 0x0002, "UI", std::string("1.2.840.10008.5.1.4.1.1.7\0", 26));
    Element(meta, 0x0002, 0x0003, "UI", std::string("1.2.3.4.5.6.7.8.9\0", 18));
    Element(meta, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
    std::string file(128, '\0');
    file += "DICM";
    std::string length;
    Le32(length, uint32_t(meta.size()));
    Element(file, 0x0002, 0x0000, "UL", length);
    file += meta;
    Element(file, 0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7\0", 26));
    Element(file, 0x0008, 0x0018, "UI", std::string("1.2.3.4.5.6.7.8.9\0", 18));
    Element(file, 0x0028, 0x0002, "US", Us(1));
    Element(file, 0x0028, 0x0004, "CS", "MONOCHROME2 ");
    Element(file, 0x0028, 0x0010, "US", Us(unsigned(n)));
    Element(file, 0x0028, 0x0011, "US", Us(unsigned(n)));
    Element(file, 0x0028, 0x0100, "US", Us(16));
    Element(file, 0x0028, 0x0101, "US", Us(16));
    Element(file, 0x0028, 0x0102, "US", Us(15));
    Element(file, 0x0028, 0x0103, "US", Us(0));
    std::string pixels;
    pixels.reserve(size_t(2) * n * n);
    std::mt19937 random(7);
    for (long i = 0; i < long(n) * n; ++i) Le16(pixels, random() % 16385);
    Element(file, 0x7FE0, 0x0010, "OW", pixels);
    bench::WriteBytes(path, file.data(), file.size());
}

void WriteModel(const std::string& path) {
    bench::Output f(path);
    std::vector<float> line(size_t(kGadsColumns) * kGadsRecordValues);
    for (int k = 0; k < kGadsRows; ++k) {
        for (size_t i = 0; i < line.size(); ++i) line[i] = float(k) + float(i % 1000) * 0.001f;
        f.Put(line.data(), sizeof(float) * line.size());
    }
    f.Close();
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_outside_readers [directory]");
    bench::WorkDir work("bench_outside_readers", argc > 1 ? argv[1] : nullptr);
    const std::string dir = argc > 1 ? argv[1] : work.Dir();
    printf("files in %s\n", dir.c_str());
    const std::string dicom = work.Keep("bench.dcm");
    const std::string model = work.Keep("bench.gads");
    for (const KOLV_GadsParameter& p : kGadsParameters)
        work.Keep(std::string("g_") + p.name + ".bin");
    WriteDicom(dicom, 2048);
    WriteModel(model);

    // ReadDicom prints two lines per call; keep them off the figures.
    fflush(stdout);
    FILE* saved = fdopen(dup(fileno(stdout)), "w");
    if (!saved || !freopen("/dev/null", "w", stdout))
        bench::Fail("cannot send the readers' lines to /dev/null: %s", std::strerror(errno));
    int columns = 0;
    int rows = 0;
    const double dicomMs = Millis(20, [&] {
        const std::unique_ptr<float[]> v = ReadDicom(dicom.c_str(), &columns, &rows, false);
        if (!v) bench::Fail("ReadDicom cannot read %s", dicom.c_str());
    });
    const std::string base = work.Keeps() ? dir + "/g" : work.Path("g");
    const double gadsMs = Millis(3, [&] {
        if (KOLV_RunGadsToImage(model.c_str(), base.c_str()) != 0)
            bench::Fail("KOLV_RunGadsToImage cannot turn %s into %s_*.bin", model.c_str(),
                        base.c_str());
    });
    fprintf(saved, "ReadDicom 2048 x 2048:            %8.1f ms\n", dicomMs);
    fprintf(saved, "KOLV_RunGadsToImage (eleven files): %8.1f ms\n", gadsMs);
    if (fclose(saved) != 0) bench::Fail("cannot write the figures: %s", std::strerror(errno));
    work.Done();
    return 0;
}
