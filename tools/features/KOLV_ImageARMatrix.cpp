/*
 * Keeps a table of rules by texture classes, where each cell holds the four statistics of one rule
 * in one class and -1 marks a class in which the rule was not found. The table is built by merging
 * per-class rule sets (equal rules share a row), read back from a rule-matrix file, or expanded
 * from another table with two scaled or rotated variants per rule. Difference scores how well a
 * rule separates an ordered class pair; four selection methods use it to flag rows, always after
 * Start clears every flag. WriteRules saves only flagged rows, and ComputeFeatures and Classify
 * evaluate every row on one image tile.
 */
#include "KOLV_ImageARMatrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "KOLV_ImageARSet.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// The threshold and floor of method 3 fall in steps of 0.1 taken in double
// and rounded back to float, so their printed values drift from 8 - k 0.1.
float StepDown(float v) {
    // Example: 8.0 becomes 7.9 taken in double, then rounded to the nearest float.
    return float(double(v) - 0.1);
}

// Size of an open file in bytes (-1 when it cannot be told).
long long FileSize(FILE* file) {
    // The position is restored afterwards so reading continues where it was; a failing ftell or
    // fseek gives -1, which the caller treats as invalid.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
}

}  // namespace

KOLV_ImageARMatrix::KOLV_ImageARMatrix(const std::vector<std::string>& paths)
    : mNumRules(0),
      mAllocRules(0),
      mNumClasses(int(paths.size())),
      mNumSelected(0),
      mMinSupport(0.0f),
      mMinConfidence(0.0f),
      mRulesPerPair(0),
      mNumFeatures(0),
      mStatus(kRead),
      mAllOpened(true),
      mIndexing(true) {
    try {
        // Classes are numbered by their position in paths; a path whose set could not be opened
        // only clears mAllOpened and contributes no rules.
        for (int c = 0; c < mNumClasses; ++c) {
            KOLV_ImageARSet set(paths[c].c_str());
            if (!set.Opened()) mAllOpened = false;
            for (const KOLV_ImageAR* rule : set.mRules) AddRule(rule, c);
        }
    } catch (...) {
        // Rows added before the throw are owned here and would leak, because the destructor does
        // not run for a constructor that throws.
        for (int r = 0; r < mNumRules; ++r) delete mRules[r];
        throw;
    }
    // The hash index only speeds up merging; after the build FindRule compares rows in order.
    mIndex.clear();
    mIndexing = false;
    mNumSelected = mNumRules;
    // Two feature slots per rule are reserved here; ComputeFeatures fills the confidence slots
    // only when mMinConfidence is above 0.
    mNumFeatures = 2 * mNumRules;
    mFeatures.assign(size_t(mNumFeatures), 0.0f);
    std::printf("KOLV_ImageARMatrix::KOLV_ImageARMatrix - %d rules\n", mNumRules);
}

void KOLV_ImageARMatrix::Invalid(const char* path, const std::string& reason) {
    KOLV_FlushStandardOutput();
    std::fprintf(stderr, "Error: Invalid rule-matrix file %s: %s\n", path, reason.c_str());
    // Rows read so far are freed and every table emptied, so a matrix with status kInvalid holds
    // no rules and its destructor deletes nothing.
    for (int r = 0; r < mNumRules; ++r) delete mRules[r];
    mRules.clear();
    mNumRules = mAllocRules = mNumSelected = mNumFeatures = 0;
    mSupportMean.clear();
    mSupportStdDev.clear();
    mConfidenceMean.clear();
    mConfidenceStdDev.clear();
    mFlags.clear();
    mFeatures.clear();
    mStatus = kInvalid;
}

KOLV_ImageARMatrix::KOLV_ImageARMatrix(const char* path)
    : mNumRules(0),
      mAllocRules(0),
      mNumClasses(0),
      mNumSelected(0),
      mMinSupport(0.0f),
      mMinConfidence(0.0f),
      mRulesPerPair(0),
      mNumFeatures(0),
      mStatus(kRead),
      mAllOpened(true),
      mIndexing(false) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "Could not open rule file %s.\n", path);
        mStatus = kNotOpened;
        return;
    }
    // The file is closed by this guard on every return, including each Invalid exit below.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    int rules = 0, classes = 0;
    // Read into mMinSupport and mMinConfidence directly, so the header thresholds become this
    // table's thresholds.
    if (std::fscanf(file, "%d %d %f %f\n", &rules, &classes, &mMinSupport, &mMinConfidence) != 4)
        { Invalid(path, "unreadable header"); return; }
    if (rules < 0) { Invalid(path, "rule count " + std::to_string(rules)); return; }
    if (classes < 1) { Invalid(path, "class count " + std::to_string(classes)); return; }
    // Every rule takes at least one byte per class, so counts beyond the
    // file's size cannot be true; checking them keeps a hostile header from
    // sizing the tables.
    const long long size = FileSize(file);
    // Example: a 1000-byte file claiming 50 rules and 30 classes needs 1500 cells and is rejected.
    // rules is also kept to at most INT_MAX / 2 so that 2 * rules, the feature count, fits an int.
    if (size < 0 || rules > size || classes > size || (long long)rules * classes > size ||
        rules > INT_MAX / 2)
        { Invalid(path, "counts beyond the file's size"); return; }

    mNumClasses = classes;
    mAllocRules = rules;
    const size_t cells = size_t(rules) * size_t(classes);
    mRules.assign(size_t(rules), nullptr);
    // Cells start at -1, the mark of a class without the rule, until their statistics are read.
    mSupportMean.assign(cells, -1.0f);
    mSupportStdDev.assign(cells, -1.0f);
    mConfidenceMean.assign(cells, -1.0f);
    mConfidenceStdDev.assign(cells, -1.0f);
    mFlags.assign(size_t(rules), 0);
    for (int r = 0; r < rules; ++r) {
        // A missing rule is only reported here; reading continues so the rule reader meets the end
        // of file.
        if (!MoreRules(file)) {
            KOLV_FlushStandardOutput();
            std::fprintf(stderr, "Unexpected EOF in %s\n", path);
        }
        // At the end of the file the rule reader reports it and ends the
        // program.
        mRules[r] = new KOLV_ImageAR(file);
        // The count grows with each row placed, so Invalid and the destructor delete exactly the
        // rows that exist.
        mNumRules = r + 1;
        // Rows read from a file start flagged, so WriteRules would write them all without a
        // selection.
        mFlags[r] = kSupport;
        for (int c = 0; c < classes; ++c) {
            const size_t cell = Cell(r, c);
            // Each class line holds the support pair then the confidence pair; the format " " and
            // "\n" also skip the whitespace that separates the next rule.
            if (std::fscanf(file, "%f %f ", &mSupportMean[cell], &mSupportStdDev[cell]) != 2 ||
                std::fscanf(file, "%f %f\n", &mConfidenceMean[cell], &mConfidenceStdDev[cell]) !=
                    2)
                { Invalid(path, "statistics of rule " + std::to_string(r) + ", class " +
                                         std::to_string(c) + " unreadable"); return; }
        }
    }
    mNumSelected = mNumRules;
    // Confidence features exist only when the header's confidence threshold is above 0.
    mNumFeatures = mMinConfidence > 0.0f ? 2 * mNumRules : mNumRules;
    mFeatures.assign(size_t(mNumFeatures), 0.0f);
    std::printf("KOLV_ImageARMatrix::KOLV_ImageARMatrix - read %d rules\n", mNumRules);
}

KOLV_ImageARMatrix::KOLV_ImageARMatrix(const KOLV_ImageARMatrix& other, bool scaled)
    : mNumRules(0),
      mAllocRules(0),
      mNumClasses(other.mNumClasses),
      mNumSelected(0),
      mMinSupport(other.mMinSupport),
      mMinConfidence(other.mMinConfidence),
      mRulesPerPair(other.mRulesPerPair),
      mNumFeatures(0),
      mStatus(kRead),
      mAllOpened(true),
      mIndexing(false) {
    const int n = other.mNumRules;
    // Three rows are made per source rule: row 3i is the copy, 3i + 1 the Scale(2) or Rotate(1)
    // variant, 3i + 2 the Scale(3) or Rotate(2) variant; source rule 4 fills rows 12, 13 and 14.
    mAllocRules = 3 * n;
    const size_t cells = size_t(mAllocRules) * size_t(mNumClasses);
    mRules.assign(size_t(mAllocRules), nullptr);
    mSupportMean.assign(cells, -1.0f);
    mSupportStdDev.assign(cells, -1.0f);
    mConfidenceMean.assign(cells, -1.0f);
    mConfidenceStdDev.assign(cells, -1.0f);
    // Every row starts flagged with kSupport, as rows read from a file do.
    mFlags.assign(size_t(mAllocRules), kSupport);
    try {
        for (int i = 0; i < n; ++i) {
            // The three rules are held by unique_ptr until all three exist, so a throw while
            // making the second or third frees the earlier ones.
            std::unique_ptr<KOLV_ImageAR> copy(new KOLV_ImageAR(other.mRules[i]));
            std::unique_ptr<KOLV_ImageAR> first(scaled ? copy->Scale(2) : copy->Rotate(1));
            std::unique_ptr<KOLV_ImageAR> second(scaled ? copy->Scale(3) : copy->Rotate(2));
            KOLV_ImageAR* rows[3] = {copy.release(), first.release(), second.release()};
            for (int k = 0; k < 3; ++k) {
                const int r = 3 * i + k;
                mRules[r] = rows[k];
                mNumRules = r + 1;
                for (int c = 0; c < mNumClasses; ++c) {
                    // All three variants inherit the source rule's per-class statistics unchanged;
                    // only their offsets differ.
                    mSupportMean[Cell(r, c)] = other.mSupportMean[other.Cell(i, c)];
                    mSupportStdDev[Cell(r, c)] = other.mSupportStdDev[other.Cell(i, c)];
                    mConfidenceMean[Cell(r, c)] = other.mConfidenceMean[other.Cell(i, c)];
                    mConfidenceStdDev[Cell(r, c)] = other.mConfidenceStdDev[other.Cell(i, c)];
                }
            }
        }
    } catch (...) {
        for (int r = 0; r < mNumRules; ++r) delete mRules[r];
        throw;
    }
    mNumSelected = mNumRules;
    mNumFeatures = mMinConfidence > 0.0f ? 2 * mNumRules : mNumRules;
    mFeatures.assign(size_t(mNumFeatures), 0.0f);
    std::printf("KOLV_ImageARMatrix::KOLV_ImageARMatrix - created %d rules\n", mNumRules);
}

KOLV_ImageARMatrix::~KOLV_ImageARMatrix() {
    for (int r = 0; r < mNumRules; ++r) delete mRules[r];
}

void KOLV_ImageARMatrix::CheckAllocation() {
    // The tables grow only when full, by kGrowth rows; new cells start at -1 and new flags at 0.
    // AddRule calls this before writing row mNumRules.
    if (mNumRules < mAllocRules) return;
    mAllocRules += kGrowth;
    const size_t cells = size_t(mAllocRules) * size_t(mNumClasses);
    mRules.resize(size_t(mAllocRules), nullptr);
    mSupportMean.resize(cells, -1.0f);
    mSupportStdDev.resize(cells, -1.0f);
    mConfidenceMean.resize(cells, -1.0f);
    mConfidenceStdDev.resize(cells, -1.0f);
    mFlags.resize(size_t(mAllocRules), 0);
}

void KOLV_ImageARMatrix::UpdateStatistics(const KOLV_ImageAR* rule, int r, int c) {
    // A rule seen twice for the same class overwrites the cell, so the later statistics win.
    const size_t cell = Cell(r, c);
    mSupportMean[cell] = rule->mSupportMean;
    mSupportStdDev[cell] = rule->mSupportStdDev;
    mConfidenceMean[cell] = rule->mConfidenceMean;
    mConfidenceStdDev[cell] = rule->mConfidenceStdDev;
}

int KOLV_ImageARMatrix::FindRule(const KOLV_ImageAR* rule) const {
    // While building, the rule library's hash of item sequences finds the
    // row; otherwise the rows are compared in order.
    if (mIndexing) {
        auto it = mIndex.find(KOLV_ImageARSet::Key(rule));
        return it == mIndex.end() ? -1 : it->second;
    }
    for (int r = 0; r < mNumRules; ++r)
        if (rule->Equals(mRules[r])) return r;
    return -1;
}

void KOLV_ImageARMatrix::AddRule(const KOLV_ImageAR* rule, int c) {
    const int found = FindRule(rule);
    // A rule already present only fills in this class's cell; its row and other classes stay as
    // they were.
    if (found >= 0) {
        UpdateStatistics(rule, found, c);
        return;
    }
    CheckAllocation();
    const int r = mNumRules;
    // The stored copy, made through KOLV_ImageAR's pointer constructor, owns its items and has
    // spreads raised to at least kMinStdDev; the caller keeps its own rule.
    mRules[r] = new KOLV_ImageAR(rule);
    ++mNumRules;
    mFlags[r] = kSupport;
    // The row is cleared to -1 for every class, since a reused cell from growth or a previous row
    // must not leak statistics into classes that lack this rule.
    for (int k = 0; k < mNumClasses; ++k) {
        const size_t cell = Cell(r, k);
        mSupportMean[cell] = mSupportStdDev[cell] = -1.0f;
        mConfidenceMean[cell] = mConfidenceStdDev[cell] = -1.0f;
    }
    UpdateStatistics(rule, r, c);
    if (mIndexing) mIndex.emplace(KOLV_ImageARSet::Key(rule), r);
}

bool KOLV_ImageARMatrix::MoreRules(FILE* file) {
    return KOLV_ImageARSet::MoreRules(file);
}

float KOLV_ImageARMatrix::Difference(int r, int a, int b, int& type) const {
    const size_t ca = Cell(r, a), cb = Cell(r, b);
    const float sa = mSupportMean[ca], sb = mSupportMean[cb];
    // A rule no more frequent in class a than the support threshold separates nothing and scores
    // 0, leaving type unchanged.
    if (sa <= mMinSupport) return 0.0f;
    // When class b lacks the rule, a's excess over the threshold in units of a's spread is the
    // score: support 0.3, threshold 0.1, spread 0.05 give 4.
    if (sb < 0.0f) {
        type = kSupport;
        return (sa - mMinSupport) / mSupportStdDev[ca];
    }
    const float ds = std::fabs(sa - sb) / std::max(mSupportStdDev[ca], mSupportStdDev[cb]);
    float dc = 0.0f;
    if (mMinConfidence > 0.0f)
        dc = std::fabs(mConfidenceMean[ca] - mConfidenceMean[cb]) /
             std::max(mConfidenceStdDev[ca], mConfidenceStdDev[cb]);
    // Ties go to support; type reports which measure gave the larger difference.
    if (ds >= dc) {
        type = kSupport;
        return ds;
    }
    type = kConfidence;
    return dc;
}

void KOLV_ImageARMatrix::Start(float minSupport, float minConfidence, int k) {
    mRulesPerPair = k;
    mMinSupport = minSupport;
    mMinConfidence = minConfidence;
    mNumSelected = 0;
    // Every flag is cleared, including the kSupport flags set when rows were read or created, so
    // only the method's own choices are written afterwards.
    std::fill(mFlags.begin(), mFlags.end(), 0);
}

void KOLV_ImageARMatrix::Select(int r, int flag) {
    // The first flag a row receives is kept and it is counted once, however often it is chosen
    // again.
    if (mFlags[r] != 0) return;
    mFlags[r] = (unsigned char)flag;
    ++mNumSelected;
}

void KOLV_ImageARMatrix::Select1(float minSupport, float minConfidence, int k) {
    Start(minSupport, minConfidence, k);
    const int n = std::max(k, 0);
    mBestDifference.assign(size_t(n), 0.0f);
    mBestRule.assign(size_t(n), -1);
    mBestType.assign(size_t(n), 0);
    for (int a = 0; a < mNumClasses; ++a) {
        for (int b = 0; b < mNumClasses; ++b) {
            if (b == a) continue;
            std::fill(mBestDifference.begin(), mBestDifference.end(), 0.0f);
            std::fill(mBestRule.begin(), mBestRule.end(), -1);
            std::fill(mBestType.begin(), mBestType.end(), 0);
            int type = 0;
            for (int r = 0; r < mNumRules; ++r) {
                const float d = Difference(r, a, b, type);
                int p = 0;
                while (p < n && !(mBestDifference[p] < d)) ++p;
                if (p == n) continue;
                // Shifting from the end drops the last entry and opens slot p.
                for (int q = n - 1; q > p; --q) {
                    mBestDifference[q] = mBestDifference[q - 1];
                    mBestRule[q] = mBestRule[q - 1];
                    mBestType[q] = mBestType[q - 1];
                }
                mBestDifference[p] = d;
                mBestRule[p] = r;
                mBestType[p] = type;
            }
            for (int p = 0; p < n; ++p) {
                if (mBestRule[p] < 0) continue;
                std::printf("Class %2d - %2d +++ Rule %6d has difference %f, type %d\n", a, b,
                            mBestRule[p], double(mBestDifference[p]), mBestType[p]);
                // Up to k rules are selected per ordered class pair, each with the measure that
                // separated that pair.
                Select(mBestRule[p], mBestType[p]);
            }
        }
    }
    mBestDifference.clear();
    mBestRule.clear();
    mBestType.clear();
}

void KOLV_ImageARMatrix::SelectRule(int c) {
    int chosen = -1;
    float largest = 0.0f;
    int type = 0;
    for (int r = 0; r < mNumRules; ++r) {
        // A rule's worth for class c is its smallest difference against any other class. The start
        // value makes a single-class table pick its first rule, since no other class lowers it.
        float m = 100000.0f;
        for (int k = 0; k < mNumClasses; ++k) {
            if (k == c) continue;
            m = std::min(m, Difference(r, c, k, type));
        }
        // The strict comparison keeps the first rule among equals and never chooses a rule whose
        // worst difference is 0.
        if (m > largest) {
            largest = m;
            chosen = r;
        }
    }
    if (chosen < 0) return;
    std::printf("Class %2d +++ Rule %6d has difference %f\n", c, chosen, double(largest));
    Select(chosen, kSupport | kConfidence);
}

void KOLV_ImageARMatrix::Select2(float minSupport, float minConfidence, int k) {
    Start(minSupport, minConfidence, k);
    for (int c = 0; c < mNumClasses; ++c) SelectRule(c);
}

int KOLV_ImageARMatrix::CountSatisfied(int r, const std::vector<unsigned char>& satisfied,
                                       float threshold) const {
    int count = 0, type = 0;
    for (int a = 0; a < mNumClasses; ++a)
        for (int b = 0; b < mNumClasses; ++b)
            if (a != b && !satisfied[size_t(a) * mNumClasses + b] &&
                Difference(r, a, b, type) >= threshold)
                ++count;
    return count;
}

int KOLV_ImageARMatrix::SetSatisfied(int r, std::vector<unsigned char>& satisfied,
                                     float threshold) const {
    int count = 0, type = 0;
    for (int a = 0; a < mNumClasses; ++a) {
        for (int b = 0; b < mNumClasses; ++b) {
            unsigned char& pair = satisfied[size_t(a) * mNumClasses + b];
            // Marks the same pairs CountSatisfied counted at this threshold, so a chosen rule
            // covers exactly what it was chosen for.
            if (a != b && !pair && Difference(r, a, b, type) >= threshold) {
                pair = 1;
                ++count;
            }
        }
    }
    return count;
}

void KOLV_ImageARMatrix::Select3(float minSupport, float minConfidence, int k) {
    Start(minSupport, minConfidence, k);
    std::vector<unsigned char> satisfied(size_t(mNumClasses) * size_t(mNumClasses), 0);
    float threshold = 8.0f, floor = 2.0f;
    for (;;) {
        int found = -1;
        // Each round looks for the rule covering the most still-open pairs at the current
        // threshold, stepping the threshold down by 0.1 until some rule covers one or the
        // threshold drops below the floor. The threshold is not reset between rounds.
        while (threshold >= floor) {
            int most = 0;
            for (int r = 0; r < mNumRules; ++r) {
                const int count = CountSatisfied(r, satisfied, threshold);
                if (count > most) {
                    most = count;
                    found = r;
                }
            }
            if (found >= 0) break;
            threshold = StepDown(threshold);
        }
        if (found >= 0) {
            // Pairs are marked even when the rule was chosen before, so every round with a found
            // rule closes at least one pair and the loop cannot repeat forever.
            const int count = SetSatisfied(found, satisfied, threshold);
            if (mFlags[found] == 0) {
                std::printf("Rule %d satisfied %d pairs at %f\n", found, count, double(threshold));
                Select(found, kSupport | kConfidence);
            }
        }
        // The floor is lowered only while nothing has been selected, letting weaker thresholds in
        // until a first rule qualifies.
        if (mNumSelected == 0) floor = StepDown(floor);
        if (found >= 0) continue;
        // Ends when no rule qualifies and either something was selected or the floor has fallen to
        // 0.
        if (mNumSelected > 0 || floor <= 0.0f) break;
    }
}

void KOLV_ImageARMatrix::Evaluate(int r, std::vector<float>* raise, const std::vector<float>& best,
                                  float cap, float& worst, float& mean) const {
    worst = 100000.0f;
    float sum = 0.0f;
    int type = 0;
    for (int a = 0; a < mNumClasses; ++a) {
        for (int b = 0; b < mNumClasses; ++b) {
            if (a == b) continue;
            const size_t pair = size_t(a) * mNumClasses + b;
            const float d = Difference(r, a, b, type);
            // The pair's value is what it would be with this rule added: the better of the pair's
            // best so far and this rule's difference, capped. Example: best 3, difference 12, cap
            // 10 give 10.
            const float v = std::min(std::max(best[pair], d), cap);
            worst = std::min(worst, v);
            sum += v;
            // The stored best is raised with the uncapped difference, so later capping still
            // applies when the value is read.
            if (raise && d > (*raise)[pair]) (*raise)[pair] = d;
        }
    }
    // The mean is over all n (n - 1) ordered pairs.
    mean = sum / float(mNumClasses * (mNumClasses - 1));
}

void KOLV_ImageARMatrix::EstimatePerformance(int r, const std::vector<float>& best, float cap,
                                             float& worst, float& mean) const {
    Evaluate(r, nullptr, best, cap, worst, mean);
}

void KOLV_ImageARMatrix::UpdatePerformance(int r, std::vector<float>& best, float cap,
                                           float& worst, float& mean) const {
    // Each pair's value is taken before that pair is raised.
    Evaluate(r, &best, best, cap, worst, mean);
}

void KOLV_ImageARMatrix::Select4(float minSupport, float minConfidence, int k) {
    Start(minSupport, minConfidence, k);
    const float cap = 10.0f;
    std::vector<float> best(size_t(mNumClasses) * size_t(mNumClasses), 0.0f);
    float currentWorst = 0.0f, currentMean = 0.0f;
    // At least 8 passes are made; each pass adds at most one rule.
    const int passes = std::max(mNumClasses, 8);
    if (mNumRules == 0) return;
    for (int pass = 0; pass < passes; ++pass) {
        int minRule = 0, meanRule = 0;
        float largestWorst = 0.0f, largestMean = 0.0f;
        // Only unflagged rules are candidates, so each pass can pick a new rule.
        for (int r = 0; r < mNumRules; ++r) {
            if (mFlags[r] != 0) continue;
            float worst, mean;
            EstimatePerformance(r, best, cap, worst, mean);
            if (worst > largestWorst) {
                largestWorst = worst;
                minRule = r;
            }
            if (mean > largestMean) {
                largestMean = mean;
                meanRule = r;
            }
        }
        const char* label;
        int rule;
        // Raising the worst pair is preferred; failing that, a rule that raises the mean is taken,
        // and during the first three passes the best-mean rule is taken even without improvement.
        // Otherwise the pass adds nothing.
        if (largestWorst > currentWorst) {
            label = "Min";
            rule = minRule;
        } else if (largestMean > currentMean || pass < 3) {
            label = "Avg";
            rule = meanRule;
        } else {
            continue;
        }
        // The current worst and mean are replaced by the chosen rule's values while its
        // differences are folded into best.
        UpdatePerformance(rule, best, cap, currentWorst, currentMean);
        Select(rule, kSupport | kConfidence);
        mFlags[rule] = kSupport | kConfidence;
        std::printf("%s Rule %d performance (%f %f)\n", label, rule, double(currentWorst),
                    double(currentMean));
    }
}

void KOLV_ImageARMatrix::ComputeFeatures(const KOLV_Image& image, const KOLV_Point& centre,
                                         const KOLV_Point& size) {
    size_t f = 0;
    // Every row is evaluated, flagged or not. With confidence on, 3 rules give the order s0, c0,
    // s1, c1, s2, c2; the size check keeps a shorter feature vector from being overrun.
    for (int r = 0; r < mNumRules; ++r) {
        float support, confidence;
        mRules[r]->ComputeTileStatistics(image, centre, size, support, confidence);
        if (f < mFeatures.size()) mFeatures[f++] = support;
        if (mMinConfidence > 0.0f && f < mFeatures.size()) mFeatures[f++] = confidence;
    }
}

int KOLV_ImageARMatrix::Classify(const KOLV_Image& image, const KOLV_Point& centre,
                                 const KOLV_Point& size) {
    std::vector<float> error(size_t(std::max(mNumClasses, 0)), 0.0f);
    for (int r = 0; r < mNumRules; ++r) {
        float s, k;
        mRules[r]->ComputeTileStatistics(image, centre, size, s, k);
        for (int c = 0; c < mNumClasses; ++c) {
            const size_t cell = Cell(r, c);
            // A class without the rule is penalised only when the tile supports the rule beyond
            // the threshold, in units of 0.02: support 0.15 with threshold 0.1 adds 2.5.
            if (mSupportMean[cell] < 0.0f) {
                if (s > mMinSupport) error[c] += std::max((s - mMinSupport) / 0.02f, 0.0f);
            } else {
                // Otherwise the larger of the support and confidence deviations, each in units of
                // the class's spread, is added.
                error[c] += std::max(std::fabs(s - mSupportMean[cell]) / mSupportStdDev[cell],
                                     std::fabs(k - mConfidenceMean[cell]) /
                                         mConfidenceStdDev[cell]);
            }
        }
    }
    int nearest = 0;
    // The smallest error wins, with ties going to the lower class index; with no classes the
    // result is 0.
    for (int c = 1; c < mNumClasses; ++c)
        if (error[c] < error[nearest]) nearest = c;
    if (mNumClasses > 0)
        std::printf("KOLV_ImageARMatrix - Class %d has error %f\n", nearest,
                    double(error[nearest]));
    return nearest;
}

bool KOLV_ImageARMatrix::WriteRules(const char* path, bool mark) const {
    FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "Could not open output file %s.\n", path);
        return false;
    }
    // The header and the per-class lines follow the layout the path constructor reads, with the
    // selected count as rule count, so only flagged rows are written.
    std::fprintf(file, "%d %d %7.5f %7.5f\n", mNumSelected, mNumClasses, double(mMinSupport),
                 double(mMinConfidence));
    for (int r = 0; r < mNumRules; ++r) {
        const int flag = mFlags[r];
        if (flag == 0) continue;
        mRules[r]->WriteRule(file);
        for (int c = 0; c < mNumClasses; ++c) {
            const size_t cell = Cell(r, c);
            float sm = mSupportMean[cell], ssd = mSupportStdDev[cell];
            float cm = mConfidenceMean[cell], csd = mConfidenceStdDev[cell];
            if (sm < 0.0f) {
                // A class without the rule stays recognisable as such.
                sm = ssd = cm = csd = -1.0f;
            } else if (mark) {
                if (!(flag & kSupport)) ssd = kMarked;
                if (!(flag & kConfidence)) csd = kMarked;
            }
            std::fprintf(file, "%7.5f %7.5f ", double(sm), double(ssd));
            std::fprintf(file, "%7.5f %7.5f\n", double(cm), double(csd));
        }
    }
    // The result of finishing and closing the file is returned, so a failed write is reported to
    // the caller.
    return KOLV_FinishWriting(file, path);
}
