// Writes a feature file of 1,000,000 samples of 10 features (about 84 MB of
// records) through the library's sample writer, then reads it back sample by
// sample, printing MB/s for each.  Its peer numpy_feature.py reads the same
// file with numpy.fromfile.  Goals: writing at least 100 MB/s, reading within
// twice numpy's time.
//
// Usage: bench_gsf_feature [directory for the files, default $TMPDIR or /tmp]
//        (the feature file is left in the directory given as
//        bench_feature.gsff for the peer)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GSFFeature.h"
#include "bench_support.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const int kSamples = 1000000;
const int kFeatures = 10;

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_gsf_feature [directory]");
    bench::WorkDir work("bench_gsf_feature", argc > 1 ? argv[1] : nullptr);
    const std::string parameters = work.Path("bench_feature.par");
    const std::string output = work.Keep("bench_feature.gsff");
    {
        bench::Output p(parameters, "w");
        fprintf(p.get(), "inputfilename %s\noutputfilename %s\n", parameters.c_str(),
                output.c_str());
        for (int k = 1; k <= kFeatures; ++k) fprintf(p.get(), "feature ch%d\n", k);
        p.Close();
    }

    GSFFeatureSetOverwritePromptOff();
    static GSFFeatureFile file;
    GSFFeatureCreateFile(parameters.c_str(), &file, nullptr);
    const int64_t start = file.DataStart;
    auto t0 = std::chrono::steady_clock::now();
    for (int s = 0; s < kSamples; ++s) {
        file.Pixel.Class = static_cast<float>(s % 7);
        file.Pixel.Latitude = static_cast<float>(s % 180) - 90.0f;
        file.Pixel.Longitude = static_cast<float>(s % 360) - 180.0f;
        file.Pixel.JulianDay = static_cast<float>(s % 365);
        file.Pixel.Year = 2020.0f;
        for (int k = 0; k < kFeatures; ++k)
            file.FeatureValues[k] = static_cast<float>(s) * 0.001f + static_cast<float>(k);
        GSFFeatureWriteSampleToFile(&file);
    }
    GSFFeatureCloseFile(&file);
    const double written = Seconds(t0);
    const double mb = static_cast<double>(kSamples) * (44 + 4 * kFeatures) / 1e6;

    t0 = std::chrono::steady_clock::now();
    GSFFeatureOpenFile(output.c_str(), &file);
    double sum = 0.0;
    int read = 0;
    while (GSFFeatureReadSampleFromFile(&file)) {
        sum += static_cast<double>(file.FeatureValues[kFeatures - 1]) + file.Pixel.Latitude;
        ++read;
    }
    GSFFeatureCloseFile(&file);
    const double readTime = Seconds(t0);
    printf("header %lld bytes, %d samples of %d features, %.1f MB of records\n",
           static_cast<long long>(start), read, kFeatures, mb);
    printf("write %.3f s  %.0f MB/s\n", written, mb / written);
    printf("read  %.3f s  %.0f MB/s  (checksum %.6g)\n", readTime, mb / readTime, sum);
    if (read != kSamples)
        bench::Fail("%s: %d samples read of %d written", output.c_str(), read, kSamples);
    work.Done();
    return 0;
}
