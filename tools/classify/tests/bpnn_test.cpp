// The back-propagation network trainer: start weights, one epoch by hand,
// network shapes, a million-pattern epoch, saturation and the network file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_Network.h"
#include "kolv_testing.h"

using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

RunResult Train(const TempDir& dir, const std::string& arff, std::vector<std::string> extra) {
    WriteFile(dir.file("in.arff"), arff);
    std::vector<std::string> args = {"-i", "in.arff", "-n", "net.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_BpnnClassifierTrain", args, o);
}

std::string Network(const TempDir& dir) {
    const std::string file = ReadFile(dir.file("net.txt"));
    return file.substr(0, file.find("@relation"));
}

std::string Weights(const std::vector<float>& w) {
    std::string text;
    char value[64];
    for (float v : w) {
        std::snprintf(value, sizeof value, " %f", double(v));
        text += value;
    }
    return text;
}

const char* kTwoFeatures =
    "@relation t\n@attribute a real\n@attribute b real\n@attribute class real\n@data\n"
    "0.5 -1 0\n1 0.25 1\n";

TEST(BpnnTrain, StartWeightsComeFromRandSeededWithOne) {
    TempDir dir;
    RunResult r = Train(dir, kTwoFeatures, {"-c", "class", "-t", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // 2 features: 4 hidden neurons of 2 weights, 2 outputs of 4 weights.
    std::srand(1);
    std::vector<float> w;
    for (int k = 0; k < 2 * 4 + 4 * 2; ++k)
        w.push_back(float(std::rand()) * float(1.0 / 2147483648.0) - 0.5f);
    std::string expected = "  Network[2]\n    Input: 2 Output: 2\n    Layer[4]\n";
    for (int j = 0; j < 4; ++j)
        expected += "      Neuron[2] " + Weights({w[size_t(2 * j)], w[size_t(2 * j + 1)]}) + "\n";
    expected += "    Layer[2]\n";
    for (int j = 0; j < 2; ++j)
        expected += "      Neuron[4] " +
                    Weights({w[size_t(8 + 4 * j)], w[size_t(9 + 4 * j)], w[size_t(10 + 4 * j)],
                             w[size_t(11 + 4 * j)]}) +
                    "\n";
    EXPECT_EQ(Network(dir), expected);
    EXPECT_TRUE(Contains(ReadFile(dir.file("net.txt")), "@relation t\n"));

    // Training is deterministic: two runs write the same file.
    r = Train(dir, kTwoFeatures, {"-c", "class", "-t", "5"});
    const std::string first = ReadFile(dir.file("net.txt"));
    r = Train(dir, kTwoFeatures, {"-c", "class", "-t", "5"});
    EXPECT_EQ(ReadFile(dir.file("net.txt")), first);
    EXPECT_NE(Network(dir), expected);
}

TEST(BpnnTrain, OneEpochByHand) {
    // One feature, no class attribute: 2 hidden neurons, 1 output, target +1.
    TempDir dir;
    const RunResult r =
        Train(dir, "@relation t\n@attribute a real\n@data\n0.5\n", {"-c", "none", "-t", "1", "-l", "0.25"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::srand(1);
    float w[4];
    for (float& v : w) v = float(std::rand()) * float(1.0 / 2147483648.0) - 0.5f;
    auto out = [](float s) { return float(2.0 / (1.0 + std::exp(-double(s))) - 1.0); };
    auto slope = [](float o) {
        const double b = (double(o) + 1.0) * 0.5;
        return float(b * (1.0 - b));
    };
    const float x = 0.5f, rate = 0.25f;
    const float h0 = out(w[0] * x), h1 = out(w[1] * x);
    const float o = out(w[2] * h0 + w[3] * h1);
    const float d = (1.0f - o) * slope(o);
    const float d0 = slope(h0) * (d * w[2]), d1 = slope(h1) * (d * w[3]);
    const std::string expected =
        "  Network[2]\n    Input: 1 Output: 1\n    Layer[2]\n"
        "      Neuron[1] " + Weights({w[0] + (rate * d0) * x}) + "\n"
        "      Neuron[1] " + Weights({w[1] + (rate * d1) * x}) + "\n"
        "    Layer[1]\n"
        "      Neuron[2] " + Weights({w[2] + (rate * d) * h0, w[3] + (rate * d) * h1}) + "\n";
    EXPECT_EQ(Network(dir), expected);
}

TEST(BpnnTrain, ShapesAndClassValues) {
    TempDir dir;
    // Classes 0 and 2: three outputs, the middle one trained towards -1.
    RunResult r = Train(dir,
                        "@relation t\n@attribute a real\n@attribute class real\n@data\n1 0\n2 2\n",
                        {"-c", "class", "-t", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(Network(dir), "    Input: 1 Output: 3\n    Layer[2]\n")) << Network(dir);
    // Patterns without a valid class are left out (same weights as without them).
    r = Train(dir, "@relation t\n@attribute a real\n@attribute class real\n@data\n1 0\n2 -1\n3 nan\n",
              {"-c", "class", "-t", "3"});
    EXPECT_EQ(r.err, "Warning: 2 patterns of in.arff have no valid class and are left out\n");
    const std::string withBad = Network(dir);
    r = Train(dir, "@relation t\n@attribute a real\n@attribute class real\n@data\n1 0\n",
              {"-c", "class", "-t", "3"});
    EXPECT_EQ(Network(dir), withBad);
    EXPECT_TRUE(Contains(withBad, "Output: 1\n"));
    // A class value that is not whole is truncated: 1.5 trains as 1; a
    // negative fraction stays left out.
    r = Train(dir, "@relation t\n@attribute a real\n@attribute class real\n@data\n1 0\n2 1.5\n3 -0.5\n",
              {"-c", "class", "-t", "3"});
    EXPECT_EQ(r.err, "Warning: 1 patterns of in.arff have no valid class and are left out\n");
    const std::string truncated = Network(dir);
    r = Train(dir, "@relation t\n@attribute a real\n@attribute class real\n@data\n1 0\n2 1\n",
              {"-c", "class", "-t", "3"});
    EXPECT_EQ(Network(dir), truncated);
    EXPECT_TRUE(Contains(truncated, "Output: 2\n"));
}

// Two features uniform in [-1, 1), class 1 beyond a line blurred by noise:
// the same set on every run for a given seed.
KOLV_PatternSet LineSet(int patterns, unsigned seed) {
    KOLV_PatternSet set(2, patterns);
    unsigned state = seed;
    auto uniform = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < patterns; ++i) {
        float* row = set.mPatterns[size_t(i)].get();
        row[0] = 2.0f * uniform() - 1.0f;
        row[1] = 2.0f * uniform() - 1.0f;
        const float z = row[0] - 0.5f * row[1] + 0.6f * (uniform() - 0.5f);
        row[2] = z > 0.1f ? 1.0f : 0.0f;
    }
    return set;
}

// An epoch over a million patterns adds to each weight the sum of the
// patterns' contributions (rate * delta * input, each formed in float), to
// within 1e-5 of the layer's largest adjustment (and the weight's last
// digit).  The network is first trained on a small sample of the same kind,
// so that it is near a minimum, where the contributions cancel and a float
// running sum strays in its fourth digit.
TEST(BpnnTrain, MillionPatternEpochAddsTheExactSum) {
    const int sizes[3] = {2, 4, 2};
    KOLV_Network network(2, sizes);
    ASSERT_TRUE(network.Train(LineSet(1000, 777u), 300, 1.0f / 256.0f));
    const KOLV_PatternSet set = LineSet(1000000, 12345u);
    const float rate = 1.0f / 1024.0f;

    // The weights before the epoch and the exact sums of the contributions
    // (the weights stay fixed during an epoch, so one pass gives them all).
    std::vector<KOLV_Neuron*> neurons;
    std::vector<size_t> layerOf;
    for (size_t l = 0; l < network.mLayers.size(); ++l)
        for (auto& n : network.mLayers[l]->mNeurons) {
            neurons.push_back(n.get());
            layerOf.push_back(l);
        }
    std::vector<std::vector<float>> start;
    std::vector<std::vector<long double>> exact;
    for (const KOLV_Neuron* n : neurons) {
        start.emplace_back(n->mWeights.mData, n->mWeights.mData + n->mNumInputs);
        exact.emplace_back(size_t(n->mNumInputs), 0.0L);
    }
    KOLV_Matrix input(2, 1), target(2, 1);
    for (int p = 0; p < set.NumPatterns(); ++p) {
        const float* row = set.mPatterns[size_t(p)].get();
        input.mData[0] = row[0];
        input.mData[1] = row[1];
        target.SetValues(-1.0f);
        target.mData[int(row[2])] = 1.0f;
        network.ApplyInputVector(input);
        network.Backpropagate(target, rate, true);
        for (size_t k = 0; k < neurons.size(); ++k) {
            const float step = rate * neurons[k]->mDelta;
            for (int i = 0; i < neurons[k]->mNumInputs; ++i)
                exact[k][size_t(i)] += step * neurons[k]->mInput.mData[i];
        }
    }
    // Clear what that pass accumulated and put the weights back.
    network.ApplyAccumulatedAdjustment();
    for (size_t k = 0; k < neurons.size(); ++k)
        std::copy(start[k].begin(), start[k].end(), neurons[k]->mWeights.mData);

    ASSERT_TRUE(network.Train(set, 1, rate));
    std::vector<long double> largest(network.mLayers.size(), 0.0L);
    for (size_t k = 0; k < neurons.size(); ++k)
        for (long double v : exact[k])
            largest[layerOf[k]] = std::max(largest[layerOf[k]], std::fabs(v));
    for (size_t k = 0; k < neurons.size(); ++k)
        for (int i = 0; i < neurons[k]->mNumInputs; ++i) {
            SCOPED_TRACE("neuron " + std::to_string(k) + " weight " + std::to_string(i));
            const float after = neurons[k]->mWeights.mData[i];
            const long double change = (long double)after - start[k][size_t(i)];
            const long double lastDigit = std::fabs(std::nextafter(after, INFINITY) - after);
            EXPECT_LE(double(std::fabs(change - exact[k][size_t(i)])),
                      double(1e-5L * largest[layerOf[k]] + lastDigit))
                << double(exact[k][size_t(i)]);
        }
}

TEST(BpnnNeuron, SaturatedSumsStopLearning) {
    std::srand(7);
    KOLV_Neuron neuron(2);
    neuron.mWeights.mData[0] = 30.0f;
    neuron.mWeights.mData[1] = 10.0f;
    KOLV_Matrix x(2, 1);
    x.mData[0] = 1.0f;
    x.mData[1] = 1.0f;
    EXPECT_EQ(neuron.ApplyInputVector(x), 1.0f);
    EXPECT_EQ(neuron.CalculateOutputDelta(-1.0f), 0.0f);
    x.mData[0] = -1.0f;
    x.mData[1] = -1.0f;
    EXPECT_EQ(neuron.ApplyInputVector(x), -1.0f);
    EXPECT_EQ(neuron.CalculateOutputDelta(1.0f), 0.0f);
}

TEST(BpnnNetwork, FileRoundTripClassifyAndDamage) {
    TempDir dir;
    const int sizes[3] = {2, 4, 2};
    KOLV_Network network(2, sizes);
    ASSERT_TRUE(network.WriteFile(dir.file("net.txt").c_str()));
    const std::string good = ReadFile(dir.file("net.txt"));
    KOLV_Network read;
    ASSERT_TRUE(read.ReadFile(dir.file("net.txt").c_str()));
    ASSERT_TRUE(read.WriteFile(dir.file("again.txt").c_str()));
    EXPECT_EQ(ReadFile(dir.file("again.txt")), good);

    // Each cut before the last weight ends in a message and false (a cut
    // inside the last weight leaves a shorter number).
    for (size_t n = 0; n + 12 < good.size(); n += 7) {
        WriteFile(dir.file("bad.txt"), good.substr(0, n));
        KOLV_Network bad;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(bad.ReadFile(dir.file("bad.txt").c_str())) << n;
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
    struct Case {
        std::string text, err;
    };
    const Case cases[] = {
        {"junk", "Could not read network header.\n"},
        {"  Network[1]\n junk", "Could not read network size.\n"},
        {"  Network[1]\n    Input: 1 Output: 1\n    Lay", "Could not read layer header.\n"},
        {"  Network[1]\n    Input: 1 Output: 1\n    Layer[1]\n      Neu",
         "Could not read neuron header.\n"},
        {"  Network[1]\n    Input: 2 Output: 1\n    Layer[1]\n      Neuron[2]  0.5 x",
         "Could not read neuron 1 weight.\n"},
        {"  Network[1]\n    Input: 2 Output: 1\n    Layer[1]\n      Neuron[3]  0.5 1 1\n",
         "neuron weights do not match"},
        {"  Network[1]\n    Input: 1 Output: 2\n    Layer[1]\n      Neuron[1]  0.5\n",
         "does not match the output size"},
        {"  Network[0]\n    Input: 1 Output: 1\n", "sizes must be positive"},
        {"  Network[2000000000]\n    Input: 2000000000 Output: 1\n    Layer[2000000000]\n"
         "      Neuron[2000000000]  1 2 3\n",
         "Could not read neuron 3 weight.\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir.file("bad.txt"), c.text);
        KOLV_Network bad;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(bad.ReadFile(dir.file("bad.txt").c_str())) << c.text;
        EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), c.err)) << c.text;
    }

    // Classification by the largest output.
    WriteFile(dir.file("in.arff"),
              "@relation t\n@attribute a real\n@attribute b real\n@attribute class real\n@data\n"
              "1 0 0\n0 1 0\n");
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("in.arff").c_str(), "class", nullptr));
    ASSERT_TRUE(network.Classify(set));
    const float share = network.EstimatePerformance(set);
    EXPECT_TRUE(share == 0.0f || share == 0.5f || share == 1.0f);
    KOLV_PatternSet wide(3, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(network.Classify(wide));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: data does not match network size\n");
}

// A network too large for memory is refused before it is made, and the
// message names what makes it large: one pattern of many features needs a
// hidden layer of twice as many neurons, each with a weight per feature;
// a huge class value needs as many output neurons.
TEST(BpnnTrain, OutOfMemoryNamesItsCause) {
    struct Case {
        int features;
        const char* classValue;
        double bytes;  // the network's size, about
        const char* err;
    };
    const Case cases[] = {
        {100000, "0", 3.2e11,
         "Error: Not enough memory for a hidden layer of 200000 neurons of 100000 features on "
         "in.arff\n"},
        {1, "2000000000", 1.9e11, "Error: Not enough memory for 2000000001 classes on in.arff\n"},
    };
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        if (c.bytes <= memory) continue;  // it would fit: nothing to refuse
        TempDir dir;
        std::string arff = "@relation wide\n";
        for (int i = 0; i < c.features; ++i) arff += "@attribute a" + std::to_string(i) + " real\n";
        arff += "@attribute class real\n@data\n";
        for (int i = 0; i < c.features; ++i) arff += "1 ";
        arff += std::string(c.classValue) + "\n";
        const RunResult r = Train(dir, arff, {"-c", "class", "-t", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.file("net.txt")));
    }
}

TEST(BpnnTrain, Help) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"-i", "a.arff", "-n", "n.txt"}}) {
        const RunResult r = kolv_test::Run("KOLV_BpnnClassifierTrain", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Program: KOLV_BpnnClassifierTrain\n", 0), 0u);
        EXPECT_TRUE(Contains(r.err, "  -l <rate>                Learning rate - 0.01 to 1.0\n"));
        EXPECT_TRUE(Contains(r.err, "  -t <iterations>          Number of training iterations\n"));
    }
}

}  // namespace
