// Times the GIF module on a 4096 x 4096 float field (pass another size as the
// first argument): grey writing, writing through a colour table made by the
// colour-table writer (a table that is not in order), and both readers, each
// beside libgd alone doing the same GIF work on the same indices.  Prints the
// best wall time in milliseconds of seven runs per call, taken in turns with
// the runs they are compared with, and the ratios against their goals (each
// call within 1.3 x libgd alone, table writing within 1.2 x grey writing).
// The readers' output is four (grey) and twelve (colour) times the bytes of
// libgd's own image, so the time to fill that many new float planes is
// printed too, as the floor any reader pays.
//
// With a directory as the second argument, grey.gif and table.gif stay
// there, for pil_gif.py to time Pillow on; all else, and with no directory
// everything, is written in a directory of the bench's own (in the one
// given, else in $TMPDIR or the system's temporary directory), removed at
// the end.
//
// Usage: bench_gif [size] [directory]
#include <gd.h>
#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KOLV_ColorTable.h"
#include "KOLV_Gif.h"
#include "bench_support.h"

namespace {

// Best wall times in milliseconds of several rounds in which every run takes
// its turn: a call and the libgd work it is held against meet the same load
// on a shared machine, rather than one of them a burst the other missed.
std::vector<double> BestOfRounds(const std::vector<std::function<void()>>& runs) {
    std::vector<double> best(runs.size(), 0.0);
    for (int round = 0; round < 7; ++round) {
        for (size_t r = 0; r < runs.size(); ++r) {
            const auto start = std::chrono::steady_clock::now();
            runs[r]();
            const auto end = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            if (round == 0 || ms < best[r]) best[r] = ms;
        }
    }
    return best;
}

// libgd alone: the same indices and palette into a GIF file.
void GdWrite(const std::string& path, int n, const std::vector<unsigned char>& index,
             const int* red, const int* green, const int* blue) {
    gdImagePtr im = gdImageCreate(n, n);
    for (int y = 0; y < n; ++y) {
        const unsigned char* src = index.data() + size_t(y) * size_t(n);
        std::copy(src, src + n, im->pixels[y]);
    }
    for (int i = 0; i < 256; ++i) {
        im->red[i] = red[i];
        im->green[i] = green[i];
        im->blue[i] = blue[i];
        im->open[i] = 0;
    }
    im->colorsTotal = 256;
    bench::Output f(path);
    gdImageGif(im, f.get());
    f.Close();
    gdImageDestroy(im);
}

// libgd alone: decode the file.
void GdRead(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) bench::Fail("cannot read %s: %s", path.c_str(), std::strerror(errno));
    gdImagePtr im = gdImageCreateFromGif(f);
    std::fclose(f);
    if (!im) bench::Fail("libgd cannot decode %s", path.c_str());
    gdImageDestroy(im);
}

// Calls madvise on the whole `align`-sized blocks of [start, start + bytes).
void AdviseBlocks(void* start, size_t bytes, uintptr_t align, int advice) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + align - 1) & ~(align - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(align - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}

// What any reader pays for its output alone: new float planes of the
// field's size written once (with the huge-page hint and the one-call
// mapping of their pages that the module gives them).
void TouchPlanes(size_t count, int planes) {
    for (int p = 0; p < planes; ++p) {
        std::unique_ptr<float[]> plane(new float[count]);
        AdviseBlocks(plane.get(), count * sizeof(float), uintptr_t(2) << 20, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        AdviseBlocks(plane.get(), count * sizeof(float), 4096, MADV_POPULATE_WRITE);
#endif
        std::fill(plane.get(), plane.get() + count, 1.0f);
        volatile float keep = plane[count / 2];
        (void)keep;
    }
}

void Report(const char* what, double ms, double base, double goal) {
    std::printf("%-28s %9.1f ms   %5.2f x  (goal <= %.1f)\n", what, ms, ms / base, goal);
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_gif [size] [directory]";
    bench::AtMost(argc, argv, 2, usage);
    const int n = argc > 1 ? int(bench::Whole(argv[1], 1, 65535, usage)) : 4096;
    bench::WorkDir work("bench_gif", argc > 2 ? argv[2] : nullptr);
    const std::string dir = argc > 2 ? argv[2] : work.Dir();
    const std::string grey = work.Keep("grey.gif"), table = work.Keep("table.gif"),
                      gd = work.Path("gd.gif"), tablePath = work.Path("table.txt");

    // A smooth field with some noise, values in about [-1, 5].
    std::vector<float> field(size_t(n) * size_t(n));
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            field[size_t(y) * n + x] =
                2.0f + 2.0f * std::sin(x * 0.003f) * std::cos(y * 0.002f) + noise(rng);
        }
    }
    if (!KOLV_WriteColorTableFile(tablePath.c_str(), 0.0f, 4.0f))
        bench::Fail("cannot write the colour table %s", tablePath.c_str());
    KOLV_ColorTable colours(0.0f, 1.0f);
    if (!colours.ReadTxtFile(tablePath.c_str()))
        bench::Fail("cannot read the colour table %s", tablePath.c_str());

    // The same indices the module computes, for libgd alone.
    float m = 0.0f;
    for (float v : field) m = v > m ? v : m;
    const float scale = m >= 1.0f ? 255.0f / m : 255.0f;
    std::vector<unsigned char> greyIndex(field.size()), tableIndex(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const float s = scale * field[i];
        greyIndex[i] = static_cast<unsigned char>(s < 0.0f ? 0 : s > 255.0f ? 255 : int(s));
        tableIndex[i] = static_cast<unsigned char>(colours.LookupIndex(field[i]));
    }
    int greyPalette[256];
    for (int i = 0; i < 256; ++i) greyPalette[i] = i;

    std::printf("field %d x %d float, GIFs in %s\n", n, n, dir.c_str());
    const std::vector<double> writes = BestOfRounds({
        [&] { GdWrite(gd, n, greyIndex, greyPalette, greyPalette, greyPalette); },
        [&] {
            if (!KOLV_WriteGif(grey.c_str(), n, n, field.data()))
                bench::Fail("cannot write %s", grey.c_str());
        },
        [&] { GdWrite(gd, n, tableIndex, colours.mRed, colours.mGreen, colours.mBlue); },
        [&] {
            if (!KOLV_WriteGif(table.c_str(), &colours, n, n, field.data()))
                bench::Fail("cannot write %s", table.c_str());
        },
    });
    const double gdGrey = writes[0], writeGrey = writes[1], gdTable = writes[2],
                 writeTable = writes[3];
    const std::vector<double> reads = BestOfRounds({
        [&] { GdRead(grey); },
        [&] {
            int w, h;
            std::unique_ptr<float[]> v(KOLV_ReadGif(grey.c_str(), w, h, false));
            if (!v) bench::Fail("cannot read %s", grey.c_str());
        },
        [&] { GdRead(table); },
        [&] {
            int w, h;
            float *r = nullptr, *g = nullptr, *b = nullptr;
            if (!KOLV_ReadColorGif(table.c_str(), w, h, r, g, b, false))
                bench::Fail("cannot read %s", table.c_str());
            delete[] r;
            delete[] g;
            delete[] b;
        },
        [&] { TouchPlanes(field.size(), 1); },
        [&] { TouchPlanes(field.size(), 3); },
    });
    const double gdRead = reads[0], readGrey = reads[1], gdReadTable = reads[2],
                 readColour = reads[3], onePlane = reads[4], threePlanes = reads[5];

    std::printf("libgd alone: write grey %.1f ms, write table indices %.1f ms, "
                "read grey %.1f ms, read table GIF %.1f ms\n",
                gdGrey, gdTable, gdRead, gdReadTable);
    Report("KOLV_WriteGif grey", writeGrey, gdGrey, 1.3);
    Report("KOLV_WriteGif table", writeTable, gdTable, 1.3);
    Report("KOLV_ReadGif", readGrey, gdRead, 1.3);
    Report("KOLV_ReadColorGif", readColour, gdReadTable, 1.3);
    Report("table write vs grey write", writeTable, writeGrey, 1.2);
    std::printf("output floor: one new float plane %.1f ms, three %.1f ms\n", onePlane,
                threePlanes);
    Report("KOLV_ReadGif vs libgd + floor", readGrey, gdRead + onePlane, 1.3);
    Report("KOLV_ReadColorGif vs libgd + floor", readColour, gdReadTable + threePlanes, 1.3);
    work.Done();
    return 0;
}
