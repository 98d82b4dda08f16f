// Coverage-based ensemble of classifiers for a stream of data, kept in an
// ensemble directory between runs.  Each learning run takes one chunk of the
// stream: the chunk's centre (its mean feature vector) is computed, the chunk
// is copied into the directory as the new member's training data, and the
// member is trained by the user's member training command.  When the
// ensemble then holds more members than its size, the older of the two
// members whose centres lie closest together is dropped.
//
// Directory contents (NNN: the member id, "%03d"):
//   CBEA.txt        the description file (below)
//   train_NNN.arff  member NNN's copy of its training chunk
//   comp_NNN.txt    member NNN's model, written by its training command
//   temp_NNN.arff   member NNN's predictions while classifying
//   cbeaUsage.txt   vote counts, appended by each classification
//
// CBEA.txt:
//   CBEA <members> <size> <pattern size> <classes> <next id>
//   <class name>
//   <training command template>
//   <apply command template>
//   Classifier <id> <centre, " %f" per value>     one line per member
//
// Command templates are printf-like texts that are parsed here, never handed
// to printf: besides "%%" they may hold, in order, conversions with flags,
// width and precision whose letters follow "s s s d" (training: chunk path,
// class name, directory, member id) or "s s d s s d" (apply: input path,
// directory, id, class name, directory, id); fewer conversions are fine.
// Everything pasted into a command must be free of characters the shell
// would interpret (KOLV_ShellSafe).
#ifndef KOLV_CBEA_H
#define KOLV_CBEA_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Matrix.h"

// True when text holds only letters, digits and "._/+,:=@-", so that pasting
// it into a shell command cannot change what the shell does.
bool KOLV_ShellSafe(const char* text);

// Fills a command template.  kinds lists the conversion letters the
// template may use, in order ("sssd" or "ssdssd"); strings and ints give the
// values of the 's' and 'd' conversions in that order.  False with the
// reason in *error for a template that holds anything else, or for a
// command longer than maxLength characters.
bool KOLV_BuildCommand(const std::string& format, const char* kinds,
                       const std::vector<const char*>& strings, const std::vector<int>& ints,
                       size_t maxLength, std::string& command, std::string* error);

// Runs a command through the shell after flushing the standard streams, and
// gives its status: the exit code of a normal exit, 128 + the signal number
// when a signal ended it, -1 when the shell could not be started.
int KOLV_RunCommand(const std::string& command);

// A bounded queue of fixed-size items kept in ascending order: it holds the
// mCapacity smallest items inserted since it was last cleared.
class KOLV_PriorityQueue {
public:
    using Compare = int (*)(const void*, const void*);

    int mCount;
    int mCapacity;
    int mItemSize;                     // bytes per item
    std::vector<unsigned char> mItems; // room for mCapacity + 1 items
    Compare mCompare;                  // negative, 0 or positive

    KOLV_PriorityQueue(int capacity, int itemSize, Compare compare);

    // Inserts after every stored item that does not rank after it; when
    // the queue is full the last item drops out (the new one, when it ranks
    // last).
    void Insert(const void* item);
    // Copies the item at position (0 .. mCount - 1) to destination.
    void GetItem(int position, void* destination) const;
    void MoveItem(const void* source, void* destination) const;
    void MoveItem(int from, int to);
    void Clear() { mCount = 0; }

    unsigned char* Item(int position) { return mItems.data() + size_t(position) * size_t(mItemSize); }
};

// A training-pattern item of the queue: the member the pattern belongs to
// and its distance, 8 bytes.
struct KOLV_TrainPatternItem {
    int member;
    float distance;
};

// -1 when the first item's distance is smaller, 1 when it is larger, else 0.
int CompareTrainPattern(const void* a, const void* b);

// One member of the ensemble.
class KOLV_Classifier {
public:
    int mId;
    int mNumClasses;
    int mPatternSize;
    std::string mClassName;
    std::vector<float> mCenter;    // mean feature vector of its chunk
    std::vector<int> mPredictions; // its class per pattern being classified (-1: none)

    KOLV_Classifier(int id, int numClasses, int patternSize, const std::string& className);

    // The mean of the first mPatternSize features over the chunk's
    // patterns, summed and divided in float (a chunk without patterns gives
    // values that are not numbers).  False, with a message, for a chunk that
    // cannot be read or has fewer features.
    bool ComputeCenter(const char* chunk);
    // ComputeCenter, then copies the chunk to train_NNN.arff and runs the
    // training command, announced as "Executing: %s\n".  A command that
    // fails is reported and its training copy removed; false then.
    bool TrainClassifier(const std::string& trainTemplate, const char* chunk,
                         const char* directory);
    // Runs the apply command and reads this member's predictions from
    // temp_NNN.arff, which is removed after reading.
    bool ApplyClassifier(const std::string& applyTemplate, const char* input,
                         const char* directory);
    // Euclidean distance of the centres, in float.
    float DistanceTo(const KOLV_Classifier& other) const;

    // The "Classifier" line of the description file.
    bool WriteFile(FILE* stream) const;
    // Reads a "Classifier" line (given whole); false with the reason.
    bool ReadFile(const std::string& line, std::string* error);
};

class KOLV_CBEA {
public:
    int mNumClassifiers;
    int mEnsembleSize;
    int mNumClasses;
    int mPatternSize;
    int mNextId;
    std::string mClassName;
    std::string mTrainCommand;
    std::string mApplyCommand;
    std::vector<std::unique_ptr<KOLV_Classifier>> mClassifiers;  // in order of arrival
    // For Classify: every member's training patterns, each mPatternSize
    // features followed by the member's position, one after another.
    std::vector<float> mTrainingPatterns;
    int mNearest;             // k of Classify
    std::vector<int> mUsage;  // votes per member in Classify
    std::vector<int> mVotes;  // votes per class of the current pattern

    // Longest text line of the description file (without its line end),
    // and longest commands.
    static constexpr size_t kMaxLine = 197;
    static constexpr size_t kMaxTrainCommand = 2047;
    static constexpr size_t kMaxApplyCommand = 1023;
    static const char* const kDefaultTrainCommand;
    static const char* const kDefaultApplyCommand;

    KOLV_CBEA();

    // A new empty ensemble with the default templates, written to CBEA.txt.
    bool InitializeEnsemble(int numClasses, int patternSize, int ensembleSize,
                            const char* className, const char* directory);
    // One learning step on a chunk; CBEA.txt is written only when it
    // succeeds.
    bool LearnPatterns(const char* chunk, const char* directory);
    // Drops the older member of the closest pair and its files; gives the
    // new member count.  A file that exists but cannot be removed is
    // reported and *failed set.
    int RemoveRedundantClassifier(const char* directory, bool* failed = nullptr);
    bool ReadFile(const char* directory);
    bool WriteFile(const char* directory) const;

    // Labels the input with the ensemble: each of the k training patterns
    // nearest to a pattern votes with its member's prediction for it.
    bool Classify(const char* input, const char* output, const char* directory, int k);
    bool ReadTrainingPatterns(const char* directory);
    void ClearTrainingPatterns();
    void FindNearestPatterns(const KOLV_Matrix& x, KOLV_PriorityQueue& queue) const;
    int FindMostFrequentClass(int pattern, KOLV_PriorityQueue& queue);
    bool WriteUsageStatistics(const char* directory, const char* input) const;

    static std::string DescriptionPath(const char* directory);
};

#endif
