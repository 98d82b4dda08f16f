// fuzz_make_seeds <corpus directory>: writes the seed files of every fuzz
// corpus (<dir>/<target>/seed-*) with the project's own writers, plus a few
// files assembled by hand in layouts no writer of ours produces (the other
// byte order, optional parts left out, text laid out freely).  Files a fault
// was found with are kept beside the seeds under their own names and are
// never rewritten here.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GSF.h"
#include "GSFFeature.h"
#include "GSFMask.h"
#include "GsfCombine.h"
#include "GsfPrograms.h"
#include "KOLV_BayesClassifier.h"
#include "KOLV_BayesNetwork.h"
#include "KOLV_CBEA.h"
#include "KOLV_ColorTable.h"
#include "KOLV_Gif.h"
#include "KOLV_HTree.h"
#include "KOLV_Histogram.h"
#include "KOLV_Image.h"
#include "KOLV_ImageARSet.h"
#include "KOLV_MinMaxNormalizer.h"
#include "KOLV_MpmdClassifier.h"
#include "KOLV_Network.h"
#include "KOLV_PatternSet.h"
#include "KOLV_RuleMining.h"
#include "KOLV_RulePrograms.h"
#include "KOLV_SvmClassifier.h"
#include "KOLV_TropicalClusters.h"
#include "dicom_fixture.h"
#include "feature_fixture.h"
#include "gif_test_util.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;

std::string Seed(const std::string& target, const std::string& name) {
    const fs::path dir = fs::path(gRoot) / target;
    fs::create_directories(dir);
    return (dir / ("seed-" + name)).string();
}

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_make_seeds: could not write %s\n", what.c_str());
        std::exit(1);
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), path);
}

// ---------------------------------------------------------------------------
// Images

KOLV_Image Ramp(int w, int h, int d) {
    KOLV_Image image(KOLV_Point(w, h, d));
    const size_t n = static_cast<size_t>(w) * h * d;
    for (size_t i = 0; i < n; ++i) image.mData[i] = static_cast<float>(i) * 0.5f - 3.0f;
    return image;
}

void ImageSeeds() {
    Check(Ramp(3, 2, 1).WriteBinFile(Seed("image_bin", "3x2x1.bin").c_str(), true), "image");
    Check(Ramp(4, 3, 2).WriteBinFile(Seed("image_bin", "4x3x2.bin").c_str(), true), "image");
    Check(Ramp(1, 1, 1).WriteBinFile(Seed("image_bin", "1x1x1.bin").c_str(), true), "image");
    KOLV_Image special = Ramp(4, 1, 1);
    special.mData[0] = std::numeric_limits<float>::quiet_NaN();
    special.mData[1] = std::numeric_limits<float>::infinity();
    special.mData[2] = -std::numeric_limits<float>::max();
    special.mData[3] = std::numeric_limits<float>::denorm_min();
    Check(special.WriteBinFile(Seed("image_bin", "special-values.bin").c_str(), true), "image");
    // Assembled by hand: the other byte order, an image without pixels, and
    // bytes after the last pixel.
    kolv_test::ByteWriter swapped(true);
    swapped.i32(0xABCD).i32(2).i32(2).i32(1);
    for (int i = 0; i < 4; ++i) swapped.f32(static_cast<float>(i) + 0.25f);
    WriteBytes(Seed("image_bin", "2x2x1-swapped.bin"), swapped.bytes());
    kolv_test::ByteWriter empty(false);
    empty.i32(0xABCD).i32(0).i32(5).i32(1);
    WriteBytes(Seed("image_bin", "0x5x1.bin"), empty.bytes());
    kolv_test::ByteWriter trailing(false);
    trailing.i32(0xABCD).i32(1).i32(2).i32(1).f32(1.0f).f32(2.0f).raw("tail");
    WriteBytes(Seed("image_bin", "1x2x1-trailing.bin"), trailing.bytes());

    Check(Ramp(2, 2, 2).WriteTxtFile(Seed("image_txt", "2x2x2.txt").c_str()), "image");
    Check(Ramp(5, 1, 1).WriteTxtFile(Seed("image_txt", "5x1x1.txt").c_str()), "image");
    Check(special.WriteTxtFile(Seed("image_txt", "special-values.txt").c_str()), "image");
    WriteBytes(Seed("image_txt", "free-layout.txt"), "2\t1   3\n\n1e3 -2.5\n.5\n\n  7 8\r\n9e-3");
    WriteBytes(Seed("image_txt", "short.txt"), "3 3 1\n1 2 3\n4 5\n");
}

// ---------------------------------------------------------------------------
// Pattern sets

std::unique_ptr<KOLV_Attribute> Numeric(const char* name) {
    auto a = std::make_unique<KOLV_Attribute>(name);
    a->mNumeric = true;
    a->mCategories = {"real"};
    return a;
}

std::unique_ptr<KOLV_Attribute> Nominal(const char* name, const char* categories) {
    auto a = std::make_unique<KOLV_Attribute>(name);
    a->SetCategories(categories);
    return a;
}

// Two numeric features, a nominal one, and a nominal class in the middle
// (the readers move it last).
KOLV_PatternSet MixedSet() {
    KOLV_PatternSet set;
    set.mRelation = "mixed";
    set.mAttributes.push_back(Numeric("width"));
    set.mAttributes.push_back(Nominal("class", "yes no"));
    set.mAttributes.push_back(Numeric("height"));
    set.mAttributes.push_back(Nominal("colour", "red green blue"));
    set.mDataSize = 4;
    set.mPatternSize = 3;
    set.mClassId = 1;
    set.mClassName = "class";
    const float rows[][4] = {{1.5f, 0, 2.5f, 0},  {-3.0f, 1, 1e6f, 2},      {0.0f, 0, -0.125f, 1},
                             {7.0f, -1, 8.0f, 5}, {1e-7f, 1, 123.456f, 0}};
    for (const auto& values : rows) {
        KOLV_PatternSet::Row row(new float[4]);
        std::memcpy(row.get(), values, sizeof values);
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

void PatternSetSeeds() {
    KOLV_PatternSet mixed = MixedSet();
    Check(mixed.WriteTxtFile(Seed("arff", "mixed.arff").c_str()), "arff");
    KOLV_PatternSet generated(4, 6);
    Check(generated.WriteTxtFile(Seed("arff", "generated.arff").c_str()), "arff");
    KOLV_PatternSet noClass(2, 3);
    noClass.RemAttribute("class");
    Check(noClass.WriteTxtFile(Seed("arff", "no-class.arff").c_str()), "arff");
    WriteBytes(Seed("arff", "free-layout.arff"),
               "% a comment, read as words\n@RELATION loose\n"
               "@Attribute a REAL\n@attribute b {x, y,z}\n@ATTRIBUTE class {0 1}\n"
               "@attribute single {only}\n@DaTa\n"
               "1.5,x,1,3\n2.5 y 0 3 extra values\n?,z,1,3\n\n3e2,maybe,1,nan\n4,x,1");
    WriteBytes(Seed("arff", "header-only.arff"),
               "@relation model\n@attribute f0 {0 1 2}\n@attribute class {a b}\n");
    WriteBytes(Seed("arff", "no-data-marker.arff"), "@relation r\n@attribute a real\n1\n2\n");

    Check(mixed.WriteBinFile(Seed("pattern_bin", "mixed.bin").c_str()), "pattern file");
    Check(generated.WriteBinFile(Seed("pattern_bin", "generated.bin").c_str()), "pattern file");
    KOLV_PatternSet empty(0, 0);
    Check(empty.WriteBinFile(Seed("pattern_bin", "no-patterns.bin").c_str()), "pattern file");
    // Assembled by hand: the other byte order, and a file without the
    // relation tag.
    for (bool reversed : {true, false}) {
        kolv_test::ByteWriter w(reversed);
        w.i32(38739).i32(2).i32(1).i32(1).i32(2);
        if (reversed) w.raw("Relation").i32(4).raw("swap");
        // Attribute records: category count, name, categories.
        w.i32(0).i32(1).raw("a");
        w.i32(2).i32(5).raw("class").i32(1).raw("0").i32(1).raw("1");
        w.f32(0.5f).f32(1.0f).f32(-2.0f).f32(0.0f);
        WriteBytes(Seed("pattern_bin", reversed ? "swapped.bin" : "no-relation-tag.bin"),
                   w.bytes());
    }
}

// ---------------------------------------------------------------------------
// Tree files

// A set of nominal features whose class is feature 1, so that a tree grows.
KOLV_PatternSet TreeSet(int features, int patterns) {
    KOLV_PatternSet set;
    set.mRelation = "tree";
    for (int k = 0; k < features; ++k)
        set.mAttributes.push_back(Nominal(("f" + std::to_string(k)).c_str(), "a b c"));
    set.mAttributes.push_back(Nominal("class", "0 1 2"));
    set.mDataSize = features + 1;
    set.mPatternSize = features;
    set.mClassId = features;
    set.mClassName = "class";
    unsigned state = 12345;
    for (int i = 0; i < patterns; ++i) {
        KOLV_PatternSet::Row row(new float[static_cast<size_t>(features) + 1]);
        for (int k = 0; k < features; ++k) {
            state = state * 1103515245u + 12345u;
            row[static_cast<size_t>(k)] = static_cast<float>((state >> 16) % 3);
        }
        row[static_cast<size_t>(features)] = row[1];
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

void TreeSeeds() {
    KOLV_PatternSet small = TreeSet(3, 0);
    KOLV_HTree leaf;
    leaf.InitTree(small);
    Check(leaf.WriteFile(Seed("tree", "leaf.tree").c_str()), "tree");
    for (int patterns : {40, 400}) {
        KOLV_PatternSet set = TreeSet(3, patterns);
        KOLV_HTree tree;
        tree.Train(set, 0.05f);
        const std::string path = Seed("tree", "trained-" + std::to_string(patterns) + ".tree");
        Check(tree.WriteFile(path.c_str()), "tree");
        // As KOLV_VFDTTrain leaves it: the training set's header appended.
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        Check(set.AppendARFFHeaderInfo(name.data()), "tree header");
    }
    WriteBytes(Seed("tree", "hand-made.tree"),
               "Tree 2 2\n(Node f0 0 2)\n  (Leaf 1)\n    (NULL)\n    (AttrInfo 2 2 3)\n"
               "      (ValueCounts 1 2)\n      (ClassCounts 2 1)\n      (Counts 1 0 1 1)\n"
               "  (Leaf 0) (NULL) (NULL)\n");
}

// ---------------------------------------------------------------------------
// Label files (written by outside packages: their layouts by hand)

void LabelSeeds() {
    WriteBytes(Seed("labels", "svm-integers.txt"), "1\n-1\n1\n1\n-1\n");
    WriteBytes(Seed("labels", "svm-reals.txt"), "0.25\n-1.5e-3\n-0\nnan\ninf\n1e40\n-2\n");
    WriteBytes(Seed("labels", "orange.txt"), "0 1 2\t2\r\n1 0");
    WriteBytes(Seed("labels", "unreadable-words.txt"), "1\nlabel\n+3x\n99999999999999999999\n");
    WriteBytes(Seed("labels", "empty.txt"), "");
}

// ---------------------------------------------------------------------------
// GSF files

// A small file of the library's own writer: every storage type, with
// navigation, so that the angles and positions are computed when read.
void WriteLibraryGsf(const std::string& path, int pixels, int lines, float resolution) {
    static _GSFType handle;
    _GSFType* gsf = &handle;
    std::memset(gsf, 0, sizeof handle);
    GSFInitNewWriteOnlyFile(gsf, 7, "fuzz seed", 2001, 172, 14, pixels, 3, 0,
                            pixels / 2 > 0 ? pixels / 2 : 1, 705.0f, resolution);
    GSFSetOverwritePromptOff(gsf);
    // Records for the slots used only (the writer's default is every slot,
    // some 280 KB of empty records): seeds stay small.
    gsf->NumChannels = 5;
    GSFAddChannel(gsf, 0, 1.0f, 0.0f, GSF_SCALED_BYTE, 8, "scaled byte", "");
    GSFAddChannel(gsf, 1, 330.0f, 180.0f, GSF_SCALED_SHORT, 16, "scaled short", "");
    GSFAddChannel(gsf, 2, 255.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "unscaled byte", "");
    GSFAddChannel(gsf, 4, 0.0f, 0.0f, GSF_FLOAT, 32, "float", "");
    Check(GSFOpenWriteOnlyFile(gsf, path.c_str()) == 0, path);
    std::vector<float> values(static_cast<size_t>(pixels));
    for (int line = 0; line < lines; ++line) {
        for (int slot : {0, 1, 2, 4}) {
            for (int p = 0; p < pixels; ++p)
                values[static_cast<size_t>(p)] = slot == 1 ? 180.0f + 10.0f * p : 0.1f * (p + line);
            GSFLoadChannel(gsf, slot, values.data());
        }
        const float lat[3] = {40.0f + line * 0.01f, 40.1f, 40.2f};
        const float lon[3] = {-100.0f, -99.9f, -99.8f - line * 0.01f};
        GSFLoadNavigation(gsf, 10.5 + line / 3600.0, lat, lon);
        Check(GSFWriteLine(gsf) == 0, path);
    }
    Check(GSFFinishWritingFile(gsf) == 0, path);
}

void GsfSeeds() {
    using kolv_test::GsfFixture;
    // One file per layout of the format's history, in the machine's order.
    for (GsfFixture f : kolv_test::GsfLayoutFixtures()) {
        f.lines = 2;
        char version[16];
        std::snprintf(version, sizeof version, "%.2f", static_cast<double>(f.version));
        WriteBytes(Seed("gsf", std::string("layout-") + version + ".gsf"),
                   kolv_test::GsfFixtureBytes(f));
    }
    GsfFixture current = kolv_test::GsfCurrentFixture();
    current.lines = 2;
    current.reversed = true;
    WriteBytes(Seed("gsf", "current-reversed.gsf"), kolv_test::GsfFixtureBytes(current));
    // Lines wider than the reader's stream buffer, which are read at their
    // place in the file straight into the line buffers: in the other byte
    // order, with a partial line record after the last whole one.
    GsfFixture wide = kolv_test::GsfCurrentFixture();
    int pixelBytes = 0;
    for (const kolv_test::GsfFixtureChannel& c : wide.channels)
        if (c.defined) pixelBytes += c.byteSize;
    wide.pixelsPerLine = static_cast<int16_t>(64 * 1024 / pixelBytes + 1);
    wide.lines = 2;
    wide.reversed = true;
    wide.trailingBytes = 1000;
    WriteBytes(Seed("gsf", "wide-lines-reversed.gsf"), kolv_test::GsfFixtureBytes(wide));
    GsfFixture old = kolv_test::GsfOldBehindPrefixFixture();
    old.lines = 2;
    WriteBytes(Seed("gsf", "old-behind-prefix.gsf"), kolv_test::GsfFixtureBytes(old));
    using kolv_test::GsfDamage;
    for (GsfDamage damage : kolv_test::GsfAllDamages())
        WriteBytes(Seed("gsf", std::string("damaged-") + kolv_test::GsfDamageName(damage) + ".gsf"),
                   kolv_test::GsfDamagedBytes(damage, false));
    // Channels whose byte size does not match their storage type, in a file
    // with lines (a reader that trusted the byte size would decode past its
    // line buffers).
    for (int type : {GSF_FLOAT, GSF_SCALED_SHORT}) {
        GsfFixture f = kolv_test::GsfCurrentFixture();
        f.lines = 2;
        for (kolv_test::GsfFixtureChannel& c : f.channels)
            if (c.storageType == type) c.byteSize = type == GSF_FLOAT ? 2 : 1;
        WriteBytes(Seed("gsf", "damaged-byte-size-of-type-" + std::to_string(type) + ".gsf"),
                   kolv_test::GsfFixtureBytes(f));
    }
    WriteLibraryGsf(Seed("gsf", "library-written.gsf"), 6, 3, 1000.0f);
    // A channel that carries a mask record, in either byte order (the record
    // itself is big-endian in both).
    for (bool reversed : {false, true}) {
        GsfFixture masked = kolv_test::GsfMaskFixture();
        masked.lines = 2;
        masked.reversed = reversed;
        WriteBytes(Seed("gsf", reversed ? "masked-reversed.gsf" : "masked.gsf"),
                   kolv_test::GsfFixtureBytes(masked));
    }

    // Composites: assembled by hand from fixture files (either byte order of
    // the directory) and merged by the library from files of its writer.
    auto component = [](float resolution, int16_t pixels, int lines, int slot, int type,
                        int bytes) {
        // Version 2.00 carries no 20 KB metadata block: small components.
        GsfFixture f;
        f.version = 2.0f;
        f.prefix = true;
        f.resolution = resolution;
        f.pixelsPerLine = pixels;
        f.lines = lines;
        f.numChannels = 3;
        f.channels = {kolv_test::GsfChannel(slot, type, bytes, 100.0f, 0.0f, "component")};
        return f;
    };
    std::vector<GsfFixture> parts = {component(250.0f, 8, 4, 0, 2, 2),
                                     component(500.0f, 4, 2, 1, 1, 1),
                                     component(1000.0f, 2, 1, 2, 4, 4)};
    // The same composite once more with a mask record after the middle
    // component's channel.
    for (int variant = 0; variant < 4; ++variant) {
        const bool masked = variant >= 2, reversed = variant % 2 == 1;
        parts[1].channels[0].mask = masked;
        const std::string name = std::string("assembled") + (masked ? "-masked" : "") +
                                 (reversed ? "-reversed" : "") + ".gsf";
        std::string bytes;
        std::vector<int32_t> offsets, sizes;
        for (const GsfFixture& f : parts) {
            const std::string b = kolv_test::GsfFixtureBytes(f);
            offsets.push_back(static_cast<int32_t>(bytes.size()));
            sizes.push_back(static_cast<int32_t>(b.size()));
            bytes += b;
        }
        kolv_test::ByteWriter w(reversed);
        w.i32(reversed ? 2 : 1).i32(static_cast<int32_t>(parts.size()));
        for (size_t k = 0; k < 100; ++k) w.i32(k < offsets.size() ? offsets[k] : 0);
        for (size_t k = 0; k < 100; ++k) w.f32(k < parts.size() ? parts[k].resolution : 0.0f);
        for (size_t k = 0; k < 100; ++k) w.i32(k < sizes.size() ? sizes[k] : 0);
        bytes.replace(13, w.bytes().size(), w.bytes());
        WriteBytes(Seed("gsf_composite", name), bytes);
        if (!reversed && !masked) WriteBytes(Seed("gsf", "assembled-composite.gsf"), bytes);
    }
    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-seeds").string();
    fs::create_directories(scratch);
    const std::string fine = scratch + "/fine.gsf", coarse = scratch + "/coarse.gsf";
    WriteLibraryGsf(fine, 8, 4, 500.0f);
    WriteLibraryGsf(coarse, 4, 2, 1000.0f);
    const char* inputs[] = {fine.c_str(), coarse.c_str()};
    const std::string merged = Seed("gsf_composite", "library-merged.gsf");
    fs::remove(merged);
    Check(GSFCreateCompositeFile(inputs, 2, 1, 0, merged.c_str(), 0) == 0, merged);
    fs::remove_all(scratch);
}

// ---------------------------------------------------------------------------
// Classifier model files

// A set of numeric features whose class (of three) follows feature 0, for
// the models that take numbers.
KOLV_PatternSet NumericSet(int features, int patterns) {
    KOLV_PatternSet set(features, 0);
    set.mRelation = "models";
    set.mAttributes[size_t(features)]->Discretize(3);
    unsigned state = 777;
    for (int i = 0; i < patterns; ++i) {
        KOLV_PatternSet::Row row(new float[size_t(features) + 1]);
        const int c = i % 3;
        for (int k = 0; k < features; ++k) {
            state = state * 1103515245u + 12345u;
            row[size_t(k)] = float(c * (k + 1)) + float((state >> 16) % 100) / 100.0f;
        }
        row[size_t(features)] = float(c);
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

void ClassifierSeeds() {
    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-model-seeds").string();
    fs::create_directories(scratch);

    // Bayes networks: nominal attributes, with and without arcs.
    KOLV_PatternSet nominal = TreeSet(3, 30);
    const std::string structure = scratch + "/structure.txt";
    WriteBytes(structure, "f0 f1\nf1 class\nnot an arc line\nf2 class\n");
    for (const char* s : {"arcs", "no-arcs"}) {
        KOLV_BayesNetwork network;
        const std::string arcs = std::string(s) == "arcs" ? structure : scratch + "/missing";
        Check(network.Train(nominal, arcs.c_str()), "Bayes network");
        Check(network.WriteFile(Seed("bayes_network", std::string(s) + ".txt").c_str()),
              "Bayes network");
    }
    WriteBytes(Seed("bayes_network", "zero-categories.txt"),
               "NumNodes 2\n0 2\nNode 0\n 0 0\n\nNode 1\n 0 2\n 0.25 0.75\n");

    // Networks: the training program's shape, and a deeper one by hand.
    KOLV_PatternSet numeric = NumericSet(2, 12);
    {
        const int sizes[3] = {2, 4, 3};
        KOLV_Network network(2, sizes);
        network.Train(numeric, 5, 0.5f);
        Check(network.WriteFile(Seed("network", "trained.txt").c_str()), "network");
    }
    WriteBytes(Seed("network", "three-layers.txt"),
               "Network[3]\nInput: 1 Output: 2\nLayer[2]\nNeuron[1] 0.5\nNeuron[1] -1e3\n"
               "Layer[1]\nNeuron[2] 1 2\nLayer[2]\nNeuron[1] nan\nNeuron[1] inf\n");

    // Prototype classifiers: trained, and one feature-less by hand.
    {
        KOLV_MpmdClassifier classifier;
        classifier.Train(numeric, 5);
        Check(classifier.WriteFile(Seed("mpmd", "trained.txt").c_str()), "MPMD classifier");
    }
    WriteBytes(Seed("mpmd", "no-features.txt"), "MpmdClassifier\n0 2 3\n0 0\n1 1\n2 1\n");

    // Gaussian Bayes classifiers: full and diagonal covariances.
    for (bool diagonal : {false, true}) {
        KOLV_BayesClassifier classifier;
        classifier.Train(numeric, diagonal, diagonal ? 0.0f : 1e-3f);
        const std::string path = Seed("bayes_classifier", diagonal ? "diagonal.txt" : "full.txt");
        Check(classifier.WriteFile(path.c_str()), "Bayes classifier");
        if (!diagonal) {
            std::vector<char> name(path.begin(), path.end());
            name.push_back('\0');
            Check(numeric.AppendARFFHeaderInfo(name.data()), "Bayes classifier header");
        }
    }

    // Normalizers: as the training program leaves them (header appended),
    // and one without features.
    {
        KOLV_MinMaxNormalizer normalizer;
        Check(normalizer.Train(numeric), "normalizer");
        const std::string path = Seed("normalizer", "trained.txt");
        Check(normalizer.WriteFile(path.c_str()), "normalizer");
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        Check(numeric.AppendARFFHeaderInfo(name.data()), "normalizer header");
    }
    WriteBytes(Seed("normalizer", "special-values.txt"), "3\n nan -inf 0\n 1e38 inf -0\n");

    // Ensembles: a new one, and one with members (their lines written by
    // the member's own writer).
    {
        KOLV_CBEA ensemble;
        Check(ensemble.InitializeEnsemble(3, 2, 4, "class", scratch.c_str()), "ensemble");
        fs::copy_file(KOLV_CBEA::DescriptionPath(scratch.c_str()), Seed("cbea", "new.txt"),
                      fs::copy_options::overwrite_existing);
        const float centres[3][2] = {{0.5f, 1.0f}, {2.0f, 4.0f}, {0.25f, 1.5f}};
        for (int id = 1; id <= 3; ++id) {
            auto member = std::make_unique<KOLV_Classifier>(id, 3, 2, "class");
            member->mCenter.assign(centres[id - 1], centres[id - 1] + 2);
            ensemble.mClassifiers.push_back(std::move(member));
        }
        ensemble.mNumClassifiers = 3;
        ensemble.mNextId = 4;
        ensemble.mTrainCommand = "train -i %s -c %-3.2s -o %s/comp_%03d.txt %%";
        Check(ensemble.WriteFile(scratch.c_str()), "ensemble");
        fs::copy_file(KOLV_CBEA::DescriptionPath(scratch.c_str()), Seed("cbea", "members.txt"),
                      fs::copy_options::overwrite_existing);
    }
    fs::remove_all(scratch);
}

// ---------------------------------------------------------------------------
// Colour tables and GIF images

void ColourSeeds() {
    const std::string ramp = Seed("color_table", "ramp.txt");
    Check(KOLV_WriteColorTableFile(ramp.c_str(), -2.0f, 30.0f), "colour table");
    WriteBytes(Seed("color_table", "out-of-order.txt"),
               "0, 5, 9, 255, 0, 0\n\n1\t-1e30\t0\t0 255 0\n3 2 2 1 2 3\n2,nan,inf,300,-4,7\n"
               "7 0.5 0.25 9 9 9\n1 0 1e-3 0 0 0");
    WriteBytes(Seed("color_table", "slot-out-of-range.txt"), "0 0 1 1 1 1\n256 0 1 2 2 2\n");

    // Grey, colour-table and label GIFs of the project's writer, and the GIF
    // the tests assemble by hand (a clear code before every pixel, and
    // extensions before the image).
    const int w = 7, h = 5;
    std::vector<float> values(size_t(w) * h);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 12) - 1.5f;
    values[3] = std::numeric_limits<float>::quiet_NaN();
    KOLV_ColorTable table(-2.0f, 10.0f);
    Check(table.ReadTxtFile(ramp.c_str()), "colour table");
    for (const char* target : {"gif", "color_gif"}) {
        const std::string t = target;
        Check(KOLV_WriteGif(Seed(t, "grey.gif").c_str(), w, h, values.data()), "GIF");
        Check(KOLV_WriteGif(Seed(t, "table.gif").c_str(), &table, w, h, values.data()), "GIF");
        Check(KOLV_WriteLbl(Seed(t, "labels.gif").c_str(), w, h, values.data()), "GIF");
        WriteBytes(Seed(t, "assembled.gif"), gif_test::AssembledGif());
    }
}

// ---------------------------------------------------------------------------
// Association rules and the miner's point files

void RuleSeeds() {
    const std::string points = Seed("points", "four.txt");
    WriteBytes(points, "4\n0 1\n1 0\n1 1\n-1 2\n");
    WriteBytes(Seed("points", "free-layout.txt"), "  3 1000 -1000\n\n0 0\t-1 -1 trailing words");
    WriteBytes(Seed("points", "repeated.txt"), "3\n0 1\n2 2\n0 1\n");
    WriteBytes(Seed("points", "none.txt"), "0\n");
    // Offsets at the limit either way (value grids of 2^20 + 1 and 2^21 + 1
    // cells a side), and one just beyond it.
    WriteBytes(Seed("points", "far.txt"), "3\n1048576 -1048576\n-1048576 1048576\n0 0\n");
    WriteBytes(Seed("points", "beyond.txt"), "2\n0 0\n-1048577 5\n");

    // The miner's own rules, on an image of stripes and blocks.
    KOLV_Image image(KOLV_Point(12, 10, 1));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) image.mData[y * 12 + x] = float((x / 3 + y / 2) % 3);
    const std::string mined = Seed("rule_set", "mined.txt");
    Check(KOLV_FindAssociations(image, mined.c_str(), 2, 3, 3, points.c_str(), 0.05f, 0.5f),
          "rule file");
    // Written by the rule set's own writer from a hand-made file: text
    // between rules, empty item lists, loose spacing, missing statistics.
    const std::string loose = Seed("rule_set", "loose.txt");
    WriteBytes(loose,
               "header text\n* [0 0 1] [1 0 2] : [0 1 0] . 0.5 0.1 0.75 0.2\nnotes\n"
               "* : . 1 1 1 1\n*[ -2 3 1 ]:[5 -5 2].0.1 0 0.2 0\n* [0 0 1] : .\n");
    {
        KOLV_ImageARSet set(loose.c_str());
        Check(set.WriteRules(Seed("rule_set", "rewritten.txt").c_str()), "rule file");
    }
    // A rule whose item arrays fill and grow more than once.
    std::string longRule = "* ";
    for (int i = 0; i < 45; ++i)
        longRule += "[" + std::to_string(i % 4 - 1) + " " + std::to_string(i % 3) + " " +
                    std::to_string(i % 3) + "] ";
    WriteBytes(Seed("rule_set", "long.txt"), longRule + ": [0 0 1] . 0.2 0.01 0.3 0.02\n");
    WriteBytes(Seed("rule_set", "malformed.txt"), "* [0 0 1] : [1 0 1] . 0.1 0 0.2 0\n* [0 0 1] ");
}


// ---------------------------------------------------------------------------
// The rule-matrix file, written by the rule selection from the rule sets
// above

void RuleMatrixSeeds() {
    const std::vector<std::string> sets = {Seed("rule_set", "mined.txt"),
                                           Seed("rule_set", "rewritten.txt")};
    for (int method : {1, 3}) {
        const std::string path = Seed("rule_matrix", "method-" + std::to_string(method) + ".txt");
        Check(KOLV_RuleSelect(sets, path.c_str(), method, 0.01f, method == 1 ? 0.2f : 0.0f,
                              method == 3, 2),
              path);
    }
    WriteBytes(Seed("rule_matrix", "hand-made.txt"),
               "2 3 0.01000 0.50000\n"
               "* [0 0 1] : [1 0 2] . 0.5 0.1 0.75 0.2\n"
               "0.50000 0.10000 0.75000 0.20000\n-1 -1 -1 -1\n0.1 0 nan inf\n"
               "*[0 1 0]:[-1 0 0].0 0 0 0\n1 1 1 1\n0 0 0 0\n2 2 2 2");
    WriteBytes(Seed("rule_matrix", "no-rules.txt"), "0 1 0.0 0.0\n");
}

// ---------------------------------------------------------------------------
// Structure files of the Bayesian network trainer (written by hand: no
// program writes them)

void StructureSeeds() {
    WriteBytes(Seed("bayes_structure", "chain.txt"), "f0 f1\nf1 f2\nf2 f3\n");
    WriteBytes(Seed("bayes_structure", "loose.txt"),
               "  f3\tf0  \n\nf0 f0\nunknown f1\nf1 f2 f3\nf2 class\r\nf0 f2");
    WriteBytes(Seed("bayes_structure", "cycle.txt"), "f0 f1\nf1 f2\nf2 f0\nf3 f1\nf3 f2\n");
}

// ---------------------------------------------------------------------------
// Files the comparison programs compare

void CompareSeeds() {
    WriteBytes(Seed("compare_files", "numbers.txt"),
               "\x20" "1.5 -2e3 +.5 7.\n3e+ 4E-2 x1.0e 1e99999\n0.000001 123456789012345678901\n");
    WriteBytes(Seed("compare_files", "words.txt"), "\x05" "ab\ncd 1\n2");
    std::string hdf("\x10\x0e\x03\x13\x01", 5);
    hdf += std::string(300, '\0') + "tail";
    WriteBytes(Seed("compare_files", "hdf-signature.bin"), hdf);
}

// ---------------------------------------------------------------------------
// Outside formats: the DICOM image (assembled from its layout: the project
// has no writer), and short files of the three gridded formats (a full file
// is hundreds of KB; their targets pad every input to full length)

// A writer of big-endian items on this machine.
kolv_test::ByteWriter BigEndianWriter() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return kolv_test::ByteWriter(first == 1);
}

std::string BigEndianFloats(const std::vector<float>& values) {
    kolv_test::ByteWriter w = BigEndianWriter();
    for (float v : values) w.f32(v);
    return w.bytes();
}

void OutsideSeeds() {
    using dicom_fixture::Syntax;
    const std::vector<uint16_t> pixels = {0, 1, 16384, 65535, 8192, 4096, 2, 3, 300, 0, 7, 9};
    WriteBytes(Seed("dicom", "explicit-mono2.dcm"),
               dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME2", 4, 3, pixels));
    WriteBytes(Seed("dicom", "implicit-mono1.dcm"),
               dicom_fixture::Image(Syntax::ImplicitLittle, "MONOCHROME1 ", 3, 4, pixels));
    WriteBytes(Seed("dicom", "explicit-big.dcm"),
               dicom_fixture::Image(Syntax::ExplicitBig, "MONOCHROME2", 2, 1, {1, 2}));
    {
        // An icon in a sequence of undefined length before the image, the
        // sizes after the pixels of a second frame, and an undefined length.
        dicom_fixture::Writer w(Syntax::ExplicitLittle);
        w.text(0x0008, 0x0060, "CS", "OT");
        w.beginSequence(0x0088, 0x0200).beginItem().sizes(2, 2).pixels({1, 2, 3, 4}).endItem()
            .endSequence();
        w.photometric("MONOCHROME2").sizes(3, 2).pixels({10, 20, 30, 40, 50, 60});
        w.elementWithLength(0x0009, 0x0010, "OB", 0xFFFFFFFFu, "12345678");
        w.sizes(1, 1);
        WriteBytes(Seed("dicom", "icon-sequence.dcm"), w.bytes());
    }
    {
        // Pixels before the sizes, and a pixel element longer than the image.
        dicom_fixture::Writer w(Syntax::ImplicitLittle);
        w.pixels({5, 6}).photometric("OTHER").sizes(2, 1);
        w.elementWithLength(0x7FE0, 0x0010, "OW", 8, dicom_fixture::PixelBytes({1, 2, 3, 4}));
        WriteBytes(Seed("dicom", "pixels-first.dcm"), w.bytes());
    }
    // Layouts the reader refuses: an 8-bit colour image and a 32-bit one,
    // both with pixel data long enough to pass for 16-bit values.
    WriteBytes(Seed("dicom", "rgb-8bit.dcm"),
               dicom_fixture::ImageWithLayout(Syntax::ExplicitLittle, "RGB", 2, 2, 3, 8,
                                              std::string(12, '\x40')));
    WriteBytes(Seed("dicom", "dose-32bit.dcm"),
               dicom_fixture::ImageWithLayout(Syntax::ImplicitLittle, "MONOCHROME2", 2, 1, 1, 32,
                                              std::string(8, '\x01')));

    std::vector<float> values;
    for (int i = 0; i < 400; ++i) values.push_back(float(i) * 0.5f - 20.0f);
    values[3] = std::numeric_limits<float>::quiet_NaN();
    const std::string floats = BigEndianFloats(values);
    WriteBytes(Seed("gsfc_pcp", "header-and-rows.bin"), std::string(576, 'H') + floats);
    WriteBytes(Seed("gsfc_pcp", "header-only.bin"), std::string(576, '\0'));
    WriteBytes(Seed("gsfc_pcp", "short-header.bin"), std::string(100, 'h'));
    WriteBytes(Seed("noaa_sst", "rows.bin"), floats);
    WriteBytes(Seed("noaa_sst", "few-values.bin"), floats.substr(0, 10));

    std::string native(values.size() * 4, '\0');
    std::memcpy(&native[0], values.data(), native.size());
    WriteBytes(Seed("gads", "records.bin"), native);
    WriteBytes(Seed("gads", "empty.bin"), "");
}

// ---------------------------------------------------------------------------
// The histogram text file and the tropical normaliser file

void GriddedSeeds() {
    {
        KOLV_Image image = Ramp(6, 4, 1);
        image.mData[5] = std::numeric_limits<float>::quiet_NaN();
        KOLV_Histogram histogram(image, -3.0f, 8.0f, 7);
        Check(histogram.WriteTextFile(Seed("histogram", "ramp.txt").c_str()), "histogram");
    }
    WriteBytes(Seed("histogram", "loose.txt"), "  3\t-1e3 inf\n\n0\n5 2");
    WriteBytes(Seed("histogram", "negative-count.txt"), "2 0 1\n4\n-1\n");
    WriteBytes(Seed("histogram", "too-few-counts.txt"), "1000000 0 1\n1\n2\n");

    {
        KOLV_PatternSet set = NumericSet(3, 12);
        KOLV_Normalizer normalizer;
        Check(normalizer.Train(set), "normaliser");
        Check(normalizer.WriteFile(Seed("tropical_normalizer", "trained.txt").c_str()),
              "normaliser");
    }
    WriteBytes(Seed("tropical_normalizer", "special-values.txt"), "2\n nan -inf\n 0 1e39");
    WriteBytes(Seed("tropical_normalizer", "short.txt"), "4\n 1 2 3 4\n 1 2\n");
    WriteBytes(Seed("tropical_normalizer", "none.txt"), "0\n\n\n");
}

// ---------------------------------------------------------------------------
// GSF feature files, feature parameter files and command lists

// Parameter files that use every keyword of the reader.
const char* const kParameterFiles[][2] = {
    {"every-keyword.txt",
     "# a comment line\n"
     "title Training set\ncomment \"quoted\" comment\n"
     "inputfilename /dev/null\ninputfilename /nonexistent/skipped\n"
     "define ndvi:(ch2-ch1)/(ch2+ch1)\nvariable warm : ch3 > 280\n"
     "feature ndvi : NDVI\nfeature ch1*2+lat\nfeature sqrt(ch4)\n"
     "requirement warm : \"warm pixels\"\noption ch5 >= 0\nignorerequirements\n"
     "filter ndvi < 0 : class = 2 : water\nfilter ch6 > 1 : skip_pixel\n"
     "class 1:Land:0 255 0\nclass 2:\"Water\":0 0 255\nclass 999:last\n"
     "randomseed 12\nsubsample log10\nclasstype primary\ndatatype modis\n"
     "unknownword here\n"},
    {"defines.txt",
     "inputfilename /dev/null\r\noutputfilename out.gsff\r\n"
     "define a:ch1+1\ndefine b:a*2\ndefine a:5\nfeature b:B\nfeature a\n"
     "filter b > 1 : register1 = b\nfilter 1 : register2 = -register1 : negated\nsubsample -7\n"
     "feature pow(ch2, 2) + atan2(ch3, ch1) + hue(ch1,ch2,ch3) + saferatio(ch1, 0)\nfeature ch2 : last line"},
    {"directory.txt", "inputdirext /:.nothing-here\ninputfilename /dev/null\nfeature 1\n"},
    {"syntax-error.txt", "inputfilename /dev/null\nfeature (ch1\n"},
};

void FeatureSeeds() {
    GSFFeatureSetClock(978307200);  // the seeds' dates do not change
    GSFFeatureSetOverwritePromptOff();
    for (const auto& file : kParameterFiles) WriteBytes(Seed("gsf_parameters", file[0]), file[1]);

    // The library's writer: from the first parameter file, three samples.
    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-feature-seeds").string();
    fs::create_directories(scratch);
    {
        static GSFFeatureFile file;
        std::memset(&file, 0, sizeof file);
        const std::string output = scratch + "/written.gsff";
        GSFFeatureCreateFile(Seed("gsf_parameters", kParameterFiles[0][0]).c_str(), &file,
                             output.c_str());
        float channels[8];
        for (int s = 0; s < 3; ++s) {
            for (int k = 0; k < 8; ++k) channels[k] = float(s + k) * 1.5f + 280.0f * (k == 2);
            GSFFeaturePixel& p = file.Pixel;
            p.Class = float(s);
            p.ElementaryClass = s + 1;
            p.Latitude = 40.0f + float(s);
            p.Longitude = -100.0f;
            p.JulianDay = 172.0f;
            p.Year = 2001.0f;
            p.Channels = channels;
            p.numChannels = 8;
            GSFFeatureCompute(&file);
            GSFFeatureWriteSampleToFile(&file);
        }
        GSFFeatureCloseFile(&file);
        fs::copy_file(output, Seed("gsf_feature", "library-written.gsff"),
                      fs::copy_options::overwrite_existing);
    }
    // Assembled item by item: the two versions of the header, a partial
    // record at the end.
    for (const char* version : {"1.1", "1.2"}) {
        kolv_test::FeatureFixture f = kolv_test::SmallFeatureFixture(version);
        f.trailingBytes = std::string(version) == "1.2" ? 13 : 0;
        WriteBytes(Seed("gsf_feature", std::string("assembled-") + version + ".gsff"),
                   kolv_test::FeatureFileBytes(f));
    }

    // Command lists: the defines, filters and features of the parameter
    // files, as a feature file's header holds them.
    for (int i = 0; i < 2; ++i) {
        static GSFFeatureParameters block;
        std::memset(&block, 0, sizeof block);
        GSFParseParameterFile(Seed("gsf_parameters", kParameterFiles[i][0]).c_str(), &block,
                              "out.gsff");
        const std::string path = Seed("gsf_command_list", kParameterFiles[i][0]);
        FILE* out = std::fopen(path.c_str(), "wb");
        Check(out != nullptr, path);
        GSFWriteCommand(out, &block.Conditions);
        GSFWriteCommand(out, &block.Filters);
        GSFWriteCommand(out, &block.Features);
        Check(std::fclose(out) == 0, path);
        GSFFreeParameterStruct(&block);
    }
    {
        // Assembled: a label without texts, a text without a label.
        kolv_test::ByteWriter big = BigEndianWriter();
        auto text = [&](const std::string& t) {
            big.i32(1).i32(int32_t(t.size() + 1)).raw(t).raw(std::string(1, '\0'));
        };
        big.i32(1);
        text("x");
        text("ch1 + 2");
        big.i32(0);
        big.i32(0);
        big.i32(2);
        big.i32(0);
        text("x * 3");
        big.i32(0);
        text("only label");
        big.i32(0).i32(0);
        WriteBytes(Seed("gsf_command_list", "assembled.bin"), big.bytes());
    }
    fs::remove_all(scratch);
}

// ---------------------------------------------------------------------------
// Masks: records, classifier training files, mask parameter files

// Mask parameter files.  The fuzz target reads them in a directory that
// holds the training file "train.gsft"; here they are read beside an
// assembled one.
const char* const kMaskFiles[][2] = {
    {"two-masks.txt",
     "# two masks sharing their defines\n"
     "define cold:ch4 < 260\n"
     "beginmask clouds:\"Cloud screening\"\n"
     "  classifiername train.gsft:40\n"
     "  classifiername train.gsft:0\n"
     "  masktype HIER\n"
     "  preclassfilter cold : 1,2 : no ice\n"
     "  postclassfilter sz > 85 : skip_pixel\n"
     "  title Clouds\n"
     "  comment first mask\n"
     "  savemaskfilename clouds.mask\n"
     "  unknownword here\n"
     "endmask\n"
     "variable warm:ch4 > 280\n"
     "BeginMask\n"
     "  ClassifierName train.gsft\n"
     "  preclassfilter warm && cold:3\n"
     "ENDMASK\n"},
    {"programs.txt",
     "define dark:ch1 < 0.1\n"
     "beginmask snow:Snow\r\n"
     "classifiername train.gsft:100\r\n"
     "masktype case\n"
     "beginpreprocess\n"
     "if (sz > 85) then\n  skip_pixel\nelse\n  register1 = ch2 - ch1\nendif\n"
     "if (lat > 60) weightclasses 1,2:0.5\n"
     "endpreprocess\n"
     "beginpostprocess\n"
     "if (dark) register2 = 1\nelse register2 = 2\n"
     "return\n"
     "endpostprocess\n"
     "postclassfilter register2 > 1 : class = 3 : dark pixels\n"
     "endmask"},
    {"missing-endmask.txt", "beginmask a\nclassifiername train.gsft\n"},
    {"no-classifier.txt", "beginmask a\nendmask\n"},
    {"bad-level.txt", "beginmask a\nclassifiername train.gsft:101\nendmask\n"},
    {"missing-training-file.txt", "beginmask a\nclassifiername none.gsft\nendmask\n"},
    {"program-error.txt",
     "beginmask a\nclassifiername train.gsft\nbeginpostprocess\nelse\nendpostprocess\nendmask\n"},
};

void MaskSeeds() {
    GSFFeatureSetClock(978307200);
    GSFFeatureSetOverwritePromptOff();
    using kolv_test::GsfMask;
    using kolv_test::GsfMaskClassifier;
    // Assembled by hand: the simplest record, one with every list, program
    // and two classifiers, one of an older version, and training files of
    // both header versions.
    GsfMask full;
    full.index = 7;
    full.name = "ice";
    full.label = "Sea ice";
    full.conditions = {{"cold", "ch4 < 260", {}}, {"dark", "ch1 < 0.1 && cold", {}}};
    full.preFilters = {{"no water", "dark", "1,2,5"}};
    full.postFilters = {{{}, "sz > 85", "skip_pixel"}};
    full.title = {{"Ice screening", {}, {}}};
    full.comments = {{"made by hand", {}, {}}};
    full.preProgram = {"begin", "if (cold) then", "register1 = ch1", "endif", "end"};
    full.postProgram = {"begin", "if (dark) skip_pixel", "end"};
    full.maskType = 1;
    GsfMaskClassifier current = kolv_test::GsfSimpleClassifier();
    current.header = kolv_test::SmallFeatureFixture("1.2");
    current.level = 40;
    current.type = 3;
    current.data = std::string("\x00\xff\x10\x20\x30", 5);
    GsfMaskClassifier empty = kolv_test::GsfSimpleClassifier();
    empty.data.clear();
    full.classifiers = {current, empty};
    WriteBytes(Seed("gsf_mask", "assembled-simple.mask"),
               kolv_test::GsfMaskRecordBytes(kolv_test::GsfSimpleMask()));
    WriteBytes(Seed("gsf_mask", "assembled-full.mask"), kolv_test::GsfMaskRecordBytes(full));
    GsfMask old = full;
    old.version = "1.0";
    GsfMaskClassifier older = current;
    older.header = kolv_test::SmallFeatureFixture("1.1");
    old.classifiers = {older};
    WriteBytes(Seed("gsf_mask", "assembled-1.0.mask"), kolv_test::GsfMaskRecordBytes(old));
    WriteBytes(Seed("gsf_mask", "missing.mask"), std::string(4, '\0'));

    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-mask-seeds").string();
    fs::create_directories(scratch);
    WriteBytes(scratch + "/train.gsft", kolv_test::GsfTrainingFileBytes(current));
    fs::copy_file(scratch + "/train.gsft", Seed("gsf_training", "assembled-1.2.gsft"),
                  fs::copy_options::overwrite_existing);
    WriteBytes(Seed("gsf_training", "assembled-1.1.gsft"),
               kolv_test::GsfTrainingFileBytes(older));
    WriteBytes(Seed("gsf_training", "assembled-no-data.gsft"),
               kolv_test::GsfTrainingFileBytes(empty));

    // The library's reader and writer: every parameter file that reads, its
    // masks written as records.
    const fs::path here = fs::current_path();
    for (const auto& file : kMaskFiles) {
        WriteBytes(Seed("gsf_mask_parameters", file[0]), file[1]);
        if (std::strncmp(file[0], "two-masks", 9) != 0 && std::strncmp(file[0], "programs", 8) != 0)
            continue;
        WriteBytes(scratch + "/masks.txt", file[1]);
        fs::current_path(scratch);
        static GSFMaskList list;
        GSFFeatureInitializeMaskList(&list);
        GSFParseMaskParameterFile("masks.txt", &list, 0, nullptr);
        fs::current_path(here);
        int k = 0;
        for (GSFFeatureMask* mask = list.FirstMask; mask; mask = mask->Next, ++k) {
            const std::string path =
                Seed("gsf_mask", "library-" + std::string(file[0]).substr(0, std::strlen(file[0]) - 4) +
                                     "-" + std::to_string(k) + ".mask");
            FILE* out = std::fopen(path.c_str(), "wb");
            Check(out != nullptr, path);
            GSFFeatureWriteMask(mask, out);
            Check(std::fclose(out) == 0, path);
        }
        for (GSFFeatureMask* mask = list.FirstMask; mask;) {
            GSFFeatureMask* next = mask->Next;
            GSFFeatureFreeMask(mask);
            mask = next;
        }
    }
    fs::remove_all(scratch);
}

// ---------------------------------------------------------------------------
// gsf_combine and gsf_export_channels: image binary files, LUT definition
// files, channel header blocks, class lists of feature headers

void WriteImage(const std::string& path, int width, int height, int depth) {
    FILE* out = std::fopen(path.c_str(), "wb");
    Check(out != nullptr && GsfWriteImageHeader(out, width, height, depth), path);
    for (int k = 0; k < width * height * depth; ++k) {
        const float v = 0.5f * float(k) - 1.0f;
        Check(std::fwrite(&v, 4, 1, out) == 1, path);
    }
    Check(std::fclose(out) == 0, path);
}

void CombineSeeds() {
    // The target's GSF input is 4 pixels by 3 lines: images of its size
    // reach the rows, others stop at the size check.
    WriteImage(Seed("gsf_combine_image", "4x3x1.bin"), 4, 3, 1);
    WriteImage(Seed("gsf_combine_image", "4x3x3.bin"), 4, 3, 3);
    WriteImage(Seed("gsf_combine_image", "2x2x1.bin"), 2, 2, 1);
    kolv_test::ByteWriter swapped(true);
    swapped.i32(0xABCD).i32(4).i32(3).i32(2);
    for (int k = 0; k < 24; ++k) swapped.f32(float(k) * 0.25f);
    WriteBytes(Seed("gsf_combine_image", "4x3x2-swapped.bin"), swapped.bytes());
    kolv_test::ByteWriter shortImage(false);
    shortImage.i32(0xABCD).i32(4).i32(3).i32(2);
    for (int k = 0; k < 20; ++k) shortImage.f32(float(k));
    WriteBytes(Seed("gsf_combine_image", "4x3x2-short.bin"), shortImage.bytes());

    WriteBytes(Seed("gsf_lut", "two-tables.lut"), kolv_test::kGsfLutTwoTables);
    WriteBytes(Seed("gsf_lut", "entry-outside.lut"), "Table\n0 255\n2\n1 2 3 0\n4 5 6 2\n");
    WriteBytes(Seed("gsf_lut", "bad-range.lut"), "Table\n5 5\n1\n1 2 3 0\n");
    WriteBytes(Seed("gsf_lut", "ends-early.lut"), "Table\n0 1\n4\n1 1 1 0\n");
    WriteBytes(Seed("gsf_lut", "comments-only.lut"), "# nothing\n\n   \n");

    // Channel header blocks of the exporter's writer, at every output size,
    // for every channel of a library-written file.
    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-combine-seeds").string();
    fs::create_directories(scratch);
    WriteLibraryGsf(scratch + "/in.gsf", 6, 2, 1000.0f);
    {
        static _GSFType handle;
        std::memset(&handle, 0, sizeof handle);
        Check(GSFOpenReadOnlyFile(&handle, (scratch + "/in.gsf").c_str()) == 0, "in.gsf");
        const std::string path = Seed("gsf_channel_header", "library-written.hdr");
        FILE* out = std::fopen(path.c_str(), "wb");
        Check(out != nullptr, path);
        int size = GSF_OUTPUT_BYTE;
        for (int slot : {0, 1, 2, 4}) {
            Check(writeGSFChannelHeader(&handle, slot, size, "channel.bin", out) ==
                      GsfHeaderWrite::Written,
                  path);
            size = size == GSF_OUTPUT_FLOAT ? GSF_OUTPUT_BYTE : size + 1;
        }
        Check(std::fclose(out) == 0, path);
        GSFFinishReadingFile(&handle);
    }
    fs::remove_all(scratch);
    WriteBytes(Seed("gsf_channel_header", "no-blank.hdr"), "1\nlabel\n3\n4\n5\n6\n7\n");
    WriteBytes(Seed("gsf_channel_header", "ends-early.hdr"), "x\r\nLabel: band one\r\n3\n");

    // Feature headers with a class list: the library's writer, and one
    // assembled by hand whose list is short.
    {
        const std::string dir = (fs::temp_directory_path() / "kolv-fuzz-class-seeds").string();
        fs::create_directories(dir);
        WriteBytes(dir + "/p.txt",
                   "inputfilename /dev/null\nfeature ch1\ncomment first\n"
                   "comment ARFF_TO_GSF 4 10 20 -5 7\n");
        static GSFFeatureParameters block;
        std::memset(&block, 0, sizeof block);
        GSFParseParameterFile((dir + "/p.txt").c_str(), &block, "out.gsff");
        const std::string path = Seed("gsf_class_list", "library-written.gsff");
        FILE* out = std::fopen(path.c_str(), "wb");
        Check(out != nullptr, path);
        GSFFeatureWriteHeader(out, &block);
        Check(std::fclose(out) == 0, path);
        GSFFreeParameterStruct(&block);
        fs::remove_all(dir);
    }
    kolv_test::FeatureFixture f = kolv_test::SmallFeatureFixture("1.2");
    f.comments = {{"ARFF_TO_GSF 3 1 2", {}, {}}};
    WriteBytes(Seed("gsf_class_list", "assembled-short-list.gsff"),
               kolv_test::FeatureHeaderBytes(f));
}

// ---------------------------------------------------------------------------
// Support-vector files and GSF files as pattern sets

// A machine trained by the library on a small two-feature set, written by
// its own writer (the side files it puts beside the file are dropped).
void WriteTrainedSvm(const std::string& path, int kernel, const std::string& scratch) {
    KOLV_PatternSet set(2, 12);
    for (int i = 0; i < 12; ++i) {
        const float side = i % 2 == 0 ? 1.0f : -1.0f;
        set.mPatterns[size_t(i)][0] = side * (0.5f + 0.1f * float(i));
        set.mPatterns[size_t(i)][1] = 0.3f * float(i % 3) - side * 0.2f;
        set.SetClass(i, int(side));
    }
    KOLV_SvmClassifier svm;
    svm.SetLearnParm({kernel, 0.001f, 0.001f, 10.0f, 1.5f});
    svm.Train(set);
    const std::string written = scratch + "/svm";
    Check(svm.WriteFile(written.c_str()), written);
    fs::copy_file(written, path, fs::copy_options::overwrite_existing);
}

const char* const kSvmFiles[][2] = {
    // Records broken over lines and values in exponent form.
    {"assembled-linear.txt",
     "0 # linear\n-0.25 threshold\n1e-3\n0.001\n10 C\n3 4\n"
     "2.5 1 0.5\n-1 1\n1.25 -2 0\n1 -1\n0.5\t0.1 0.2 1e0 1\n"},
    {"assembled-rbf.txt",
     "1\n0.75 sigma\n0.001\n0.001\n5\n2 3\n4 0.5 0.5 1\n4 -0.5 -0.5 -1\n"},
    // A kernel the machine does not have: no kernel line.
    {"assembled-polynomial.txt", "2 #kernel type\n0.001\n0.001\n1\n1 3\n1 1 1 1\n"},
    {"assembled-no-vectors.txt", "1\r\n2.0\r\n0.001\r\n0.001\r\n1\r\n0 3\r\n"},
    // The last value has no line end.
    {"assembled-last-line.txt", "0\n0\n0.001\n0.001\n1\n1 2\n0.5 3 1"},
};

void SvmSeeds() {
    const std::string scratch = (fs::temp_directory_path() / "kolv-fuzz-svm-seeds").string();
    fs::create_directories(scratch);
    WriteTrainedSvm(Seed("svm", "linear.txt"), 0, scratch);
    WriteTrainedSvm(Seed("svm", "rbf.txt"), 1, scratch);
    {
        KOLV_SvmClassifier empty;
        empty.mKernelType = 1;
        empty.mSigma = 1.0f;
        empty.mSvLength = 3;
        const std::string written = scratch + "/svm";
        Check(empty.WriteFile(written.c_str()), written);
        fs::copy_file(written, Seed("svm", "no-vectors.txt"), fs::copy_options::overwrite_existing);
    }
    for (const auto& file : kSvmFiles) WriteBytes(Seed("svm", file[0]), file[1]);
    fs::remove_all(scratch);
}

void PatternSetGsfSeeds() {
    // Images assembled by hand (in both byte orders), one of the library's
    // writer and a composite; feature files assembled and written by the
    // library.  Version 2.00 carries no 20 KB metadata block.
    kolv_test::GsfFixture f;
    f.version = 2.0f;
    f.prefix = true;
    f.pixelsPerLine = 4;
    f.lines = 2;
    f.numChannels = 4;
    f.channels = {kolv_test::GsfChannel(0, 3, 1, 255.0f, 0.0f, "raw"),
                  kolv_test::GsfChannel(1, 2, 2, 330.0f, 180.0f, "scaled short"),
                  kolv_test::GsfChannel(3, 4, 4, 0.0f, 0.0f, "float")};
    WriteBytes(Seed("patternset_gsf", "assembled.gsf"), kolv_test::GsfFixtureBytes(f));
    f.reversed = true;
    WriteBytes(Seed("patternset_gsf", "assembled-reversed.gsf"), kolv_test::GsfFixtureBytes(f));
    WriteLibraryGsf(Seed("patternset_gsf", "library-written.gsf"), 4, 2, 1000.0f);
    fs::copy_file(Seed("gsf", "assembled-composite.gsf"),
                  Seed("patternset_gsf", "assembled-composite.gsf"),
                  fs::copy_options::overwrite_existing);
    for (const char* name : {"library-written.gsff", "assembled-1.1.gsff"})
        fs::copy_file(Seed("gsf_feature", name), Seed("patternset_gsf", name),
                      fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus directory>\n");
        return 1;
    }
    gRoot = argv[1];
    ImageSeeds();
    PatternSetSeeds();
    TreeSeeds();
    LabelSeeds();
    GsfSeeds();
    ClassifierSeeds();
    ColourSeeds();
    RuleSeeds();
    RuleMatrixSeeds();
    StructureSeeds();
    CompareSeeds();
    OutsideSeeds();
    GriddedSeeds();
    FeatureSeeds();
    MaskSeeds();
    CombineSeeds();
    SvmSeeds();
    PatternSetGsfSeeds();
    return 0;
}
