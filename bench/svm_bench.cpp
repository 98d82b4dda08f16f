// Speed of the support vector machine and of reading GSF files as pattern
// sets.
//
//   classify  Classify of 1,000,000 patterns x 10 features with 500 Gaussian
//             support vectors;
//   train     SMO training on 5,000 patterns (and a whole retraining: the
//             search for harmful vectors, then training on the patterns and
//             the good vectors);
//   gsf       ReadFile of a 2030 x 1354 GSF file of 10 channels, against
//             gsf_to_arff (binary and ARFF text) plus ReadFile of its output.
//   retrain   a whole retraining as KOLV_SvmApply -t 1.0 does it, on 20,000
//             and 50,000 patterns of 5 features with a Gaussian machine of
//             about 115 vectors (both sizes beyond the kept kernel matrix),
//             against scikit-learn's SVC fitting the same training set
//             (bench/sklearn_peer.py, when python3 with sklearn is there).
//   apply     KOLV_SvmApply -t 1.0 run as a program on sets past the kept
//             kernel matrix, where training returns to more rows than the
//             row cache holds (2 % of the labels flipped or every label
//             random) and where it reads them again (clean labels, the
//             Gaussian kernel), and on one set within the kept matrix: this
//             build against its own plain form (KOLV_FAST=plain) and, when
//             the environment names one in KOLV_SVM_PEER, against another
//             build's KOLV_SvmApply (the build before a change), each output
//             and standard output compared byte for byte.  About half an
//             hour.
//
// The data, the model and the training set are left in the directory for
// bench/libsvm_peer.py, which times svm-predict and svm-train on the same,
// and the retraining's machine and sets for running KOLV_SvmApply by hand;
// all else is written in a directory of the bench's own made there, and
// removed at the end.
//
// Usage: bench_svm <directory> [classify] [train] [gsf] [retrain] [apply]   (default: all)
// (bench_svm <directory> read ... is the timed read of one file, run by the
// gsf part in a process of its own.)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "KOLV_PatternSet.h"
#include "KOLV_SvmClassifier.h"
#include "bench_gsf.h"

namespace {

const char* const kUsage = "bench_svm <directory> [classify] [train] [gsf] [retrain] [apply]";

const int kFeatures = 10;
const int kPatterns = 1000000;
const int kSupportVectors = 500;
const int kTrainPatterns = 5000;
const float kSigma = 2.0f;
const float kC = 10.0f;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A fixed generator, so the peer script and every run see the same data.
struct Generator {
    unsigned long long state = 88172645463325252ULL;
    float Uniform() {  // [-1, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return float(double(state >> 11) / 9007199254740992.0 * 2.0 - 1.0);
    }
};

// Label of a point: inside the ball that holds about half the cube.
float Label(const float* x) {
    float r = 0.0f;
    for (int j = 0; j < kFeatures; ++j) r += x[j] * x[j];
    return r < 3.3f ? 1.0f : -1.0f;
}

// Runs f with the standard output sent to /dev/null (the readers and the
// machine print their progress).
template <typename F>
double Quiet(F f) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto start = std::chrono::steady_clock::now();
    f();
    std::fflush(stdout);
    double t = Seconds(start);
    dup2(saved, 1);
    close(saved);
    return t;
}

void WriteFloats(const std::string& path, const std::vector<float>& values) {
    bench::WriteBytes(path, values.data(), sizeof(float) * values.size());
}

// Runs a command with its standard output sent to /dev/null.
double RunQuiet(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    bench::RunOrFail({args});
    return Seconds(start);
}

// A machine's file for the peer or for running by hand, with the files of
// each label that WriteFile leaves beside it.
std::string KeepMachine(bench::WorkDir& work, const std::string& name) {
    work.Keep("p_" + name);
    work.Keep("n_" + name);
    return work.Keep(name);
}

void WriteMachine(KOLV_SvmClassifier& svm, const std::string& path) {
    if (!svm.WriteFile(path.c_str())) bench::Fail("cannot write the machine %s", path.c_str());
}

void ReadMachine(KOLV_SvmClassifier& svm, const std::string& path) {
    bool read = false;
    Quiet([&] { read = svm.ReadFile(path.c_str()); });
    if (!read) bench::Fail("cannot read the machine %s", path.c_str());
}

void WriteSet(KOLV_PatternSet& set, const std::string& path) {
    bool written = false;
    Quiet([&] { written = set.WriteFile(path.c_str(), true); });
    if (!written) bench::Fail("cannot write the pattern set %s", path.c_str());
}

void Classify(bench::WorkDir& work) {
    Generator g;
    // The model: 500 vectors in the cube, labelled by the ball, multipliers
    // in (0, C].
    std::string model = work.Keep("svm_model.sv");
    bench::Output out(model, "w");
    FILE* f = out.get();
    std::fprintf(f, "1 #kernel type\n%f   # sigma for rbf kernel\n0.001000  #epsilon\n"
                    "0.001000  #tolerance\n%f  #penalty_C\n%d  %d\n",
                 double(kSigma), double(kC), kSupportVectors, kFeatures + 1);
    for (int k = 0; k < kSupportVectors; ++k) {
        float v[kFeatures];
        for (float& x : v) x = g.Uniform();
        float alpha = (g.Uniform() + 1.0f) * 0.5f * kC + 0.01f;
        std::fprintf(f, "%f  ", double(alpha));
        for (float x : v) std::fprintf(f, "%f  ", double(x));
        std::fprintf(f, "%f  \n", double(Label(v)));
    }
    out.Close();

    std::vector<float> data(size_t(kPatterns) * kFeatures);
    for (float& x : data) x = g.Uniform();
    WriteFloats(work.Keep("svm_data.f32"), data);

    KOLV_SvmClassifier svm;
    ReadMachine(svm, model);
    KOLV_PatternSet set(kFeatures, kPatterns);
    for (int i = 0; i < kPatterns; ++i)
        std::memcpy(set.mPatterns[i].get(), &data[size_t(i) * kFeatures], sizeof(float) * kFeatures);
    double t = Quiet([&] { svm.Classify(set); });
    long positive = 0;
    std::vector<float> labels(kPatterns);
    for (int i = 0; i < kPatterns; ++i) {
        labels[i] = float(set.GetClass(i));
        positive += set.GetClass(i) > 0;
    }
    WriteFloats(work.Keep("svm_labels.f32"), labels);
    std::printf("classify: %d patterns x %d features, %d RBF support vectors: %.3f s (%ld labelled +1)\n",
                kPatterns, kFeatures, kSupportVectors, t, positive);
}

void Train(bench::WorkDir& work) {
    Generator g;
    for (int i = 0; i < 7777; ++i) g.Uniform();  // away from the model's numbers
    std::vector<float> train(size_t(kTrainPatterns) * (kFeatures + 1));
    KOLV_PatternSet set(kFeatures, kTrainPatterns);
    for (int i = 0; i < kTrainPatterns; ++i) {
        float* row = set.mPatterns[i].get();
        for (int j = 0; j < kFeatures; ++j) row[j] = g.Uniform();
        row[kFeatures] = Label(row);
        std::memcpy(&train[size_t(i) * (kFeatures + 1)], row, sizeof(float) * (kFeatures + 1));
    }
    WriteFloats(work.Keep("svm_train.f32"), train);

    KOLV_SvmClassifier svm;
    double t = Quiet([&] {
        std::srand(1);
        svm.SetLearnParm(learn_parm{1, 0.001f, 0.001f, kC, kSigma});
        svm.Train(set);
    });
    std::printf("train: SMO on %d patterns: %.3f s, %d support vectors, error rate %f\n",
                kTrainPatterns, t, svm.mNumSv, double(svm.Error_Rate()));
    // Left for comparing builds: the model must come out byte for byte the same.
    const std::string trained = KeepMachine(work, "svm_trained.sv");
    Quiet([&] { WriteMachine(svm, trained); });

    // A retraining as KOLV_SvmApply does it, with the stored model of the
    // classify run (of this run or one before) when it is there.
    std::string model = work.Kept("svm_model.sv");
    KOLV_SvmClassifier stored;
    if (FILE* f = std::fopen(model.c_str(), "r")) {
        std::fclose(f);
        ReadMachine(stored, model);
        // The report files land in the working directory.
        bench::InDirectory in(work.Dir());
        bool reported = false;
        double r = Quiet([&] {
            std::srand(1);
            stored.Classify(set);
            reported = stored.ReTrain(set);
        });
        if (!reported)
            bench::Fail("cannot write the retraining's reports badsv and goodsv in %s",
                        work.Dir().c_str());
        std::printf("retrain: %d patterns and the good of %d stored vectors: %.3f s, %d support vectors\n",
                    kTrainPatterns, kSupportVectors, r, stored.mNumSv);
    }
}

// ReadFile in a process of its own, as a program reading the file would do
// it: a read inside this process would find a heap already grown, and
// littered, by what ran before, and which of the reads comes first would
// decide the comparison.  The child leaves its time in a file.
double FreshRead(const std::string& dir, const std::string& path, const char* className) {
    std::string seconds = dir + "/read.seconds";
    RunQuiet({"/proc/self/exe", dir, "read", path, className, seconds});
    double t = -1;
    FILE* f = std::fopen(seconds.c_str(), "r");
    if (!f) bench::Fail("no time from the read of %s: %s", seconds.c_str(), std::strerror(errno));
    const bool got = std::fscanf(f, "%lf", &t) == 1;
    std::fclose(f);
    if (!got) bench::Fail("no time from the read of %s in %s", path.c_str(), seconds.c_str());
    std::remove(seconds.c_str());
    return t;
}

// The child's side: bench_svm <dir> read <file> <class name> <time file>.
int ReadOnce(char** argv) {
    KOLV_GrowHeapForGSFImages();  // as the programs that read GSF images do
    KOLV_PatternSet set;
    auto start = std::chrono::steady_clock::now();
    if (!set.ReadFile(argv[3], argv[4], nullptr))
        bench::Fail("cannot read %s as a pattern set", argv[3]);
    double t = Seconds(start);
    bench::Output out(argv[5], "w");
    std::fprintf(out.get(), "%.6f %d\n", t, set.NumPatterns());
    out.Close();
    return 0;
}

void Gsf(const std::string& dir) {
    kolv_test::GsfFixture f;
    f.prefix = true;
    f.pixelsPerLine = 1354;
    f.lines = 2030;
    f.numNavPoints = 135;
    f.startNavPoint = 2;
    f.navPointInterval = 10;
    for (int k = 0; k < 10; ++k)
        f.channels.push_back(kolv_test::GsfChannel(k, 2, 2, 1.0f, 0.0f, "channel"));
    std::string path = dir + "/scene.gsf";
    bench::WriteGsf(path, f);

    // The machine may be shared: each way runs a few times, in turns, and
    // the best time of each is compared.
    const int kRounds = 3;
    double direct = 1e30, convert[2] = {1e30, 1e30}, read[2] = {1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
        direct = std::min(direct, FreshRead(dir, path, "class"));
        for (int text = 0; text < 2; ++text) {
            std::string out = dir + (text ? "/scene.arff" : "/scene.bin");
            std::vector<std::string> args = {GSF_TO_ARFF_PATH, "-i", path, "-o", out};
            if (text) args.push_back("-t");
            convert[text] = std::min(convert[text], RunQuiet(args));
            read[text] = std::min(read[text], FreshRead(dir, out, "none"));
            std::remove(out.c_str());
        }
    }
    std::printf("gsf: ReadFile of the GSF file (%d x %d pixels): %.3f s (best of %d)\n",
                int(f.pixelsPerLine), f.lines, direct, kRounds);
    for (int text = 0; text < 2; ++text)
        std::printf("gsf: gsf_to_arff%s %.3f s + ReadFile %.3f s = %.3f s (%.2fx the direct read)\n",
                    text ? " -t" : "", convert[text], read[text], convert[text] + read[text],
                    (convert[text] + read[text]) / direct);
    std::remove(path.c_str());
}

// The retraining sets: 5 features in [-1, 1), labelled by a curved
// boundary with one label in 50 flipped (as a scene's classes overlap), and
// a machine trained on a small sample of the same kind.
const int kRetrainFeatures = 5;
const int kModelSample = 350;
const float kRetrainSigma = 1.0f;
const float kRetrainC = 10.0f;

float SceneLabel(const float* x, Generator& g) {
    float r = x[0] * x[0] + x[1] * x[1] + 0.5f * x[2] - 0.4f * x[3] * x[4];
    float label = r < 0.6f ? 1.0f : -1.0f;
    return g.Uniform() < -0.96f ? -label : label;
}

KOLV_PatternSet SceneSet(Generator& g, int n) {
    KOLV_PatternSet set(kRetrainFeatures, n);
    for (int i = 0; i < n; ++i) {
        float* row = set.mPatterns[i].get();
        for (int j = 0; j < kRetrainFeatures; ++j) row[j] = g.Uniform();
        row[kRetrainFeatures] = SceneLabel(row, g);
    }
    return set;
}

// A python3 that has scikit-learn (the one on the path first, then the
// system's), or "" when there is none; `why` gathers what each one said.
std::string PeerPython(std::string& why) {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        bench::Program probe{{python, "-c", "import sklearn"}};
        probe.err = "/dev/null";
        const std::string failed = bench::Run(probe);
        if (failed.empty()) return python;
        why += (why.empty() ? "" : "; ") + failed;
    }
    return "";
}

void Retrain(bench::WorkDir& work) {
    Generator g;
    for (int i = 0; i < 31337; ++i) g.Uniform();
    std::string model = KeepMachine(work, "retrain_model.sv");
    {
        KOLV_PatternSet sample = SceneSet(g, kModelSample);
        KOLV_SvmClassifier svm;
        Quiet([&] {
            std::srand(1);
            svm.SetLearnParm(learn_parm{1, 0.001f, 0.001f, kRetrainC, kRetrainSigma});
            svm.Train(sample);
            WriteMachine(svm, model);
        });
        std::printf("retrain: the machine, trained on %d patterns: %d Gaussian support vectors\n",
                    kModelSample, svm.mNumSv);
    }
    std::string why;
    const std::string python = PeerPython(why);
    if (python.empty())
        std::printf("retrain: no python3 with scikit-learn (%s): the toolkit's times alone\n",
                    why.c_str());
    for (int n : {20000, 50000}) {
        KOLV_PatternSet set = SceneSet(g, n);
        const std::string name = "retrain_" + std::to_string(n);
        // The same values for running the program by hand: KOLV_SvmApply
        // -c class -i retrain_<n>.bin -s retrain_model.sv -o out.arff -t 1.0
        WriteSet(set, work.Keep(name + ".bin"));
        std::vector<float> rows(size_t(n) * (kRetrainFeatures + 1));
        for (int i = 0; i < n; ++i)
            std::memcpy(&rows[size_t(i) * (kRetrainFeatures + 1)], set.mPatterns[i].get(),
                        sizeof(float) * (kRetrainFeatures + 1));
        const std::string rowsPath = work.Keep(name + ".f32");
        WriteFloats(rowsPath, rows);

        KOLV_SvmClassifier svm;
        ReadMachine(svm, model);
        float accuracy = 0.0f;
        bool reported = false;
        double t = 0;
        {
            bench::InDirectory in(work.Dir());  // the report files land there
            t = Quiet([&] {
                std::srand(1);
                svm.Classify(set);
                reported = svm.ReTrain(set);
                svm.Classify(set);
                accuracy = svm.Accuracy(set);
            });
        }
        if (!reported)
            bench::Fail("cannot write the retraining's reports badsv and goodsv in %s",
                        work.Dir().c_str());
        std::printf("retrain: %d patterns: %.3f s, %d support vectors, accuracy %.4f\n", n, t,
                    svm.mNumSv, double(accuracy));
        if (python.empty()) continue;
        bench::Program peerRun{{python, SKLEARN_PEER_PATH, rowsPath,
                                std::to_string(kRetrainFeatures), std::to_string(kRetrainC),
                                std::to_string(kRetrainSigma)}};
        peerRun.out = work.Path("peer.out");
        const std::string failed = bench::Run(peerRun);
        if (!failed.empty()) bench::Fail("the scikit-learn peer: %s", failed.c_str());
        double peer = -1;
        int peerSv = 0;
        FILE* f = std::fopen(peerRun.out.c_str(), "r");
        if (!f) bench::Fail("cannot read %s: %s", peerRun.out.c_str(), std::strerror(errno));
        const bool got = std::fscanf(f, "%lf %d", &peer, &peerSv) == 2;
        std::fclose(f);
        if (!got) bench::Fail("no seconds and vector count in %s", peerRun.out.c_str());
        std::printf(
            "retrain: %d patterns: scikit-learn SVC fit %.3f s, %d support vectors; "
            "toolkit / scikit-learn = %.2f\n",
            n, peer, peerSv, t / peer);
    }
}

const int kApplyRounds = 3;

// The sets of the apply part, each labelled by its own rule.
enum class Labels { Clean, Noisy, Random };

float ApplyLabel(const float* x, Labels labels, Generator& g) {
    if (labels == Labels::Random) return g.Uniform() < 0.0f ? 1.0f : -1.0f;
    float r = x[0] * x[0] + x[1] * x[1] + 0.5f * x[2] - 0.4f * x[3] * x[4];
    float label = r < 0.6f ? 1.0f : -1.0f;
    if (labels == Labels::Noisy && g.Uniform() < -0.96f) label = -label;
    return label;
}

KOLV_PatternSet ApplySet(Generator& g, int n, Labels labels) {
    KOLV_PatternSet set(kRetrainFeatures, n);
    for (int i = 0; i < n; ++i) {
        float* row = set.mPatterns[i].get();
        for (int j = 0; j < kRetrainFeatures; ++j) row[j] = g.Uniform();
        row[kRetrainFeatures] = ApplyLabel(row, labels, g);
    }
    return set;
}

struct ProgramRun {
    double seconds;  // user and system time of the child
    std::string output;  // the output file, then the standard output
};

std::string FileBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) bench::Fail("cannot read %s: %s", path.c_str(), std::strerror(errno));
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) bench::Fail("cannot read %s", path.c_str());
    return bytes;
}

// KOLV_SvmApply -c class -i <set> -s <model> -o out.arff -t 1.0 in a
// directory of its own (the report files land there), KOLV_FAST set to
// `fast` or left as it is when empty.
ProgramRun RunApply(const std::string& program, const std::string& dir, const std::string& set,
                    const std::string& model, const char* fast) {
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec) bench::Fail("cannot make %s: %s", dir.c_str(), ec.message().c_str());
    const std::string out = dir + "/out.arff";
    bench::Program apply{{program, "-c", "class", "-i", set, "-s", model, "-o", out, "-t", "1.0"}};
    apply.out = dir + "/stdout";
    apply.err = "/dev/null";
    apply.dir = dir;
    if (fast) apply.env.push_back(std::string("KOLV_FAST=") + fast);
    struct rusage usage {};
    const std::string failed = bench::Run(apply, &usage);
    if (!failed.empty()) bench::Fail("%s on %s", failed.c_str(), set.c_str());
    auto time = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {time(usage.ru_utime) + time(usage.ru_stime), FileBytes(out) + FileBytes(apply.out)};
}

void Apply(const bench::WorkDir& work) {
    struct Row {
        const char* name;
        Labels labels;
        int kernel;  // 0 linear, 1 Gaussian
        int patterns;
    };
    const Row rows[] = {
        {"2 % flipped, linear", Labels::Noisy, 0, 10000},
        {"2 % flipped, linear", Labels::Noisy, 0, 20000},
        {"random labels, linear", Labels::Random, 0, 10000},
        {"random labels, Gaussian", Labels::Random, 1, 10000},
        {"clean labels, linear", Labels::Clean, 0, 10000},
        {"clean labels, Gaussian", Labels::Clean, 1, 20000},
        {"2 % flipped, Gaussian", Labels::Noisy, 1, 20000},
        {"2 % flipped, Gaussian, kept matrix", Labels::Noisy, 1, 8000},
    };
    const char* peerPath = std::getenv("KOLV_SVM_PEER");
    const std::string peer = peerPath ? peerPath : "";
    std::printf("apply: KOLV_SvmApply -t 1.0, user and system seconds, the best of %d runs of each "
                "form; each ratio is that form's time over this build's\n",
                kApplyRounds);
    if (peer.empty())
        std::printf("apply: no KOLV_SVM_PEER: this build and its plain form alone\n");
    for (const Row& row : rows) {
        Generator g;
        for (int i = 0; i < 4242; ++i) g.Uniform();
        const std::string name = work.Path("apply_") + std::to_string(row.patterns) + "_" +
                                 std::to_string(int(row.labels)) + std::to_string(row.kernel);
        const std::string model = name + ".sv";
        int vectors = 0;
        {
            KOLV_PatternSet sample = ApplySet(g, kModelSample, row.labels);
            KOLV_SvmClassifier svm;
            Quiet([&] {
                std::srand(1);
                svm.SetLearnParm(learn_parm{row.kernel, 0.001f, 0.001f, kRetrainC, kRetrainSigma});
                svm.Train(sample);
                WriteMachine(svm, model);
            });
            vectors = svm.mNumSv;
        }
        KOLV_PatternSet set = ApplySet(g, row.patterns, row.labels);
        const std::string input = name + ".bin";
        WriteSet(set, input);
        // The machine may be shared: the forms run in turns, a few times,
        // and the best time of each is compared.
        const int forms = peer.empty() ? 2 : 3;
        double best[3] = {1e30, 1e30, 1e30};
        bool same[3] = {true, true, true};
        std::string first;
        for (int round = 0; round < kApplyRounds; ++round) {
            for (int f = 0; f < forms; ++f) {
                const ProgramRun run =
                    f == 2 ? RunApply(peer, name + "_peer", input, model, nullptr)
                           : RunApply(SVM_APPLY_PATH, name + (f ? "_plain" : "_fast"), input, model,
                                      f ? "plain" : nullptr);
                if (round == 0 && f == 0) first = run.output;
                best[f] = std::min(best[f], run.seconds);
                if (run.output != first) same[f] = false;
            }
        }
        std::printf("apply: %d patterns, %s, %d vectors: %.2f s; plain %.2f s, %.2fx%s", row.patterns,
                    row.name, vectors, best[0], best[1], best[1] / best[0],
                    same[0] && same[1] ? "" : ", OUTPUTS DIFFER");
        if (!peer.empty())
            std::printf("; peer %.2f s, %.2fx%s", best[2], best[2] / best[0],
                        same[2] ? "" : ", OUTPUTS DIFFER");
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s\n", kUsage);
        return 1;
    }
    if (argc == 6 && std::strcmp(argv[2], "read") == 0) return ReadOnce(argv);
    const char* const parts[] = {"classify", "train", "gsf", "retrain", "apply"};
    for (int i = 2; i < argc; ++i)
        if (std::find_if(std::begin(parts), std::end(parts), [&](const char* part) {
                return std::strcmp(argv[i], part) == 0;
            }) == std::end(parts))
            bench::Refuse("unknown part", argv[i], kUsage);
    bench::WorkDir work("bench_svm", argv[1]);
    auto wanted = [&](const char* name) {
        if (argc == 2) return true;
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    if (wanted("classify")) Classify(work);
    if (wanted("train")) Train(work);
    if (wanted("gsf")) Gsf(work.Dir());
    if (wanted("retrain")) Retrain(work);
    if (wanted("apply")) Apply(work);
    work.Done();
    return 0;
}
