/*
 * Keeps an ensemble of classifiers in a directory, each trained on one chunk of patterns by an
 * external shell command and described by the mean of its chunk's features. The description
 * CBEA.txt holds the counts, class name, two command templates and one centre line per member;
 * LearnPatterns reads it, trains and adds a member, drops one member of the closest pair of
 * centres while there are more than the ensemble size, and writes it back. Classify reads the
 * description, loads every member's copy of its chunk with each pattern tagged by its member, and
 * runs each member's apply command to get its predictions for the input. Each input pattern then
 * takes the class most often predicted by the members owning its k nearest training patterns.
 * Command templates are checked conversion by conversion before any value is put into them.
 */
#include "KOLV_CBEA.h"

#include <sys/wait.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "KOLV_ClassValues.h"
#include "KOLV_PatternSet.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace fs = std::filesystem;

// The conversions match the kinds "sssd" that TrainClassifier passes: chunk, class name,
// directory, member id.
const char* const KOLV_CBEA::kDefaultTrainCommand =
    "KOLV_BayesClassifierTrain -i %s -c %s -b %s/comp_%03d.txt";
// The conversions match the kinds "ssdssd" that ApplyClassifier passes: input, directory, id,
// class name, directory, id.
const char* const KOLV_CBEA::kDefaultApplyCommand =
    "KOLV_BayesClassifierApply -i %s -o %s/temp_%03d.arff -c %s -b %s/comp_%03d.txt";

namespace {

// "<directory>/<prefix><id as %03d><suffix>"
std::string MemberPath(const char* directory, const char* prefix, int id, const char* suffix) {
    // 16 bytes hold any int as %03d; id 7 gives "007" and 1234 stays "1234", so MemberPath("ens",
    // "comp_", 7, ".txt") is "ens/comp_007.txt".
    char number[16];
    std::snprintf(number, sizeof number, "%03d", id);
    return std::string(directory) + "/" + prefix + number + suffix;
}

// The name the description is written under before it takes its place.
std::string FreshPath(const std::string& description) {
    return description + ".new";
}

// Refuses a run two of whose files in the ensemble directory are one file
// (through a link made there): the description, the name it is written
// under first, and the member's copy of the chunk when one is given.
bool DescriptionFilesDiffer(const std::string& description,
                            const std::string& copy = std::string()) {
    // The fresh name is kept in a local so that its c_str pointer stays valid until the check has
    // run.
    const std::string fresh = FreshPath(description);
    std::vector<const char*> files;
    if (!copy.empty()) files.push_back(copy.c_str());
    files.push_back(description.c_str());
    files.push_back(fresh.c_str());
    return KOLV_CheckOutputsDiffer(stderr, files);
}

// One line of a text file without its line end, of any length; a last line
// without line end counts.  False at the end of the file.
bool ReadLine(FILE* stream, std::string& line) {
    line.clear();
    int ch;
    // Tracks whether any character was read, so that a last line without a line end is still
    // returned, while a bare "\n" gives true with an empty line.
    bool any = false;
    while ((ch = std::getc(stream)) != EOF) {
        any = true;
        if (ch == '\n') return true;
        line.push_back(char(ch));
    }
    return any;
}

// The white-space-separated words of a line.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    // Runs of white space are skipped and only non-empty runs are kept, so "  a  b " gives the two
    // words "a" and "b".
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a base-ten integer: "12x" and "" fail, and values that strtol accepts but
// that lie outside int fail too.
bool ParseInt(const std::string& word, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

// Stores the reason only when the caller gave a place for it, and always returns false so that
// callers can write return Fail(...).
bool Fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Removes a file; one that is not there is no error.
bool RemoveFile(const std::string& path) {
    // The error_code overload reports failure in ec instead of throwing; a missing file counts as
    // success.
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "Error: Could not remove file %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// --- Shell commands ------------------------------------------------------------

bool KOLV_ShellSafe(const char* text) {
    // Only letters, digits and the characters ._/+,:=@- pass, so spaces, quotes, dollar signs,
    // semicolons and redirections are all refused.
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c)) continue;
        if (std::strchr("._/+,:=@-", c) == nullptr) return false;
    }
    return true;
}

// Copies the literal text of format and fills each % conversion from strings or ints, each list
// taken in its own order; the n-th conversion's letter must be the n-th letter of kinds. Values
// that are missing become "" or 0, which lets ReadFile check a template without any values. For
// example "-b %s/comp_%03d.txt" with kinds "sd", directory "ens" and id 7 gives "-b
// ens/comp_007.txt".
bool KOLV_BuildCommand(const std::string& format, const char* kinds,
                       const std::vector<const char*>& strings, const std::vector<int>& ints,
                       size_t maxLength, std::string& command, std::string* error) {
    command.clear();
    const size_t numKinds = std::strlen(kinds);
    size_t conversion = 0, nextString = 0, nextInt = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            command.push_back(format[i]);
            continue;
        }
        const size_t start = i++;
        // "%%" yields one literal percent and uses up no kind.
        if (i < format.size() && format[i] == '%') {
            command.push_back('%');
            continue;
        }
        std::string flags;
        while (i < format.size() && std::strchr("-+ #0", format[i])) flags.push_back(format[i++]);
        // Width and precision count digits, not their value: "%03d" has the flag "0", one width
        // digit and no precision.
        size_t width = 0, precision = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
            ++i;
            ++width;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
                ++i;
                ++precision;
            }
        }
        if (i >= format.size()) return Fail(error, "conversion without a letter at its end");
        const char letter = format[i];
        // spec runs from the percent through the letter, so it can be passed to snprintf as a
        // format with exactly one conversion.
        const std::string spec = format.substr(start, i + 1 - start);
        if (conversion >= numKinds || letter != kinds[conversion]) {
            return Fail(error, "conversion \"" + spec + "\" not allowed here (expected \"" +
                                   std::string(kinds) + "\" in order)");
        }
        // Only the flags with a defined meaning for the letter; widths and
        // precisions of at most four digits each.
        const char* allowed = letter == 's' ? "-" : "-+ 0";
        for (char f : flags) {
            if (!std::strchr(allowed, f)) return Fail(error, "flag in \"" + spec + "\" not allowed");
        }
        // Five or more digits, as in "%10000s", are refused, which keeps the output of each
        // conversion small.
        if (width > 4 || precision > 4) {
            return Fail(error, "width or precision of \"" + spec + "\" too large");
        }
        ++conversion;
        // The conversion is checked above: one conversion of a known
        // letter that takes exactly the one value passed.
        int n;
        std::vector<char> buffer;
        if (letter == 's') {
            const char* value = nextString < strings.size() ? strings[nextString] : "";
            ++nextString;
            // The first call only measures the output, the second writes it into a buffer of that
            // size plus the terminator.
            n = std::snprintf(nullptr, 0, spec.c_str(), value);
            if (n < 0) return Fail(error, "conversion \"" + spec + "\" failed");
            buffer.resize(size_t(n) + 1);
            std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
        } else {
            const int value = nextInt < ints.size() ? ints[nextInt] : 0;
            ++nextInt;
            n = std::snprintf(nullptr, 0, spec.c_str(), value);
            if (n < 0) return Fail(error, "conversion \"" + spec + "\" failed");
            buffer.resize(size_t(n) + 1);
            std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
        }
        command.append(buffer.data(), size_t(n));
        // Stops at the first conversion that passes the limit; the check after the loop reports
        // it.
        if (command.size() > maxLength) break;
    }
    if (command.size() > maxLength) {
        return Fail(error, "command longer than " + std::to_string(maxLength) + " characters");
    }
    return true;
}

// Returns the command's exit status, 128 plus the signal number when a signal ended it (signal 9
// gives 137), and -1 when system itself fails or gives any other status.
int KOLV_RunCommand(const std::string& command) {
    // The program's own lines come before the command's.
    KOLV_FlushStandardOutput();
    // Flushes standard error too, so that earlier messages also come before the command's own
    // output.
    std::fflush(stderr);
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// --- KOLV_PriorityQueue ----------------------------------------------------------

KOLV_PriorityQueue::KOLV_PriorityQueue(int capacity, int itemSize, Compare compare)
    : mCount(0),
      mCapacity(capacity > 0 ? capacity : 0),
      mItemSize(itemSize > 0 ? itemSize : 0),
      mItems((size_t(mCapacity) + 1) * size_t(mItemSize)),
      mCompare(compare) {}

// Keeps the items in ascending order of compare; a new item goes after every item it ties with, so
// equal items keep their order of insertion. With capacity 3 holding 1, 2, 4, inserting 3 finds i
// = 2, shifts nothing and overwrites 4, leaving 1, 2, 3. Holding 1, 4 and inserting 3, the count
// grows to 3, 4 moves to slot 2 and 3 lands in slot 1.
void KOLV_PriorityQueue::Insert(const void* item) {
    int i = 0;
    while (i < mCount && mCompare(item, Item(i)) >= 0) ++i;
    if (mCount < mCapacity) ++mCount;
    for (int k = mCount - 2; k >= i; --k) MoveItem(k, k + 1);
    // With a full queue and an item that ranks last, i is mCapacity: the
    // spare slot, outside the kept items.
    MoveItem(item, Item(i));
}

// Copies the bytes of one slot out; the caller keeps position below mCount.
void KOLV_PriorityQueue::GetItem(int position, void* destination) const {
    std::memcpy(destination, mItems.data() + size_t(position) * size_t(mItemSize),
                size_t(mItemSize));
}

void KOLV_PriorityQueue::MoveItem(const void* source, void* destination) const {
    // memmove also copes with source and destination being the same slot.
    std::memmove(destination, source, size_t(mItemSize));
}

void KOLV_PriorityQueue::MoveItem(int from, int to) { MoveItem(Item(from), Item(to)); }

int CompareTrainPattern(const void* a, const void* b) {
    KOLV_TrainPatternItem x, y;
    // The items are copied out of the byte buffer instead of read in place, so their alignment in
    // it does not matter.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Orders by distance, nearest first, so a full queue drops its farthest item.
    if (x.distance < y.distance) return -1;
    if (x.distance > y.distance) return 1;
    return 0;
}

// --- KOLV_Classifier --------------------------------------------------------------

KOLV_Classifier::KOLV_Classifier(int id, int numClasses, int patternSize,
                                 const std::string& className)
    : mId(id), mNumClasses(numClasses), mPatternSize(patternSize), mClassName(className) {}

// Averages the first mPatternSize features over the chunk's patterns and ignores any further
// features; patterns (1, 2) and (3, 6) give the centre (2, 4).
bool KOLV_Classifier::ComputeCenter(const char* chunk) {
    KOLV_PatternSet set;
    if (!set.ReadFile(chunk, mClassName.c_str(), nullptr)) return false;
    if (set.mPatternSize < mPatternSize) {
        std::fprintf(stderr, "Error: Chunk %s has %d features, the ensemble expects %d\n", chunk,
                     set.mPatternSize, mPatternSize);
        return false;
    }
    // Decided: the sums over the chunk's patterns are kept in double and
    // each mean is rounded to float once; a float sum of a large chunk
    // loses whole units.
    std::vector<double> sums(size_t(mPatternSize), 0.0);
    KOLV_Matrix x(set.mPatternSize, 1);
    for (int p = 0; p < set.NumPatterns(); ++p) {
        set.GetPattern(p, x);
        for (int i = 0; i < mPatternSize; ++i) sums[size_t(i)] += x.mData[i];
    }
    mCenter.assign(size_t(mPatternSize), 0.0f);
    const double n = double(set.NumPatterns());
    for (int i = 0; i < mPatternSize; ++i) mCenter[size_t(i)] = float(sums[size_t(i)] / n);
    return true;
}

bool KOLV_Classifier::TrainClassifier(const std::string& trainTemplate, const char* chunk,
                                      const char* directory) {
    // The centre is computed first, so a chunk that cannot be read fails before any command is
    // built or run.
    if (!ComputeCenter(chunk)) return false;
    std::string command, error;
    if (!KOLV_BuildCommand(trainTemplate, "sssd", {chunk, mClassName.c_str(), directory}, {mId},
                           KOLV_CBEA::kMaxTrainCommand, command, &error)) {
        std::fprintf(stderr, "Error: Member training command not built: %s\n", error.c_str());
        return false;
    }
    // ReadTrainingPatterns reads this copy when classifying, so the member's training patterns are
    // kept apart from the chunk the user gave.
    const std::string copy = MemberPath(directory, "train_", mId, ".arff");
    std::error_code ec;
    // A chunk that already is the member's copy (by its own name or through
    // a link) holds the bytes the copy would give it: there is nothing to
    // copy, and copying a file onto itself fails.
    const bool copied = !KOLV_SameFile(chunk, copy.c_str());
    if (copied) fs::copy_file(chunk, copy, fs::copy_options::overwrite_existing, ec);
    // ec stays clear when no copy was tried.
    if (ec) {
        std::fprintf(stderr, "Error: Could not copy file %s to %s\n", chunk, copy.c_str());
        return false;
    }
    std::printf("Executing: %s\n", command.c_str());
    const int status = KOLV_RunCommand(command);
    if (status != 0) {
        std::fprintf(stderr, "Error: Member training command failed with status %d: %s\n", status,
                     command.c_str());
        // The chunk itself is the user's, not a copy of this run.
        if (copied) RemoveFile(copy);
        return false;
    }
    return true;
}

// Runs the member's apply command, which is to write temp_NNN.arff in the directory, reads the
// class of each of its patterns into mPredictions in pattern order, and removes the file again.
bool KOLV_Classifier::ApplyClassifier(const std::string& applyTemplate, const char* input,
                                      const char* directory) {
    std::string command, error;
    if (!KOLV_BuildCommand(applyTemplate, "ssdssd",
                           {input, directory, mClassName.c_str(), directory}, {mId, mId},
                           KOLV_CBEA::kMaxApplyCommand, command, &error)) {
        std::fprintf(stderr, "Error: Member apply command not built: %s\n", error.c_str());
        return false;
    }
    std::printf("Executing: %s\n", command.c_str());
    const int status = KOLV_RunCommand(command);
    if (status != 0) {
        std::fprintf(stderr, "Error: Member apply command failed with status %d: %s\n", status,
                     command.c_str());
        return false;
    }
    const std::string temp = MemberPath(directory, "temp_", mId, ".arff");
    KOLV_PatternSet set;
    if (!set.ReadFile(temp.c_str(), mClassName.c_str(), nullptr)) return false;
    mPredictions.resize(size_t(set.NumPatterns()));
    for (int p = 0; p < set.NumPatterns(); ++p) {
        const int c = KOLV_ClassIndex(set, p);
        // -1 marks a class at or above the class count; Classify reports such predictions and the
        // vote leaves them out.
        mPredictions[size_t(p)] = c < mNumClasses ? c : -1;
    }
    return RemoveFile(temp);
}

// Euclidean distance between the two centres, both holding mPatternSize values: (0, 0) and (3, 4)
// are 5 apart.
float KOLV_Classifier::DistanceTo(const KOLV_Classifier& other) const {
    float sum = 0.0f;
    for (int i = 0; i < mPatternSize; ++i) {
        const float d = mCenter[size_t(i)] - other.mCenter[size_t(i)];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Writes the line "Classifier <id> <centre values>" that ReadFile parses; %f keeps six decimals,
// so 0.1234567 is read back as 0.123457.
bool KOLV_Classifier::WriteFile(FILE* stream) const {
    std::fprintf(stream, "Classifier %d", mId);
    for (float v : mCenter) std::fprintf(stream, " %f", double(v));
    std::fprintf(stream, "\n");
    return !std::ferror(stream);
}

// mPatternSize comes from the constructor and the line must hold exactly that many centre values;
// on any failure mId and mCenter keep their old values.
bool KOLV_Classifier::ReadFile(const std::string& line, std::string* error) {
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0] != "Classifier") return Fail(error, "member line expected");
    int id;
    if (words.size() < 2 || !ParseInt(words[1], id)) return Fail(error, "member id missing");
    // Values are taken as they come, so a pattern size larger than the line
    // allocates nothing ahead.
    std::vector<float> center;
    for (size_t k = 2; k < words.size(); ++k) {
        if (center.size() == size_t(mPatternSize)) return Fail(error, "extra text on a member line");
        char* end = nullptr;
        const float v = std::strtof(words[k].c_str(), &end);
        if (*end != '\0') return Fail(error, "centre value missing");
        center.push_back(v);
    }
    if (center.size() != size_t(mPatternSize)) return Fail(error, "centre value missing");
    mId = id;
    mCenter = std::move(center);
    return true;
}

// --- KOLV_CBEA ------------------------------------------------------------------

KOLV_CBEA::KOLV_CBEA()
    : mNumClassifiers(0),
      mEnsembleSize(0),
      mNumClasses(0),
      mPatternSize(0),
      mNextId(1),
      mNearest(9) {}

std::string KOLV_CBEA::DescriptionPath(const char* directory) {
    return std::string(directory) + "/CBEA.txt";
}

// Resets the ensemble to no members with the default commands and writes that description; the
// directory must already exist for the write to succeed.
bool KOLV_CBEA::InitializeEnsemble(int numClasses, int patternSize, int ensembleSize,
                                   const char* className, const char* directory) {
    mNumClasses = numClasses;
    mPatternSize = patternSize;
    mEnsembleSize = ensembleSize;
    mClassifiers.clear();
    mNumClassifiers = 0;
    mNextId = 1;
    mClassName = className;
    mTrainCommand = kDefaultTrainCommand;
    mApplyCommand = kDefaultApplyCommand;
    // The description is written under a name of its own first: a link there
    // to the description would leave the description a link to itself.
    if (!DescriptionFilesDiffer(DescriptionPath(directory))) return false;
    return WriteFile(directory);
}

// The order is read, check the file names, train the new member, add it, drop one member when
// there are more than the ensemble size, advance the id, write. Ids are never given out twice, so
// a dropped member's file names are never reused.
bool KOLV_CBEA::LearnPatterns(const char* chunk, const char* directory) {
    if (!ReadFile(directory)) return false;
    // The new member's copy of the chunk and the description (with the name
    // it is written under first) have names of their own in the directory,
    // but a link made there could make two of them one file: the copy would
    // then overwrite the description, or the description the copy.  Such a
    // run is refused before anything is written.
    if (!DescriptionFilesDiffer(DescriptionPath(directory),
                                MemberPath(directory, "train_", mNextId, ".arff")))
        return false;
    std::unique_ptr<KOLV_Classifier> member(
        new KOLV_Classifier(mNextId, mNumClasses, mPatternSize, mClassName));
    if (!member->TrainClassifier(mTrainCommand, chunk, directory)) return false;
    mClassifiers.push_back(std::move(member));
    ++mNumClassifiers;
    // Failure to remove a dropped member's files is reported only after the description has been
    // written, so the description still matches the members that are kept.
    bool failed = false;
    if (mNumClassifiers > mEnsembleSize) RemoveRedundantClassifier(directory, &failed);
    ++mNextId;
    if (!WriteFile(directory)) return false;
    return !failed;
}

// Compares every pair of centres and drops the member with the smaller id of the closest pair.
// With members id 1 at (0, 0), id 2 at (1, 0) and id 3 at (5, 0), the pair 1 and 2 is closest, so
// member 1 goes, together with comp_001.txt and train_001.arff.
int KOLV_CBEA::RemoveRedundantClassifier(const char* directory, bool* failed) {
    if (mNumClassifiers < 1) return mNumClassifiers;
    float smallest = 1e30f;
    int first = 0, second = 0;
    for (int i = 0; i < mNumClassifiers; ++i) {
        for (int j = i + 1; j < mNumClassifiers; ++j) {
            const float d = mClassifiers[size_t(i)]->DistanceTo(*mClassifiers[size_t(j)]);
            if (d < smallest) {
                smallest = d;
                first = i;
                second = j;
            }
        }
    }
    // The newest member has the largest id, so it is never the one dropped.
    const int victim =
        mClassifiers[size_t(first)]->mId < mClassifiers[size_t(second)]->mId ? first : second;
    const int id = mClassifiers[size_t(victim)]->mId;
    bool ok = RemoveFile(MemberPath(directory, "comp_", id, ".txt"));
    // Written with ok last so that the second removal is tried even when the first has failed.
    ok = RemoveFile(MemberPath(directory, "train_", id, ".arff")) && ok;
    if (!ok && failed) *failed = true;
    mClassifiers.erase(mClassifiers.begin() + victim);
    return --mNumClassifiers;
}

bool KOLV_CBEA::WriteFile(const char* directory) const {
    const std::string path = DescriptionPath(directory);
    // Written beside the old file and then put in its place, so that a
    // failed write leaves the ensemble as it was.
    const std::string fresh = FreshPath(path);
    // Writing under the fresh name and then renaming it over the old description means a reader
    // sees either the whole old file or the whole new one.
    FILE* stream = std::fopen(fresh.c_str(), "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write\n", path.c_str());
        return false;
    }
    // The first line holds member count, ensemble size, pattern size, class count and next id, in
    // the order ReadFile parses them.
    std::fprintf(stream, "CBEA %d %d %d %d %d\n", mNumClassifiers, mEnsembleSize, mPatternSize,
                 mNumClasses, mNextId);
    std::fprintf(stream, "%s\n%s\n%s\n", mClassName.c_str(), mTrainCommand.c_str(),
                 mApplyCommand.c_str());
    for (const auto& member : mClassifiers) member->WriteFile(stream);
    if (!KOLV_FinishWriting(stream, fresh.c_str())) {
        RemoveFile(fresh);
        return false;
    }
    std::error_code ec;
    fs::rename(fresh, path, ec);
    if (ec) {
        std::fprintf(stderr, "Error: Could not open file %s for write\n", path.c_str());
        RemoveFile(fresh);
        return false;
    }
    return true;
}

// Checks the whole file into locals and moves them into the object only when all checks pass, so a
// bad file leaves the ensemble unchanged.
bool KOLV_CBEA::ReadFile(const char* directory) {
    const std::string path = DescriptionPath(directory);
    FILE* stream = std::fopen(path.c_str(), "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read\n", path.c_str());
        return false;
    }
    std::string error, line;
    int counts[5] = {0, 0, 0, 0, 0};
    std::string texts[3];
    std::vector<std::unique_ptr<KOLV_Classifier>> members;
    static const char* const kTextLines[3] = {"class name", "training command", "apply command"};

    if (!ReadLine(stream, line)) {
        error = "empty file";
    } else {
        const std::vector<std::string> words = Words(line);
        bool ok = words.size() == 6 && words[0] == "CBEA";
        // words has exactly six entries here, so words[k + 1] stays in range.
        for (int k = 0; ok && k < 5; ++k) ok = ParseInt(words[size_t(k) + 1], counts[k]);
        if (!ok) error = "first line is not \"CBEA\" and five numbers";
    }
    const int numMembers = counts[0], size = counts[1], patternSize = counts[2],
              classes = counts[3], nextId = counts[4];
    if (error.empty()) {
        if (size < 1) {
            error = "ensemble size below 1";
        } else if (numMembers < 0 || numMembers > size) {
            error = "member count out of range";
        } else if (patternSize < 0 || classes < 0) {
            error = "negative pattern size or class count";
        } else if (nextId < 1 || nextId == INT_MAX) {
            error = "next id out of range";
        }
    }
    for (int k = 0; error.empty() && k < 3; ++k) {
        if (!ReadLine(stream, texts[k])) {
            error = std::string(kTextLines[k]) + " line missing";
        } else if (texts[k].size() > kMaxLine) {
            error = std::string(kTextLines[k]) + " line longer than 197 characters";
        }
    }
    if (error.empty()) {
        std::string command, reason;
        if (texts[0].empty()) {
            error = "empty class name";
        } else if (!KOLV_ShellSafe(texts[0].c_str())) {
            error = "class name holds characters the shell would interpret";
        } else if (!KOLV_BuildCommand(texts[1], "sssd", {}, {}, SIZE_MAX, command, &reason)) {
            error = "training command: " + reason;
        } else if (!KOLV_BuildCommand(texts[2], "ssdssd", {}, {}, SIZE_MAX, command, &reason)) {
            error = "apply command: " + reason;
        }
    }
    for (int i = 0; error.empty() && i < numMembers; ++i) {
        std::unique_ptr<KOLV_Classifier> member(
            new KOLV_Classifier(0, classes, patternSize, texts[0]));
        if (!ReadLine(stream, line)) {
            error = "member line missing";
        } else if (member->ReadFile(line, &error)) {
            // Member ids must lie in 1 to nextId - 1; an id outside that sets the error, which
            // ends the loop and discards all members read.
            if (member->mId < 1 || member->mId >= nextId) error = "member id out of range";
            members.push_back(std::move(member));
        }
    }
    std::fclose(stream);
    if (!error.empty()) {
        std::fprintf(stderr, "Error: Invalid ensemble file %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    mNumClassifiers = numMembers;
    mEnsembleSize = size;
    mPatternSize = patternSize;
    mNumClasses = classes;
    mNextId = nextId;
    mClassName = texts[0];
    mTrainCommand = texts[1];
    mApplyCommand = texts[2];
    mClassifiers = std::move(members);
    return true;
}

// --- Classification with the ensemble --------------------------------------------

bool KOLV_CBEA::ReadTrainingPatterns(const char* directory) {
    // Stores every pattern as mPatternSize floats followed by its member's position in
    // mClassifiers (not its id), so with two features the layout is x0, x1, m, x0, x1, m and so
    // on.
    ClearTrainingPatterns();
    for (int m = 0; m < mNumClassifiers; ++m) {
        const std::string path = MemberPath(directory, "train_", mClassifiers[size_t(m)]->mId,
                                            ".arff");
        KOLV_PatternSet set;
        if (!set.ReadFile(path.c_str(), mClassName.c_str(), nullptr)) return false;
        if (set.mPatternSize < mPatternSize) {
            std::fprintf(stderr, "Error: Chunk %s has %d features, the ensemble expects %d\n",
                         path.c_str(), set.mPatternSize, mPatternSize);
            return false;
        }
        KOLV_Matrix x(set.mPatternSize, 1);
        for (int p = 0; p < set.NumPatterns(); ++p) {
            set.GetPattern(p, x);
            // Only the first mPatternSize features are kept, which keeps the stride the same for
            // all chunks.
            mTrainingPatterns.insert(mTrainingPatterns.end(), x.mData, x.mData + mPatternSize);
            mTrainingPatterns.push_back(float(m));
        }
    }
    return true;
}

void KOLV_CBEA::ClearTrainingPatterns() {
    mTrainingPatterns.clear();
    // shrink_to_fit gives the memory back as well as clearing the patterns, since the copy of all
    // chunks can be large.
    mTrainingPatterns.shrink_to_fit();
}

// Compares the input pattern with every stored training pattern; the queue ends up holding the
// mNearest closest ones together with their member positions.
void KOLV_CBEA::FindNearestPatterns(const KOLV_Matrix& x, KOLV_PriorityQueue& queue) const {
    queue.Clear();
    const size_t stride = size_t(mPatternSize) + 1;
    for (size_t start = 0; start + stride <= mTrainingPatterns.size(); start += stride) {
        const float* pattern = mTrainingPatterns.data() + start;
        float sum = 0.0f;
        for (int i = 0; i < mPatternSize; ++i) {
            const float d = x.mData[i] - pattern[i];
            sum += d * d;
        }
        KOLV_TrainPatternItem item = {int(pattern[mPatternSize]), std::sqrt(sum)};
        queue.Insert(&item);
    }
}

// Each neighbour adds one use to its member and votes with that member's prediction for this input
// pattern; ties go to the lowest class, so votes 2, 3, 3 give class 1, and an empty queue gives
// class 0.
int KOLV_CBEA::FindMostFrequentClass(int pattern, KOLV_PriorityQueue& queue) {
    // The usage votes count even without classes: no early return before them.
    std::vector<int>& votes = mVotes;
    votes.assign(size_t(mNumClasses), 0);
    for (int k = 0; k < queue.mCount; ++k) {
        KOLV_TrainPatternItem item;
        queue.GetItem(k, &item);
        ++mUsage[size_t(item.member)];
        const int c = mClassifiers[size_t(item.member)]->mPredictions[size_t(pattern)];
        if (c >= 0 && c < mNumClasses) ++votes[size_t(c)];
    }
    if (mNumClasses == 0) return -1;
    int best = 0;
    for (int c = 1; c < mNumClasses; ++c)
        if (votes[size_t(c)] > votes[size_t(best)]) best = c;
    return best;
}

bool KOLV_CBEA::WriteUsageStatistics(const char* directory, const char* input) const {
    const std::string path = std::string(directory) + "/cbeaUsage.txt";
    // Opened for append, so every Classify run adds a block of its own under the name of its
    // input.
    FILE* stream = std::fopen(path.c_str(), "a");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for append\n", path.c_str());
        return false;
    }
    std::fprintf(stream, "File %s:\n", input);
    for (int m = 0; m < mNumClassifiers; ++m)
        std::fprintf(stream, "  Classifier %3d --> %8d\n", mClassifiers[size_t(m)]->mId,
                     mUsage[size_t(m)]);
    return KOLV_FinishWriting(stream, path.c_str());
}

// The description is read first, since the commands and member list come from it; the input and
// directory are then checked because they go into every member's apply command. Each member's
// predictions must cover exactly the patterns of the input, which the vote indexes by pattern
// number.
bool KOLV_CBEA::Classify(const char* input, const char* output, const char* directory, int k) {
    // A k of zero or less gives a queue that keeps no neighbours, so every pattern gets class 0.
    mNearest = k > 0 ? k : 0;
    KOLV_PriorityQueue queue(mNearest, int(sizeof(KOLV_TrainPatternItem)), CompareTrainPattern);
    if (!ReadFile(directory)) return false;
    if (!KOLV_ShellSafe(input) || !KOLV_ShellSafe(directory)) {
        const bool badInput = !KOLV_ShellSafe(input);
        std::fprintf(stderr, "Error: %s holds characters the shell would interpret: %s\n",
                     badInput ? "The input path" : "The directory", badInput ? input : directory);
        return false;
    }
    if (!ReadTrainingPatterns(directory)) return false;
    mUsage.assign(size_t(mNumClassifiers), 0);
    for (auto& member : mClassifiers) {
        if (!member->ApplyClassifier(mApplyCommand, input, directory)) return false;
    }
    KOLV_PatternSet set;
    if (!set.ReadFile(input, mClassName.c_str(), nullptr)) return false;
    if (set.mPatternSize < mPatternSize) {
        std::fprintf(stderr, "Error: Pattern set %s has %d features, the ensemble expects %d\n",
                     input, set.mPatternSize, mPatternSize);
        return false;
    }
    int outside = 0;
    for (const auto& member : mClassifiers) {
        if (member->mPredictions.size() != size_t(set.NumPatterns())) {
            std::fprintf(stderr, "Error: Member %d labelled %d patterns, %s has %d\n", member->mId,
                         int(member->mPredictions.size()), input, set.NumPatterns());
            return false;
        }
        for (int c : member->mPredictions) outside += c < 0 ? 1 : 0;
    }
    if (outside > 0) {
        std::fprintf(stderr,
                     "Warning: %d member predictions lie outside the %d classes and are not counted\n",
                     outside, mNumClasses);
    }
    KOLV_Matrix x(set.mPatternSize, 1);
    for (int p = 0; p < set.NumPatterns(); ++p) {
        set.GetPattern(p, x);
        FindNearestPatterns(x, queue);
        // The voted class replaces the pattern's class in the set that is then written to output.
        set.SetClass(p, FindMostFrequentClass(p, queue));
    }
    ClearTrainingPatterns();
    if (!set.WriteFile(output, false)) return false;
    return WriteUsageStatistics(directory, input);
}
