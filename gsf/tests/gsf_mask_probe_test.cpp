// Masks seen from outside a process: the printers of a mask parameter file
// with both filters and both programs, every error of the mask parameter
// file reader, records and training files read on their own (whose damage
// ends the program), saving with its prompt, and the refusal of a mask that
// cannot be stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "gsf_failing_text.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::GsfMask;
using kolv_test::GsfMaskClassifier;
using kolv_test::RunResult;
using kolv_test::TempDir;

// Runs the probe program with the given arguments, working directory and standard input, setting
// TZ to UTC so that any time it formats does not depend on the host's zone; every test here either
// calls this or builds the same options by hand.
RunResult Probe(const std::vector<std::string>& args, const std::string& workdir,
                const std::string& input = "") {
    kolv_test::RunOptions options;
    options.input = input;
    options.workdir = workdir;
    options.env = {{"TZ", "UTC"}};
    return kolv_test::RunPath(GSF_LANG_PROBE_PATH, args, options);
}

// A working directory with the training file t.train (two features, level
// 5 in the file) and a mask parameter file masks.txt.
struct MaskDir {
    // Holds both files and serves as the probe's working directory, so the relative names written
    // in masks.txt, such as t.train, resolve inside it.
    TempDir dir;
    explicit MaskDir(const std::string& text) {
        GsfMaskClassifier k = kolv_test::GsfSimpleClassifier();
        k.header = kolv_test::SmallFeatureFixture("1.2");
        // The level written into the file is not the one printed: the first mask in kTwoMasks
        // names t.train:40 and prints level 40, while the second names plain t.train and prints
        // level 0, so the level on the classifiername line replaces this 5.
        k.level = 5;
        k.type = 2;
        // The file is written before the probe runs because parsing a classifiername line opens
        // the named file; a name with no file behind it fails as in the none.train case below.
        kolv_test::WriteFile(dir.file("t.train"), kolv_test::GsfTrainingFileBytes(k));
        kolv_test::WriteFile(dir.file("masks.txt"), text);
    }
    // Runs the probe inside this directory, so tests pass plain names such as masks.txt or
    // two.bin.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
        return Probe(args, dir.path(), input);
    }
};

// Two masks that share the two define lines: both printed masks list these conditions, though only
// the first uses them. The first mask sets every other command, and its masktype HIER prints as
// type 1; the second sets only a classifier and prints type 0. The space after the colon in the
// north define survives into the printed condition.
const char kTwoMasks[] =
    "define sz_night:sz > 85\n"
    "define north : lat > 60\n"
    "beginmask clouds:Cloud screening\n"
    "classifiername t.train:40\n"
    "masktype HIER\n"
    "preclassfilter north:1,2:\"no ice\"\n"
    "postclassfilter sz_night:skip_pixel:night\n"
    "title Cloud mask\n"
    "comment second version\n"
    "beginpreprocess\n"
    "if (lat > 60) weightclasses 1,2:0.5\n"
    "endpreprocess\n"
    "beginpostprocess\n"
    "  if (sz_night) then\n"
    "    skip_pixel\n"
    "  endif\n"
    "endpostprocess\n"
    "endmask\n"
    "beginmask\n"
    "classifiername t.train\n"
    "endmask\n";

TEST(MaskProbe, TwoMasksPrintWithTheirPrograms) {
    MaskDir d(kTwoMasks);
    // The third argument is the index given to the first mask, so the two masks print as 10 and
    // 11.
    RunResult r = d.Run({"masks", "masks.txt", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each block is printed as its text wrapped in begin and end lines, then as a numbered program
    // in which every statement names its next step when true and when false. For example,
    // IF_STATEMENT 2 in the pre-process goes to 3 when true and skips to 4 when false, and
    // END_STATEMENT goes to 0 in both cases.
    EXPECT_EQ(r.out,
              "2 masks, first index 10\n"
              "mask 10: name clouds label Cloud screening type 1 classifiers 1\n"
              "  identifier (none) version (none)\n"
              "  classifier file t.train:40\n"
              "  classifier 0: type 2 level 40 bytes 4 features 2 data 01 02 03 04\n"
              "Mask Conditions:\n"
              "   Condition: sz > 85\n"
              "   Action: None\n"
              "   Label: sz_night\n"
              "   Condition:  lat > 60\n"
              "   Action: None\n"
              "   Label: north\n"
              "Mask PreClass filters:\n"
              "   Condition: north\n"
              "   Action: 1,2\n"
              "   Label: no ice\n"
              "Mask PostClass filters:\n"
              "   Condition: sz_night\n"
              "   Action: skip_pixel\n"
              "   Label: night\n"
              "Mask Comments:\n"
              "   Condition: None\n"
              "   Action: None\n"
              "   Label: second version\n"
              "Mask Title:\n"
              "   Condition: None\n"
              "   Action: None\n"
              "   Label: Cloud mask\n"
              "pre-process text:\n"
              "    1: begin\n"
              "    2: if (lat > 60) weightclasses 1,2:0.5\n"
              "    3: end\n"
              "pre-process program:\n"
              "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
              "2: IF_STATEMENT (lat > 60)\n  T -> 3    F -> 4\n"
              "3: WEIGHT_STATEMENT 1,2  0.5\n  T -> 4    F -> 4\n"
              "4: END_STATEMENT \n  T -> 0    F -> 0\n"
              "post-process text:\n"
              "    1: begin\n"
              "    2:   if (sz_night) then\n"
              "    3:     skip_pixel\n"
              "    4:   endif\n"
              "    5: end\n"
              "post-process program:\n"
              "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
              "2: IF_STATEMENT (sz_night)\n  T -> 3    F -> 5\n"
              "3: THEN_STATEMENT \n  T -> 4    F -> 4\n"
              "4: OTHER_STATEMENT     skip_pixel\n  T -> 5    F -> 5\n"
              "5: ENDIF_STATEMENT \n  T -> 6    F -> 6\n"
              "6: END_STATEMENT \n  T -> 0    F -> 0\n"
              "mask 11: name (none) label (none) type 0 classifiers 1\n"
              "  identifier (none) version (none)\n"
              "  classifier file t.train\n"
              "  classifier 0: type 2 level 0 bytes 4 features 2 data 01 02 03 04\n"
              "Mask Conditions:\n"
              "   Condition: sz > 85\n"
              "   Action: None\n"
              "   Label: sz_night\n"
              "   Condition:  lat > 60\n"
              "   Action: None\n"
              "   Label: north\n"
              "No Mask PreClass filters defined\n"
              "No Mask PostClass filters defined\n"
              "No Mask Comments defined\n"
              "No Mask Title defined\n");
}

TEST(MaskProbe, ParameterFileErrorsEndWithTheirLines) {
    const std::string mask = "beginmask\nclassifiername t.train\n";
    // Each case pairs a whole parameter file with the exact standard error it must produce; every
    // one of them must end the probe with status 255.
    struct Case {
        std::string text, err;
    } cases[] = {
        {"comment outside\n",
         "line 1: comment outside\nerror: command must be within a mask block\n"},
        {"endmask\n", "line 1: endmask\nerror: command must be within a mask block\n"},
        {"beginpreprocess\n", "line 1: beginpreprocess\nerror: command must be within a mask block\n"},
        {"endpostprocess\n", "line 1: endpostprocess\nerror: command must be within a mask block\n"},
        {mask + "beginmask\n", "line 3: beginmask\nerror: missing endmask before beginmask\n"},
        {mask + "beginpostprocess\nendmask\n",
         "line 4: endmask\nerror: endmask before postprocess block is complete\n"},
        {mask + "beginpreprocess\nendmask\n",
         "line 4: endmask\nerror: endmask before preprocess block is complete\n"},
        {mask + "beginpreprocess\nbeginpostprocess\n",
         "line 4: beginpostprocess\nerror: beginpostprocess before preprocess block is complete\n"},
        {mask + "beginpostprocess\nbeginpreprocess\n",
         "line 4: beginpreprocess\nerror: beginpreprocess before postprocess block is complete\n"},
        {mask + "beginpreprocess\nendpostprocess\n",
         "line 4: endpostprocess\nerror: endpostprocess before preprocess block is complete\n"},
        {mask + "beginpostprocess\nendpreprocess\n",
         "line 4: endpreprocess\nerror: endpreprocess before postprocess block is complete\n"},
        {mask + "beginpostprocess\n", "End of file\nerror: missing endpostprocess statement\n"},
        {mask + "beginpreprocess\nx = 1\n", "End of file\nerror: missing endpreprocess statement\n"},
        {mask, "End of file\nerror: missing endmask statement\n"},
        {"define a:1\n",
         "error: no classifier files specified in parameter file\n"
         "add at least one line of the following to the parameter file:\n"
         "   classifiername <filename>\n"},
        {mask + "endmask\nbeginmask\nendmask\n",
         "error: no classifier files specified in parameter file\n"
         "add at least one line of the following to the parameter file:\n"
         "   classifiername <filename>\n"},
        {"beginmask\nclassifiername t.train:101\n",
         "line 2: classifiername t.train:101\ninvalid classifier level 101\n"},
        {"beginmask\nclassifiername t.train:-1\n",
         "line 2: classifiername t.train:-1\ninvalid classifier level -1\n"},
        {"beginmask\nclassifiername none.train:40\n",
         "line 2: classifiername none.train:40\ncannot open input file none.train\n"
         "system error code: No such file or directory\n"},
        {mask + "masktype tree\n",
         "line 3: masktype tree\ninvalid classifier type: tree\n"
         "  valid types are: \n  case\n  hierarchical or hier\n"},
        {"define cold\n", "syntax error line 1\n"},
        {"define cold:ch4 <\n", "line 1: define cold:ch4 <\nparse error: syntax error\n"},
        {mask + "preclassfilter nothing:1\n",
         "line 3: preclassfilter nothing:1\n"
         "Condition parse error: illegal character in constant or unknown variable\n"},
        {mask + "preclassfilter ch1 > 2:(1\n",
         "line 3: preclassfilter ch1 > 2:(1\nAction parse error: missing right parenthesis\n"},
        {mask + "postclassfilter sz > 85\n",
         "line 3: postclassfilter sz > 85\nparse error: syntax error\n"},
        {mask + "postclassfilter sz > 85:skip_pixel +\n",
         "line 3: postclassfilter sz > 85:skip_pixel +\nparse error: syntax error\n"},
    };
    // Each case gets a fresh directory that still holds t.train, so only the parameter text
    // differs from one case to the next.
    for (const Case& c : cases) {
        MaskDir d(c.text);
        RunResult r = d.Run({"masks", "masks.txt", "0"});
        EXPECT_EQ(r.status, 255) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
    // The empty directory has no none.txt, which gives the open error; its own path then serves as
    // a name that opens but cannot be read.
    TempDir empty;
    RunResult missing = Probe({"masks", "none.txt", "0"}, empty.path());
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.err,
              "cannot open mask parameter filename none.txt\n"
              "system error code: No such file or directory\n");
    // A file that opens but cannot be read is no empty file.
    RunResult unreadable = Probe({"masks", empty.path(), "0"}, empty.path());
    EXPECT_EQ(unreadable.status, 255);
    // Reading fails with the directory's system error, and the message says read rather than open,
    // which sets it apart from the missing-file case above.
    EXPECT_EQ(unreadable.err, "cannot read mask parameter filename " + empty.path() +
                                  "\nsystem error code: Is a directory\n");
}

// A read error in the middle of a line ends the read with its reason; the
// start of the line is never parsed as a line of its own.
TEST(MaskProbe, AReadErrorInsideALineEndsTheRead) {
    // Neither text ends with a newline, so the failure comes partway through a line. Had that
    // partial line been parsed, the first text would give the parse error and the second the
    // cannot open input file error from the table above, and not the read error expected here.
    const std::vector<std::string> texts = {
        "define cold:ch4 <",
        "beginmask\nclassifiername none.tr",
    };
    // This directory is only the working directory; the failing file's path comes from FailingText
    // and is passed in full.
    TempDir dir;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A fresh FailingText for each text, whose path is handed to the probe in place of a plain
        // file.
        kolv_test::FailingText file(text);
        RunResult r = Probe({"masks", file.path(), "0"}, dir.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "cannot read mask parameter filename " + file.path() +
                             "\nsystem error code: Input/output error\n");
    }
}

TEST(MaskProbe, DamagedRecordsOnTheirOwnEndTheProgram) {
    TempDir dir;
    // Starts from the simple mask, applies one change and encodes it as record bytes, so each case
    // differs from a good record by a single field.
    auto with = [](auto change) {
        GsfMask m = kolv_test::GsfSimpleMask();
        change(m);
        return kolv_test::GsfMaskRecordBytes(m);
    };
    // The undamaged record; the cases below either cut bytes from it or overwrite bytes inside it.
    const std::string good = kolv_test::GsfMaskRecord();
    // The conditions count follows the label: count, identifier, index,
    // version, date, name, label.
    const GsfMask simple = kolv_test::GsfSimpleMask();
    // Every string is counted as 4 bytes before its text and 1 byte after it; the identifier takes
    // 9 bytes of text and the version 4, while the date, name and label take the simple mask's own
    // sizes.
    const size_t conditionsAt = 4 + (4 + 9) + 4 + (4 + 4) + (4 + simple.date.size() + 1) +
                                (4 + simple.name.size() + 1) + (4 + simple.label.size() + 1);
    // Swaps the four condition-count bytes for ones the reader takes as 1048576, as the expected
    // message in the table shows, and leaves the rest of the record as it was.
    const std::string manyConditions =
        good.substr(0, conditionsAt) + std::string("\x00\x10\x00\x00", 4) +
        good.substr(conditionsAt + 4);
    GsfMaskClassifier train = kolv_test::GsfSimpleClassifier();
    // Claims 5000 classifier bytes while the simple classifier's data is far shorter, so the
    // training reader rejects the count.
    train.byteCount = 5000;
    struct Case {
        std::string name, command, bytes, err;
    } cases[] = {
        {"identifier", "maskread", with([](GsfMask& m) { m.identifier = "GSF_FEATURE"; }),
         "Error:  file does not contain a GSF mask\n"},
        {"count", "maskread", with([](GsfMask& m) { m.classifierCount = 2; }),
         "GSFFeatureReadMask: invalid classifier count 2\n"},
        {"lines", "maskread", with([](GsfMask& m) { m.preLineCount = 1 << 20; }),
         "GSFFeatureReadMask: invalid line count 1048576\n"},
        {"bytes", "maskread", with([](GsfMask& m) { m.classifiers[0].byteCount = 5; }),
         "GSFFeatureReadMask: invalid byte count 5\n"},
        {"data", "maskread", good.substr(0, good.size() - 1),
         "GSFFeatureReadMask: invalid byte count 4\n"},
        {"conditions", "maskread", manyConditions,
         "GSFFeatureReadMask: invalid condition count 1048576\n"},
        {"empty", "maskread", "", "GSFFeatureReadMask: file ends in classifier count\n"},
        {"program", "maskread",
         with([](GsfMask& m) { m.postProgram = {"begin", "if (sz > 85) then", "end"}; }),
         "Stack Processing Error: programStackPtr 1 elseifCount 0\nMissing Endif\n"},
        {"training bytes", "masktrain", kolv_test::GsfTrainingFileBytes(train),
         "GSFFeatureReadTrainingFile: invalid byte count 5000\n"},
        {"training header", "masktrain", "GSF_FEATURE",
         "Error: file does not contain GSF Feature header\n"},
    };
    // Every case rewrites the same record.bin and runs the command named in the case, either
    // maskread or masktrain.
    for (const Case& c : cases) {
        kolv_test::WriteFile(dir.file("record.bin"), c.bytes);
        RunResult r = Probe({c.command, "record.bin"}, dir.path());
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// Classifier data beyond the memory a run may have ends the read of a
// training file with its own two lines.  The limit is the sanitizer's in the
// sanitizer build (its warning about the refused block goes to a log of its
// own), the shell's otherwise.
TEST(MaskProbe, TrainingDataBeyondTheMemoryEndsWithTheReadersLines) {
    TempDir dir;
    GsfMaskClassifier train = kolv_test::GsfSimpleClassifier();
    // 1 << 30 is 1073741824, the ClassifierByteCount the expected message prints.
    const int32_t bytes = 1 << 30;
    train.byteCount = bytes;
    train.type = 6;
    const std::string file = kolv_test::GsfTrainingFileBytes(train);
    kolv_test::WriteFile(dir.file("t.train"), file);
    // Growing the file by the full byte count makes all of the claimed data present as zeros
    // without writing it, so the size of the allocation is the only thing that can fail.
    std::filesystem::resize_file(dir.file("t.train"), file.size() + bytes);  // sparse
    kolv_test::RunOptions options;
    options.workdir = dir.path();
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = getenv("ASAN_OPTIONS");
    // Appends to any options already set, so that an allocation over 256 MB returns null instead
    // of ending the process, and sends the sanitizer's log to files in the test directory whose
    // names start with asan.
    options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") +
                                  ":allocator_may_return_null=1:max_allocation_size_mb=256"
                                  ":log_path=" + dir.file("asan");
    RunResult r = kolv_test::RunPath(GSF_LANG_PROBE_PATH, {"masktrain", "t.train"}, options);
    // Only files whose names begin with asan are checked; a warning about the refused block may
    // appear in them, but any ERROR fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("asan", 0) != 0) continue;
        const std::string log = kolv_test::ReadFile(entry.path().string());
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
#else
    // ulimit -v 262144 sets 256 MiB of virtual memory, the same limit as the sanitizer build. The
    // probe's path is passed as $0 so that exec can run it under that limit.
    RunResult r = kolv_test::RunPath(
        "/bin/sh", {"-c", "ulimit -v 262144; exec \"$0\" masktrain t.train", GSF_LANG_PROBE_PATH},
        options);
#endif
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "GSFFeatureReadTrainingFile: calloc error 2\n"
              "ClassifierByteCount = 1073741824 ClassifierType = 6\n");
}

TEST(MaskProbe, RecordsWrittenAndDuplicatedReadBack) {
    MaskDir d(kTwoMasks);
    // Stores both masks of kTwoMasks as records in two.bin; the reads that follow depend on this
    // step having succeeded.
    RunResult w = d.Run({"maskwrite", "masks.txt", "two.bin"});
    ASSERT_EQ(w.status, 0) << w.err;
    RunResult r = d.Run({"maskread", "two.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult dup = d.Run({"maskdup", "two.bin", "dup.bin"});
    ASSERT_EQ(dup.status, 0) << dup.err;
    RunResult again = d.Run({"maskread", "dup.bin"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The duplicate is the mask apart from its date and the classifier
    // header's class counts, which a copy starts afresh.
    auto withoutDate = [](std::string text) {
        // Cuts the date line, from its leading spaces through its newline; the text must contain a
        // date line.
        size_t at = text.find("  date ");
        return text.erase(at, text.find('\n', at) - at + 1);
    };
    EXPECT_EQ(withoutDate(again.out), withoutDate(r.out));
    // The part of the dup run's output before its classifier lines must match the part of the
    // first read before the date.
    EXPECT_EQ(r.out.substr(0, r.out.find("  date ")), dup.out.substr(0, dup.out.find("  classifier 0")));

    // The probe's maskempty command tries to store a mask without a classifier; the write is
    // refused and status 255 follows.
    RunResult empty = d.Run({"maskempty", "empty.bin"});
    EXPECT_EQ(empty.status, 255);
    EXPECT_EQ(empty.err, "GSFFeatureWriteMask: Error: mask 6 has no classifier and cannot be stored\n");
    // The refused write leaves empty.bin with nothing in it.
    EXPECT_EQ(kolv_test::ReadFile(d.dir.file("empty.bin")), "");
}

TEST(MaskProbe, SavingAsksBeforeReplacingAFile) {
    // savemaskfilename names the output file inside the parameter file, and it is used when the
    // command line gives no output name.
    MaskDir d(
        "beginmask\nclassifiername t.train\nsavemaskfilename saved.mask\nendmask\n");
    const char warning[] =
        "Warning:  Parameter file specified outputfilename is being\n"
        "overridden by command line specified outputfilename\n";
    // With no output name on the command line, the mask goes to saved.mask and no warning is
    // printed.
    RunResult first = d.Run({"masksave", "masks.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "1 masks, first index 0\nsaved mask 0\n");
    const std::string saved = kolv_test::ReadFile(d.dir.file("saved.mask"));
    // Only a lower bound on the saved mask's size; the later runs compare their output against
    // this size.
    EXPECT_GT(saved.size(), 21000u);

    kolv_test::WriteFile(d.dir.file("other.mask"), "old");
    // Any answer other than y declines the prompt: the probe ends with status 255 and the old file
    // is left untouched.
    RunResult declined = d.Run({"masksave", "masks.txt", "other.mask"}, "no thanks\n");
    EXPECT_EQ(declined.status, 255);
    EXPECT_EQ(declined.out, std::string("1 masks, first index 0\n") + warning +
                                "output file other.mask exists!  overwrite?\n(y/n) ");
    EXPECT_EQ(kolv_test::ReadFile(d.dir.file("other.mask")), "old");

    RunResult accepted = d.Run({"masksave", "masks.txt", "other.mask"}, "y\n");
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    // Accepting replaces the old three bytes with a file of the same size as saved.mask.
    EXPECT_EQ(kolv_test::ReadFile(d.dir.file("other.mask")).size(), saved.size());

    // -noprompt overwrites the existing file without asking, but a name given on the command line
    // still prints the override warning.
    RunResult unasked = d.Run({"masksave", "-noprompt", "masks.txt", "other.mask"});
    EXPECT_EQ(unasked.status, 0) << unasked.err;
    EXPECT_EQ(unasked.out, std::string("1 masks, first index 0\n") + warning + "saved mask 0\n");

    // The directory does not exist, so opening fails even though no prompt is shown.
    RunResult cannot = d.Run({"masksave", "-noprompt", "masks.txt", "no/such/dir.mask"});
    EXPECT_EQ(cannot.status, 255);
    EXPECT_EQ(cannot.err,
              "GSFFeatureSaveMask: cannot open file no/such/dir.mask\n"
              "system error code: No such file or directory\n");
}

}  // namespace
