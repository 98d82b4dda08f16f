// Tables of runs with an output path naming one of the run's inputs.  Each
// row is run once with its outputs apart from its inputs, then again with
// each output file set to each input, by the input's own name and once
// through a symbolic link to it.  The second run must either give what the
// first gave (the same status, the same standard output and error with the
// file names accounted for, every file as the first run left it with the
// output now in the input's place, the link still a link), or refuse with
// "Error: Output file %s is the input file %s" and leave every file as it
// was.  An output that destroys its input fails both.
//
// Every row is also run
// - with two of its outputs given one name (directly, through a link to a
//   file still to be made, through a link to one that exists, and both the
//   name of an existing directory): the run refuses with "Error: Output
//   files %s and %s are the same file" and leaves every file as it was;
// - with outputs sent to devices and pipes: each pair of its outputs that
//   are one file each given /dev/null, and /dev/stdout (a pipe), and every
//   file it makes besides those outputs a link to /dev/null made beforehand
//   (with those outputs given /dev/null): nothing can be lost there, so the
//   run goes through as the separate run did, its other files written as
//   that run wrote them;
// - with its standard output on a full device: a run that writes on it ends
//   with "Error: cannot write the standard output: No space left on device"
//   after its other messages and the failure status (or the status it was
//   ending with, when that was a failure), its files written as before; a
//   run that writes nothing there is unchanged;
// - likewise with its standard output a pipe whose reader has gone ("...:
//   Broken pipe") and a file at the file-size limit ("...: File too large"):
//   the reason is the failure's own, also where the run met it first in a
//   flush during its run;
// - with its three standard streams closed: the same status and files;
// - outside the sanitizer build, under address-space limits just below the
//   least that lets the run through: never an abort or another signal,
//   never a success with other files or output than the run's own, and
//   where a failed write leaves every file as it was (the files may grow to
//   no byte), a failure for want of memory leaves them so too.
#ifndef KOLV_SAME_FILE_TABLE_H
#define KOLV_SAME_FILE_TABLE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kolv_testing.h"

namespace kolv_test {

// The entries under a directory by relative path: a regular file by its
// bytes (a very large one by its size and a digest of its bytes), a symbolic
// link as "-> " and where it leads.
using Files = std::map<std::string, std::string>;

// Every entry under dir, links not followed.
Files Snapshot(const std::string& dir);

// Writes the files (making their directories) under dir; an entry of the
// form "-> target" is made a symbolic link.
void Populate(const std::string& dir, const Files& files);

// The names of the entries that differ between two listings, or "".
std::string Differences(const Files& got, const Files& want);

// Each name replaced by its new name at once, longer names first, so that a
// name is never replaced inside another one's replacement.
std::string ReplaceNames(std::string text, std::vector<std::pair<std::string, std::string>> names);

// An output of a run: its value in the words (empty where the program fixes
// the name), and the files it makes, each the value followed by a suffix.
struct SameFileOutput {
    std::string value;
    std::vector<std::string> suffixes = {""};
    // The indexes of the suffixes whose files are set to each input; empty:
    // every one.
    std::vector<size_t> tried = {};
};

enum class SameFileExpect {
    SameOrRefusal,  // either outcome is sound
    Same,           // the program reads all it needs before it writes
    Refusal,        // the program streams its input while it writes
};

struct SameFileCase {
    std::string program;
    // The words of the run with separate outputs.  An output's value or an
    // input's name is found as a whole word or as an item of a word listing
    // several, separated by blanks or commas.
    std::vector<std::string> args;
    Files files;                                       // what each run starts with
    std::function<void(const std::string& dir)> make;  // more of it (large files), or empty
    std::vector<SameFileOutput> outputs;
    std::vector<std::string> inputs;  // as named in the words or read by fixed names
    RunOptions options;               // the working directory is set for each run
    SameFileExpect expect = SameFileExpect::SameOrRefusal;
    bool separateSucceeds = false;  // the separate run must end with status 0
    // Where the refusal is printed and the status it ends with.  On standard
    // error it is the whole stream; on standard output it is the last line
    // and standard error stays empty.
    bool refusalOnStdout = false;
    int refusalStatus = 1;
    // Further checks of a refused run.
    std::function<void(const RunResult&)> onRefusal;
    // The runs every row also gets (see above); a row turns one off only for
    // a reason its comment gives.  refusalStatus is also the status a run
    // that could not write its standard output ends with.
    bool checkOutputPairs = true;
    bool checkDiscardedOutputs = true;
    bool checkFullStdout = true;
    bool checkStdoutReasons = true;  // the pipe and the file at the limit, with the full device
    bool checkClosedStreams = true;
    bool checkMemoryLimits = true;
    // A label for failure messages; empty: the program and its words.
    std::string label;
};

// A case of the usual shape: every output a file of its own, named by its
// value alone.
SameFileCase PlainSameFileCase(const std::string& program, const std::vector<std::string>& args,
                               const Files& files, const std::vector<std::string>& outputs,
                               const std::vector<std::string>& inputs);

// Runs the case separately, then with each tried output file set to each
// input, directly and through a link, and checks each run as above.  Gives
// the number of runs with an output naming an input.
int CheckSameFile(const SameFileCase& c);

}  // namespace kolv_test

#endif
