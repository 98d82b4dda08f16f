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

namespace {

std::string Diagnostic(const std::string& lines) {
    return GSF_EXPECT_DIAGNOSTICS ? lines : std::string();
}

using gsf_test::Captured;

TEST(DiagnosticLines, ReadingAndFreeingLuts) {
    gsf_test::ZeroedHandle writer = gsf_test::NewZeroedHandle();
    writer->Mode = GSF_WRITE_ONLY;
    GSFAddStandardLUTs(writer.get());
    writer->Stream = tmpfile();
    fputc('x', writer->Stream);
    ASSERT_EQ(GSFWriteLUTs(writer.get()), 14212);
    fseek(writer->Stream, 1, SEEK_SET);

    gsf_test::ZeroedHandle reader = gsf_test::NewZeroedHandle();
    reader->Mode = GSF_READ_ONLY;
    reader->Stream = writer->Stream;
    reader->NumDisplayLUTs = 2;
    {
        Captured out;
        EXPECT_EQ(GSFReadLUTs(reader.get()), 14212);
        EXPECT_EQ(out.text(), Diagnostic("GSFReadLUTs:NumDisplayLUTs 2\nLUT offset 14212\n"));
    }
    {
        Captured out;
        GSFFreeLUTs(reader.get());
        GSFFreeLUTs(reader.get());
        EXPECT_EQ(out.text(), Diagnostic("2 LUT's defined... freeing memory\n"
                                         "GSFFreeLUTs:No LUT's defined.\n"));
        EXPECT_EQ(reader->NumDisplayLUTs, 0);
        EXPECT_EQ(reader->DisplayLUTs, nullptr);
    }
    {
        Captured out;
        EXPECT_EQ(GSFReadLUTs(reader.get()), 0);  // the count is 0 now
        EXPECT_EQ(out.text(),
                  Diagnostic("GSFReadLUTs:NumDisplayLUTs 0\n") + "GSFReadLUTs:No LUT's defined.\n");
    }
    Captured quiet;
    GSFFreeLUTs(writer.get());
    quiet.text();
    fclose(writer->Stream);
}

TEST(DiagnosticLines, FreeingTables) {
    GSFTableList list = {};
    GSFAddTable(&list, 1, 2, "a");
    GSFAddTable(&list, 2, 2, "b");
    Captured out;
    GSFFreeTables(&list);
    GSFFreeTables(&list);
    EXPECT_EQ(out.text(), Diagnostic("2 Tables defined... freeing memory\n"
                                     "GSFFreeTables:No Tables defined.\n"));
    EXPECT_EQ(list.NumTables, 0);
    EXPECT_EQ(list.First, nullptr);
}

}  // namespace
