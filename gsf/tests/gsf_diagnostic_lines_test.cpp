// The progress lines of reading and freeing LUTs and tables, which only the
// diagnostic build of the library prints.  Built twice: against the plain
// library (GSF_EXPECT_DIAGNOSTICS 0) and against its diagnostic twin (1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "GSF.h"
#include "gsf_capture.h"
#include "kolv_testing.h"

namespace {

// Checks the progress lines printed while reading and freeing LUTs and table lists. Each test runs
// the library calls inside a Captured scope and compares the captured text with Diagnostic(),
// which gives the expected lines only when GSF_EXPECT_DIAGNOSTICS is non-zero and an empty string
// otherwise. So one source checks both builds: the diagnostic build must print exactly these
// lines, and the plain build must print nothing. Lines that every build prints, such as the read
// error on a zero LUT count, are appended outside Diagnostic(). Freeing twice checks the "freeing
// memory" line, the "No ... defined" line, and that the count and pointer are reset.
std::string Diagnostic(const std::string& lines) {
    return GSF_EXPECT_DIAGNOSTICS ? lines : std::string();
}

using gsf_test::Captured;

TEST(DiagnosticLines, ReadingAndFreeingLuts) {
    gsf_test::ZeroedHandle writer = gsf_test::NewZeroedHandle();
    writer->Mode = GSF_WRITE_ONLY;
    GSFAddStandardLUTs(writer.get());
    writer->Stream = tmpfile();
    // A leading byte puts the LUTs at offset 1 rather than 0, and the fseek below returns the
    // reader to where they start.
    fputc('x', writer->Stream);
    ASSERT_EQ(GSFWriteLUTs(writer.get()), 14212);
    fseek(writer->Stream, 1, SEEK_SET);

    gsf_test::ZeroedHandle reader = gsf_test::NewZeroedHandle();
    reader->Mode = GSF_READ_ONLY;
    reader->Stream = writer->Stream;
    // The reader takes its LUT count from the handle rather than from the stream, so it must be
    // set before reading; the diagnostic line echoes it.
    reader->NumDisplayLUTs = 2;
    {
        Captured out;
        EXPECT_EQ(GSFReadLUTs(reader.get()), 14212);
        EXPECT_EQ(out.text(), Diagnostic("GSFReadLUTs:NumDisplayLUTs 2\nLUT offset 14212\n"));
    }
    {
        Captured out;
        GSFFreeLUTs(reader.get());
        // The first free reports the 2 LUTs and zeroes the count, so the second call finds none
        // and prints the "No LUT's defined" line instead.
        GSFFreeLUTs(reader.get());
        EXPECT_EQ(out.text(), Diagnostic("2 LUT's defined... freeing memory\n"
                                         "GSFFreeLUTs:No LUT's defined.\n"));
        EXPECT_EQ(reader->NumDisplayLUTs, 0);
        EXPECT_EQ(reader->DisplayLUTs, nullptr);
    }
    {
        Captured out;
        // The error line is printed by both builds, so it is concatenated after Diagnostic()
        // rather than inside it.
        EXPECT_EQ(GSFReadLUTs(reader.get()), 0);  // the count is 0 now
        EXPECT_EQ(out.text(),
                  Diagnostic("GSFReadLUTs:NumDisplayLUTs 0\n") + "GSFReadLUTs:No LUT's defined.\n");
    }
    // The writer still owns its LUTs; they are freed under a capture, and text() is called only to
    // drain whatever the diagnostic build prints.
    Captured quiet;
    GSFFreeLUTs(writer.get());
    quiet.text();
    // Reader and writer share one stream, so it is closed once, through the writer.
    fclose(writer->Stream);
}

TEST(DiagnosticLines, FreeingTables) {
    GSFTableList list = {};
    GSFAddTable(&list, 1, 2, "a");
    GSFAddTable(&list, 2, 2, "b");
    Captured out;
    GSFFreeTables(&list);
    // Freeing an already freed list must be harmless and must report that the list is empty.
    GSFFreeTables(&list);
    EXPECT_EQ(out.text(), Diagnostic("2 Tables defined... freeing memory\n"
                                     "GSFFreeTables:No Tables defined.\n"));
    EXPECT_EQ(list.NumTables, 0);
    EXPECT_EQ(list.First, nullptr);
}

// Finishing a read handle frees every defined slot's tables, the LUTs and
// the file's tables through the free functions, so the diagnostic build
// reports each list, empty ones included.
TEST(DiagnosticLines, FinishingAReadHandle) {
    kolv_test::TempDir dir;
    const std::string path = dir.file("two.gsf");
    {
        gsf_test::ZeroedHandle w = gsf_test::NewZeroedHandle();
        // No tables are added for either channel, so every table list that finishing the read
        // handle frees is empty.
        GSFInitNewWriteOnlyFile(w.get(), 7, "", 2001, 1, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
        GSFAddChannel(w.get(), 0, 1.0f, 0.0f, GSF_FLOAT, 32, "a", "");
        GSFAddChannel(w.get(), 2, 1.0f, 0.0f, GSF_FLOAT, 32, "b", "");
        GSFSetHistogramFlag(w.get(), 0);
        GSFSetOverwritePromptOff(w.get());
        Captured quiet;
        ASSERT_EQ(GSFOpenWriteOnlyFile(w.get(), path.c_str()), 0);
        ASSERT_EQ(GSFWriteLine(w.get()), 0);
        ASSERT_EQ(GSFFinishWritingFile(w.get()), 0);
        quiet.text();
    }
    gsf_test::ZeroedHandle r = gsf_test::NewZeroedHandle();
    {
        Captured quiet;
        ASSERT_EQ(GSFOpenReadOnlyFile(r.get(), path.c_str()), 0);
        quiet.text();
    }
    // Only GSFFinishReadingFile runs under this capture; the output of opening and writing was
    // drained into the quiet captures above.
    Captured out;
    GSFFinishReadingFile(r.get());
    EXPECT_EQ(out.text(), Diagnostic("GSFFreeTables:No Tables defined.\n"
                                     "GSFFreeTables:No Tables defined.\n"
                                     "GSFFreeLUTs:No LUT's defined.\n"
                                     "GSFFreeTables:No Tables defined.\n"));
}

}  // namespace
