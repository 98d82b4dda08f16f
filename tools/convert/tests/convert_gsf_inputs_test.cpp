// The GSF programs given an input that is no regular file: a named pipe with
// a writer, a directory, a device.  GSF files are read with seeks, so such an
// input is refused at once by the library's open, never waited on.  The same
// holds for a GSF file read as a pattern set (KOLV_SvmApply): the pattern-set
// reader looks at the pipe's first bytes to tell its kind, then the GSF
// reader refuses it; a GSF feature file, which its reader would open again by
// name, the pattern-set reader refuses itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "gsf_programs_test_util.h"
#include "same_file_table.h"

namespace {

using gsf_programs_test::Channel;
using gsf_programs_test::Plain;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

// A child process that writes `bytes` into a named pipe once a reader opens
// it.  Whatever the program did with the pipe, the end opens the pipe for
// reading itself, so the writer never waits for ever, and collects it.
class PipeWriter {
public:
    PipeWriter(const std::string& fifo, const std::string& bytes) : mFifo(fifo) {
        mChild = fork();
        if (mChild == 0) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd >= 0) {
                // A reader that goes away ends the writer (SIGPIPE).
                if (write(fd, bytes.data(), bytes.size()) < 0) _exit(1);
                close(fd);
            }
            _exit(0);
        }
    }
    ~PipeWriter() {
        if (mChild <= 0) return;
        const int fd = open(mFifo.c_str(), O_RDONLY | O_NONBLOCK);
        int status = 0;
        waitpid(mChild, &status, 0);
        if (fd >= 0) close(fd);
    }

private:
    std::string mFifo;
    pid_t mChild = -1;
};

TEST(GsfProgramsInputs, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    kolv_test::WriteGsfFixture(dir.file("a.gsf"),
                               Plain(5, 3, 1000.0f, {Channel(0, 1, 0, 1, "a0")}));
    // A linear machine of one feature, for the GSF file read as a pattern set.
    kolv_test::WriteFile(dir.file("m.sv"), "0\n0\n0.001\n0.001\n10\n1 2\n1 1 1\n");
    const std::string gsf = kolv_test::ReadFile(dir.file("a.gsf"));
    kolv_test::FeatureFixture features;
    features.classCounts = {{1, 1}};
    features.features = {{{}, "ch1", {}}};
    features.min = {0.0f};
    features.max = {1.0f};
    kolv_test::FeatureSample sample;
    sample.classNumber = 1;
    sample.features = {0.5f};
    features.samples = {sample};
    const std::string featureFile = kolv_test::FeatureFileBytes(features);
    std::filesystem::create_directory(dir.file("d"));
    ASSERT_EQ(mkfifo(dir.file("p").c_str(), 0600), 0);

    struct Case {
        const char* program;
        std::vector<std::string> args;  // IN where the input goes
        const char* output;             // a file the run must not leave
        std::string out;                // the whole standard output, IN for the input
        int status = 255;
        std::string err = "";
        // The kinds of input tried; a pattern set of another kind than GSF
        // never reaches the GSF reader, so only the pipe is tried there.
        std::vector<std::string> inputs = {"p", "d", "/dev/null"};
        // What the pipe carries: the GSF file a.gsf unless given.
        std::string piped = "";
    };
    // The refusal is said once, also where the program looks at the
    // composite directory before it opens the file.
    const std::string refused = "GSFReadCompositeInfo: GSF file IN is not a regular file\n";
    const std::string notOpened = refused + "Cannot open input GSF file IN\n";
    const std::vector<Case> cases = {
        {"gsf_to_arff", {"-i", "IN", "-o", "o.arff", "-t"}, "o.arff", notOpened},
        {"gsf_to_arff", {"-i", "IN", "-o", "o.arff"}, "o.arff", notOpened},
        {"gsf_export_channels", {"-i", "IN", "-o", "x", "-c", "1"}, "x.1", notOpened},
        {"gsf_combine", {"-i", "IN", "-o", "o.gsf", "-same_res", "-overwrite"}, "o.gsf",
         notOpened},
        {"gsf_combine",
         {"-i", "a.gsf", "-i", "IN", "-o", "o.gsf", "-same_res", "-overwrite"},
         "o.gsf",
         refused + "Cannot open composite GSF file a.gsf IN\n"},
        {"gsf_combine", {"-i", "a.gsf", "-i", "IN", "-o", "o.gsf", "-overwrite"}, "o.gsf",
         "creating composite GSF file....\n" + refused + "Error opening input files\n"},
        {"KOLV_SvmApply",
         {"-i", "IN", "-c", "class", "-s", "m.sv", "-o", "o.arff"},
         "o.arff",
         "ktype=0\nnum_sv=1, datasize=2\ni=0, alpha=1.000000   1.000000 1.000000\n" +
             refused,
         1,
         "Cannot open input GSF file IN\n",
         {"p"}},
        {"KOLV_SvmApply",
         {"-i", "IN", "-c", "class", "-s", "m.sv", "-o", "o.arff"},
         "o.arff",
         "ktype=0\nnum_sv=1, datasize=2\ni=0, alpha=1.000000   1.000000 1.000000\n",
         1,
         "Error: GSF feature file IN is not a regular file\n",
         {"p"},
         featureFile},
    };
    RunOptions options;
    options.workdir = dir.path();
    // A run that waits on the pipe is ended (status 142) instead of holding
    // up the suite.
    options.timeLimitSeconds = 20;
    for (const Case& c : cases) {
        for (const std::string& input : c.inputs) {
            std::vector<std::string> args;
            for (const std::string& a : c.args) args.push_back(a == "IN" ? input : a);
            const std::string label = std::string(c.program) + " " + testing::PrintToString(args);
            RunResult r;
            if (input == "p") {
                PipeWriter writer(dir.file("p"), c.piped.empty() ? gsf : c.piped);
                r = kolv_test::Run(c.program, args, options);
            } else {
                r = kolv_test::Run(c.program, args, options);
            }
            EXPECT_EQ(r.status, c.status) << label << "\n" << r.out;
            EXPECT_EQ(r.out, kolv_test::ReplaceNames(c.out, {{"IN", input}})) << label;
            EXPECT_EQ(r.err, kolv_test::ReplaceNames(c.err, {{"IN", input}})) << label;
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.output))) << label;
        }
    }
}

}  // namespace
