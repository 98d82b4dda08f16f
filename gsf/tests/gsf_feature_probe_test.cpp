// Feature parameter files and feature files seen from outside a process: the
// messages and statuses with which the reader, the handle functions and the
// overwrite question end the program, and hostile or damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "gsf_failing_text.h"
#include "kolv_testing.h"

namespace {

using kolv_test::FeatureFixture;
using kolv_test::RunResult;

// Runs the probe program with the given arguments, input text and working directory. TZ is fixed
// to UTC so the results do not depend on the machine's time zone.
RunResult Probe(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& workdir = "") {
    kolv_test::RunOptions options;
    options.input = input;
    options.workdir = workdir;
    options.env = {{"TZ", "UTC"}};
    return kolv_test::RunPath(GSF_LANG_PROBE_PATH, args, options);
}

// Replaces every occurrence of from with to. The next search starts just past the inserted text,
// so a replacement that itself contains from is not replaced again. For example, replacing "IN"
// with "/t/in" in "a IN b IN" gives "a /t/in b /t/in" in two passes.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// This is the second line the program prints after a call fails for a missing path. Several
// expected messages below share it.
const char kNoSuchFile[] = "system error code: No such file or directory\n";

// Each case writes one parameter file and runs "params" on it. The case passes only if stderr
// matches exactly, stdout matches (empty unless the case says otherwise) and the status is 255.
TEST(ParameterFileErrors, EachEndsTheReadWithItsLines) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("in"), "x");
    const std::string io = "inputfilename IN\noutputfilename o\n";
    // This is the message for an input directory whose listing matches no file. It is shared by
    // the cases with an ending that nothing has, an empty ending, and spaces around the colon.
    const std::string kFoundNone =
        "error: no input files found in specified directories\n"
        "add one of the following to the parameter file:\n"
        "   inputfilename <filename>\n"
        "   inputdirext <directory name>:<extension to match>, or\n"
        "   inputdirstr <directory name>:<string pattern to match anywhere in filename>\n";
    // Far longer than any formula: refused at once, not compiled for minutes.
    const std::string longLine = "feature " + std::string(300000, '-') + "ch1";
    // The out field defaults to empty. Only the last case, whose unknown command is reported on
    // stdout and does not stop the read, expects any stdout text.
    struct Case {
        std::string text, err;
        std::string out = "";
    } cases[] = {
        {"feature ch1\noutputfilename o\n",
         "error: no input files specified in parameter file\n"
         "add one of the following to the parameter file:\n"
         "   inputfilename <filename>\n"
         "   inputdirext <directory name>:<extension to match>, or\n"
         "   inputdirstr <directory name>:<string pattern to match anywhere in filename>\n"},
        {"inputdirext DIR:.none\n", kFoundNone},
        // An empty ending is found at the end of no name.
        {"inputdirext DIR:\noutputfilename o\nfeature ch1\n", kFoundNone},
        {"inputdirext DIR : \noutputfilename o\nfeature ch1\n", kFoundNone},
        {"inputfilename IN\nfeature ch1\n",
         "error: no output file specified in parameter file\n    add outputfilename <filename>\n"},
        {io + "title only\n",
         "error: no features specified in parameter file\n"
         "add the following to the parameter file:\n"
         "feature Ch<gsf channel index>|<variable>:<optional label string>\n"},
        {io + "\n# comment\ndefine abc\n", "syntax error line 5\n"},
        {io + "feature ch1 +\n", "line 3: feature ch1 +\nparse error: syntax error\n"},
        {io + "feature (ch1\n", "line 3: feature (ch1\nparse error: missing right parenthesis\n"},
        {io + "filter sz > 85\n", "line 3: filter sz > 85\nparse error: syntax error\n"},
        {io + "filter sz > 85 : lat = sz = 1\n",
         "line 3: filter sz > 85 : lat = sz = 1\n"
         "parse error: only one equal sign allowed per expression\n"},
        {io + "feature\n", "line 3: feature\nparse error: syntax error\n"},
        {io + "define a:a+1\n",
         "line 3: define a:a+1\nparse error: illegal character in constant or unknown variable\n"},
        {io + "requirement undefined_name : x\n",
         "line 3: requirement undefined_name : x\n"
         "parse error: illegal character in constant or unknown variable\n"},
        {io + "inputdirstr DIR\n", "line 3: inputdirstr DIR\nmissing colon separator\n"},
        {io + "inputdirext DIR/none:.hdf\n",
         "cannot get listing of input directory DIR/none/\n" + std::string(kNoSuchFile)},
        {io + "outputfilename b\n", "line 3: outputfilename b\noutputfilename previously declared!\n"},
        {io + "class 4 Water\n", "line 3: class 4 Water\nmissing colon separator\n"},
        {io + "class 1000:Water\n", "line 3: class 1000:Water\ninvalid class number 1000\n"},
        {io + "class -1:Water\n", "line 3: class -1:Water\ninvalid class number -1\n"},
        {io + "classtype Square\n", "line 3: unknown class type\n"},
        {io + "datatype foo\n", "line 3: unknown data type\n"},
        {io + longLine + "\n", "line 3: " + longLine + "\nparse error: expression too long\n"},
        // Skipped input files and unknown keywords do not end the read.
        {io + "inputfilename DIR/none\nwhat now\nfeature ch1\nfeature (ch1\n",
         "cannot open input file DIR/none... file will be skipped\n" + std::string(kNoSuchFile) +
             "line 6: feature (ch1\nparse error: missing right parenthesis\n",
         "unknown command on line 4\nignored...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // IN becomes the real input file and DIR the temporary directory. The same DIR
        // substitution is applied to the expected stderr, so messages naming a path can be
        // compared exactly.
        std::string text = Replaced(Replaced(c.text, "IN", dir.file("in")), "DIR", dir.path());
        kolv_test::WriteFile(dir.file("p"), text);
        RunResult r = Probe({"params", dir.file("p")});
        EXPECT_EQ(r.err, Replaced(c.err, "DIR", dir.path()));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
    }
    // A parameter file that does not exist fails at open, which gives a different first line from
    // a read failure.
    RunResult missing = Probe({"params", dir.file("none")});
    EXPECT_EQ(missing.err,
              "cannot open parameter filename " + dir.file("none") + "\n" + kNoSuchFile);
    EXPECT_EQ(missing.status, 255);
    // A file that opens but cannot be read is no empty file.
    RunResult unreadable = Probe({"params", dir.path()});
    EXPECT_EQ(unreadable.err, "cannot read parameter filename " + dir.path() +
                                  "\nsystem error code: Is a directory\n");
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(unreadable.status, 255);
    // A name from the caller satisfies the output requirement.
    kolv_test::WriteFile(dir.file("p"), "inputfilename " + dir.file("in") + "\nfeature ch1\n");
    EXPECT_EQ(Probe({"params", dir.file("p"), "given"}).status, 0);
}

// A read error in the middle of a line is reported as the read error it is:
// the start of the line is never taken as a line of its own (a name it does
// not hold, a parse error, an unknown command).
TEST(ParameterFileErrors, AReadErrorInsideALineEndsTheRead) {
    kolv_test::TempDir dir;
    // None of these texts ends in a newline, so the read error arrives while the last line is
    // still incomplete. In the second text, the first line is complete and names an existing file,
    // yet the run must still fail.
    const std::vector<std::string> texts = {
        "inputfilename " + dir.file("in") + "-and-more",
        "inputfilename " + dir.file("in") + "\nfeature (ch1",
        "outputfilename o\ninputfil",
    };
    // Creating "in" means that "inputfilename .../in" would be a valid line on its own. A reader
    // that took the cut first text as a whole line would therefore succeed instead of reporting
    // the error.
    kolv_test::WriteFile(dir.file("in"), "x");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The text is queued on the terminal before the run starts. The master side is closed
        // after the program has taken the text, and the destructor at the end of each iteration
        // joins the closing thread.
        kolv_test::FailingText file(text);
        RunResult r = Probe({"params", file.path()});
        // The message names the terminal device path and EIO, not a parse or open error.
        EXPECT_EQ(r.err, "cannot read parameter filename " + file.path() +
                             "\nsystem error code: Input/output error\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 255);
    }
}

// ---------------------------------------------------------------------------
// Creating files

struct Created {
    // The directory is declared first so that it is constructed before the two paths below call
    // dir.file on it.
    kolv_test::TempDir dir;
    std::string parameters = dir.file("p"), output = dir.file("out.gsff");
    // This writes a one-byte input file and a parameter file that names it, the output and the
    // features ch1 and ch2, followed by any extra lines.
    explicit Created(const std::string& extra = "") {
        kolv_test::WriteFile(dir.file("in"), "x");
        kolv_test::WriteFile(parameters, "inputfilename " + dir.file("in") +
                                             "\noutputfilename " + output +
                                             "\nfeature ch1\nfeature ch2\n" + extra);
    }
};

// This is one sample row for stdin. Matching the dump below, its fields are class, elem, box,
// prio, lat, lon, sz, vz, az, jday, year, ch1 and ch2.
const char kRow[] = "1 0 0 0 10 20 30 40 50 100 2020 1 2\n";

TEST(FeatureFileCreate, SamplesPassRequirementsOptionsAndFilters) {
    // The extra lines add a requirement on lat, an option on ch1, a filter that skips samples with
    // sz above 85, a filter that caps ch2 at 100, and a name for class 1.
    Created c("requirement lat > 0\noption ch1 != 3\nfilter sz > 85 : skip_pixel : night\n"
              "filter ch2 > 100 : ch2 = 100\nclass 1:One\n");
    // Three rows are written. Only the last is in class 1, so the dump shows count = 1. ch1 over
    // the written rows 1000, -1 and the last is 1, 4 and 5, giving max 5 and min 1. ch2 is 100
    // (after capping from 500), 2 and 6, giving max 100 and min 2.
    const std::string rows =
        "1 0 0 0 10 20 86 0 0 100 2020 1 2\n"      // night: skipped
        "2 0 0 0 -1 20 30 0 0 100 2020 1 2\n"      // south: fails the requirement
        "3 0 0 0 10 20 30 0 0 100 2020 3 2\n"      // fails the option
        "1000 0 0 0 10 20 30 0 0 100 2020 1 500\n" // written, not counted, ch2 set to 100
        "-1 0 0 0 10 20 30 0 0 100 2020 4 2\n"     // written, not counted, no second warning
        "1 5 6 7 10 20 30 40 50 100.6 2020 5 6\n";
    // With "-" as the output argument, the file still lands at the parameter file's
    // outputfilename, since the dump below reads it from there. The -noprompt flag avoids any
    // question, and stdin supplies the rows.
    RunResult r = Probe({"create", "-noprompt", c.parameters, "-"}, rows);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "GSFFeatureWriteSampletoFile: warning: class 1000 outside 0-999 not counted\n"
              "written 3\n");
    RunResult dump = Probe({"dump", c.output});
    EXPECT_EQ(dump.status, 0);
    // The last row's jday of 100.6 is dumped as 101.
    EXPECT_TRUE(kolv_test::Contains(
        dump.out, "Class 1 -> One    count = 1  - R 0 G 0 B 0\n"
                  "Feature 1 -> ch1 max = 5.000000, min = 1.000000\n"
                  "Feature 2 -> ch2 max = 100.000000, min = 2.000000\n"
                  "sample 0: class 1000 elem 0 box 0 prio 0 lat 10 lon 20 sz 30 vz 0 az 0 "
                  "jday 100 year 2020 : 1 100\n"
                  "sample 1: class -1 elem 0 box 0 prio 0 lat 10 lon 20 sz 30 vz 0 az 0 "
                  "jday 100 year 2020 : 4 2\n"
                  "sample 2: class 1 elem 5 box 6 prio 7 lat 10 lon 20 sz 30 vz 40 az 50 "
                  "jday 101 year 2020 : 5 6\n"))
        << dump.out;
}

// Passing the output name on the command line prints the override warning. Because the file
// already exists, the program then asks whether to overwrite it and reads the answer from stdin.
TEST(FeatureFileCreate, OverwriteQuestion) {
    Created c;
    kolv_test::WriteFile(c.output, "old");
    const std::string question = "Warning:  Parameter file specified outputfilename is being\n"
                                 "overridden by command line specified outputfilename\n"
                                 "output file " + c.output + " exists!  overwrite?\n(y/n) ";
    struct Case {
        std::string input;
        int status;
    } cases[] = {{"n\n", 255}, {"", 255}, {"no\n", 255}, {"y\n", 0}, {"Yes please\n" + std::string(kRow), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.input);
        const std::string before = kolv_test::ReadFile(c.output);
        RunResult r = Probe({"create", c.parameters, c.output}, k.input);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, "");
        if (k.status == 0) {
            // Only the input with a row after the answer is longer than 2 characters. "y\n" has
            // size 2 and writes 0 samples, and "Yes please\n" plus kRow writes 1.
            const int written = k.input.size() > 2 ? 1 : 0;
            EXPECT_EQ(r.out, question + "\nwritten " + std::to_string(written) + "\n");
        } else {
            // A refusal ends stdout at the question and leaves the file's old contents in place.
            EXPECT_EQ(r.out, question);
            EXPECT_EQ(kolv_test::ReadFile(c.output), before);
        }
    }
    // The whole answer line is taken: the next question reads its own.
    RunResult twice = Probe({"twice", c.parameters, c.output}, "y and more\nY\n");
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.out, question + "\ncreated 1\n" + question + "\ncreated 2\n");
    // With only one answer line, the second question meets the end of input, refuses, and ends the
    // run with status 255.
    RunResult once = Probe({"twice", c.parameters, c.output}, "y\n");
    EXPECT_EQ(once.status, 255);
    EXPECT_EQ(once.out, question + "\ncreated 1\n" + question);
}

TEST(FeatureFileCreate, FailedWritesAndCreates) {
    Created c;
    // /dev/full accepts the open but refuses writes with ENOSPC. The test accepts a report from
    // either the FileWrite or the WriteString routine.
    RunResult full = Probe({"create", "-noprompt", c.parameters, "/dev/full"});
    EXPECT_EQ(full.status, 255);
    EXPECT_TRUE(full.err == "FileWrite error:\nsystem error code: No space left on device\n" ||
                full.err == "WriteString error:\nsystem error code: No space left on device\n")
        << full.err;
    // The parent directory "no" does not exist, so creating the output fails with ENOENT.
    RunResult dir = Probe({"create", "-noprompt", c.parameters, c.dir.file("no/such")});
    EXPECT_EQ(dir.status, 255);
    EXPECT_EQ(dir.err, "cannot create output file " + c.dir.file("no/such") + "\n" + kNoSuchFile);
}

// ---------------------------------------------------------------------------
// Reading, positioning and modes

TEST(FeatureFileHandle, RangeAndModeViolations) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("f"),
                         kolv_test::FeatureFileBytes(kolv_test::SmallFeatureFixture("1.2")));
    // This is the same fixture with no samples, so even index 0 is out of range for rewind.
    FeatureFixture empty = kolv_test::SmallFeatureFixture("1.2");
    empty.samples.clear();
    kolv_test::WriteFile(dir.file("e"), kolv_test::FeatureFileBytes(empty));
    Created created;
    const std::string f = dir.file("f");
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"ops", dir.file("e"), "rewind"},
         "GSFFeatureSeekSample: Error, sample index 0 out of range\n", 255},
        {{"ops", f, "seek", "4"}, "GSFFeatureSeekSample: Error, sample index 4 out of range\n", 255},
        {{"ops", f, "seek", "-1"}, "GSFFeatureSeekSample: Error, sample index -1 out of range\n",
         255},
        {{"ops", f, "read", "skip", "3"},
         "GSFFeatureSkipSamples: Error, sample index 1 out of range: Count = 3\n", 255},
        {{"ops", f, "skip", "-1"},
         "GSFFeatureSkipSamples: Error, sample index 0 out of range: Count = -1\n", 255},
        {{"ops", f, "write"},
         "GSFFeatureWriteSampletoFile:  error, attempted to write to read only file\n", 254},
        {{"wops", created.parameters, created.output, "read"},
         "GSFFeatureReadSampleFromFile:  error, Random access not allowed on this file\n", 254},
        {{"wops", created.parameters, created.output, "write", "seek", "0"},
         "GSFFeatureSeekSample:  error, random access not allowed on this file\n", 254},
        {{"wops", created.parameters, created.output, "rewind"},
         "GSFFeatureRewindFile:  error, random access not allowed on this file\n", 254},
        {{"wops", created.parameters, created.output, "skip", "1"},
         "GSFFeatureSkipSamples:  error, random access not allowed on this file\n", 254},
        {{"ops", dir.file("none")},
         "GSFFeatureOpenFile: cannot open file " + dir.file("none") + "\n" + kNoSuchFile, 255},
        {{"ops", created.parameters}, "Error: file does not contain GSF Feature header\n", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult r = Probe(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    // seek 3 prints "at 3" and reads sample 3. The second read finds no more samples and prints
    // "end". rewind gives "at 0", skip 2 gives "at 2", and the last read returns sample 2. The
    // first 25 characters cover "samples 4\n" (10), "at 3\n" (5) and "sample 3: " (10).
    RunResult ok = Probe({"ops", f, "seek", "3", "read", "read", "rewind", "skip", "2", "read"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(ok.out.substr(0, 25), "samples 4\nat 3\nsample 3: ");
    EXPECT_TRUE(kolv_test::Contains(ok.out, "\nend\nat 0\nat 2\nsample 2: class 2 ")) << ok.out;
}

// Each case damages one field of an otherwise valid fixture. dump must then fail with exactly the
// given message, status 255 and nothing on stdout.
TEST(FeatureFileHandle, HostileHeadersFailWithTheirMessages) {
    struct Case {
        std::string name;
        std::function<void(FeatureFixture&)> damage;
        std::string err;
    } cases[] = {
        {"huge string length", [](FeatureFixture& f) { f.dateLength = 2000000000; },
         "ReadString error:\nstatus = 0, Length = 2000000000\n"},
        {"zero string length", [](FeatureFixture& f) { f.dateLength = 0; },
         "ReadString error:\nstatus = 0, Length = 0\n"},
        {"negative string length", [](FeatureFixture& f) { f.dateLength = -5; },
         "ReadString error:\nstatus = 0, Length = -5\n"},
        {"no zero byte", [](FeatureFixture& f) { f.dateUnterminated = true; },
         "ReadString error:\nstatus = 29, Length = 29\n"},
        {"negative inputs", [](FeatureFixture& f) { f.inputCount = -1; },
         "GSFFeatureReadHeader: invalid number of inputs -1\n"},
        {"inputs beyond the file", [](FeatureFixture& f) { f.inputCount = 100000000; },
         "GSFFeatureReadHeader: invalid number of inputs 100000000\n"},
        {"negative features", [](FeatureFixture& f) { f.featureCount = -3; },
         "GSFFeatureReadHeader: invalid number of features -3\n"},
        {"features beyond the file", [](FeatureFixture& f) { f.featureCount = 2147483647; },
         "GSFFeatureReadHeader: invalid number of features 2147483647\n"},
        {"conditions beyond the file", [](FeatureFixture& f) { f.conditionCount = 50000; },
         "GSFFeatureReadHeader: invalid number of conditions 50000\n"},
        {"bad expression", [](FeatureFixture& f) { f.features[1].condition = "ch1 *"; },
         "expression: ch1 *\nparse error: syntax error\n"},
        {"other identifier",
         [](FeatureFixture& f) { f.identifier = std::string("GSF_FEATURE_HEADEX") + '\0'; },
         "Error: file does not contain GSF Feature header\n"},
    };
    kolv_test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureFixture f = kolv_test::SmallFeatureFixture("1.2");
        c.damage(f);
        kolv_test::WriteFile(dir.file("f"), kolv_test::FeatureFileBytes(f));
        RunResult r = Probe({"dump", dir.file("f")});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
    }
}

// Only the header bytes are used, cut at several offsets including 30 and 3 bytes before its end.
// Each run must end with status 255 and some message on stderr; the text of the message is not
// compared.
TEST(FeatureFileHandle, CutHeadersFail) {
    // A header cut anywhere fails; it never reads as a file with samples.
    kolv_test::TempDir dir;
    const std::string whole = kolv_test::FeatureHeaderBytes(kolv_test::SmallFeatureFixture("1.2"));
    for (size_t cut : {size_t(10), size_t(25), size_t(200), size_t(9000), whole.size() - 30,
                       whole.size() - 3}) {
        SCOPED_TRACE(cut);
        kolv_test::WriteFile(dir.file("f"), whole.substr(0, cut));
        RunResult r = Probe({"dump", dir.file("f")});
        EXPECT_EQ(r.status, 255);
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
