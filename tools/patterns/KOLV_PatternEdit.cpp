#include "KOLV_PatternEdit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace {

// NaN after every number: a total order over the values of a feature.
bool NanLastLess(float a, float b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
}

int ColumnOf(const KOLV_PatternSet& set, int feature) {
    return (set.mClassId < 0 || feature < set.mClassId) ? feature : feature + 1;
}

int Digits(int value) {
    int digits = 1;
    for (long long v = value; v >= 10; v /= 10) ++digits;
    return digits;
}

// Keeps the attributes whose keep[j] is set, in order, and rebuilds each row
// once.  The class attribute must be among them.
void KeepColumns(KOLV_PatternSet& set, const std::vector<char>& keep) {
    std::vector<int> columns;
    for (int j = 0; j < set.mDataSize; ++j)
        if (keep[j]) columns.push_back(j);
    if (int(columns.size()) == set.mDataSize) return;
    const int size = int(columns.size());
    int classId = -1;
    std::vector<std::unique_ptr<KOLV_Attribute>> attributes;
    attributes.reserve(size);
    for (int c = 0; c < size; ++c) {
        if (columns[c] == set.mClassId) classId = c;
        attributes.push_back(std::move(set.mAttributes[columns[c]]));
    }
    for (KOLV_PatternSet::Row& row : set.mPatterns) {
        // In place: each kept value moves to an index at or below its own.
        for (int c = 0; c < size; ++c) row[c] = row[columns[c]];
    }
    set.mAttributes = std::move(attributes);
    set.mDataSize = size;
    set.mClassId = classId;
    set.mPatternSize = classId >= 0 ? size - 1 : size;
}

void PrintLevels(int feature, const std::vector<int>& bins, int levels) {
    std::vector<long long> counts(levels, 0);
    for (int b : bins) ++counts[b];
    std::printf("Attribute %d\n", feature);
    for (int b = 0; b < levels; ++b) std::printf("  Level %d --> Count %lld\n", b, counts[b]);
}

bool HoldsNumbers(const KOLV_PatternSet& set, int column) {
    for (const KOLV_PatternSet::Row& row : set.mPatterns)
        if (!std::isnan(row[column])) return true;
    return false;
}

void WarnNoNumbers(int feature) {
    KOLV_FlushStandardOutput();
    std::fprintf(stderr, "Warning: Attribute %d holds no numbers and is left as it is\n", feature);
}

// Puts the values at the ascending positions pos[0..count) where a full sort
// (NaN last) would put them.
void SelectPositions(float* first, float* last, const size_t* pos, size_t count, size_t base) {
    if (count == 0 || first == last) return;
    size_t mid = count / 2;
    float* nth = first + (pos[mid] - base);
    std::nth_element(first, nth, last, NanLastLess);
    SelectPositions(first, nth, pos, mid, base);
    SelectPositions(nth + 1, last, pos + mid + 1, count - mid - 1, pos[mid] + 1);
}

// Refuses fold files that are one file.  Their names differ only in the
// fold number, in one directory: two can be one file only when one of them
// exists already (the same device and inode) or is a link leading to the
// other.
bool FoldFilesDiffer(const char* templ, int k) {
    std::vector<std::string> names(static_cast<size_t>(k));
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> existing;
    std::vector<int> dangling;
    for (int f = 0; f < k; ++f) {
        names[f] = KOLV_KFPatternSet::GetFileName(templ, f, k);
        struct stat info;
        if (lstat(names[f].c_str(), &info) != 0) continue;
        if (stat(names[f].c_str(), &info) == 0)
            existing.push_back({{info.st_dev, info.st_ino}, f});
        else
            dangling.push_back(f);
    }
    std::sort(existing.begin(), existing.end());
    for (size_t e = 1; e < existing.size(); ++e) {
        if (existing[e].first != existing[e - 1].first) continue;
        // Folds sent to one device or pipe are accepted; the others still count.
        if (!KOLV_CheckOutputsDiffer(stderr, {names[existing[e - 1].second].c_str(),
                                              names[existing[e].second].c_str()}))
            return false;
    }
    for (int d : dangling) {
        for (int f = 0; f < k; ++f) {
            if (f == d || !KOLV_SameOutput(names[d].c_str(), names[f].c_str())) continue;
            const int first = std::min(d, f), second = std::max(d, f);
            return KOLV_CheckOutputsDiffer(stderr, {names[first].c_str(), names[second].c_str()});
        }
    }
    return true;
}

}  // namespace

int compareFloat(const void* a, const void* b) {
    float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    if (NanLastLess(x, y)) return -1;
    if (NanLastLess(y, x)) return 1;
    return 0;
}

// --- Folds -------------------------------------------------------------------------

void KOLV_KFPatternSet::Shuffle(int passes) {
    const int n = mNumPatterns;
    // The partner index goes on from row to row and pass to pass; every pass
    // over at least one row ends with it at 0, so each set starts from 0.
    int a = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int j = 0; j < n; ++j) {
            if (j == n - 1) {
                a = 0;
            } else if (a <= j) {
                do {
                    a = std::rand() % n;
                } while (a <= j);
            }
            std::swap(mPatterns[j], mPatterns[a]);
        }
    }
}

std::string KOLV_KFPatternSet::GetFileName(const std::string& templ, int i, int k) {
    int pad = std::max(0, Digits(k) - Digits(i));
    return templ + "_" + std::string(size_t(pad), '0') + std::to_string(i) + ".arff";
}

bool KOLV_KFSplit(KOLV_PatternSet& set, int k, const char* templ, bool binary, const char* path) {
    if (k < 1) {
        std::fprintf(stderr, "Error: Number of folds must be at least 1\n");
        return false;
    }
    // A NaN class value would be read as class 0, an infinite one as the
    // largest or smallest int; neither is a class at all.  Each kept row
    // remembers its place in the input, by which a refusal names it.
    std::vector<int> place;
    if (set.mClassId >= 0) {
        const int id = set.mClassId;
        size_t kept = 0;
        for (size_t i = 0; i < set.mPatterns.size(); ++i) {
            if (!std::isfinite(set.mPatterns[i][id])) continue;
            if (kept != i) set.mPatterns[kept] = std::move(set.mPatterns[i]);
            place.push_back(int(i));
            ++kept;
        }
        const long left = long(set.mPatterns.size() - kept);
        set.mPatterns.erase(set.mPatterns.begin() + long(kept), set.mPatterns.end());
        if (left > 0) {
            KOLV_FlushStandardOutput();
            std::fprintf(stderr, "Warning: %ld patterns of %s have no valid class and are left out\n",
                         left, path);
        }
    }
    const int n = set.NumPatterns();
    // Count first: a stray large class value must meet the refusal below,
    // not a table of that many class sets.
    std::map<int, int> counts;
    for (int i = 0; i < n; ++i) {
        int c = set.GetClass(i);
        if (c < 0) {
            std::fprintf(stderr, "Error: Pattern %d has a negative class value\n",
                         place.empty() ? i : place[size_t(i)]);
            return false;
        }
        ++counts[c];
    }
    const int classes = set.FindNumClasses();
    bool enough = int(counts.size()) == classes;  // every class 0..C-1 has patterns
    for (const auto& entry : counts)
        if (entry.second < k) enough = false;
    if (!enough) {
        std::printf(" You have input an bad split number, please reduce it! \n");
        return false;
    }
    // Only now is k known to be no more than the patterns of a class.
    if (!FoldFilesDiffer(templ, k)) return false;

    std::vector<KOLV_KFPatternSet> classSets;
    classSets.reserve(classes);
    for (int c = 0; c < classes; ++c) classSets.emplace_back(set);
    for (int i = 0; i < n; ++i) {
        int c = set.GetClass(i);
        classSets[c].mPatterns.push_back(std::move(set.mPatterns[i]));
    }
    set.mPatterns.clear();
    for (KOLV_KFPatternSet& classSet : classSets) {
        classSet.mNumPatterns = classSet.NumPatterns();
        classSet.Shuffle(5);
    }

    std::vector<KOLV_PatternSet> folds;
    folds.reserve(k);
    for (int f = 0; f < k; ++f) folds.emplace_back(set, 0);
    for (KOLV_KFPatternSet& classSet : classSets) {
        const int m = classSet.NumPatterns();
        const int q = m / k, r = m % k;
        for (int f = 0; f < k; ++f)
            for (int p = f * q; p < f * q + q; ++p)
                folds[f].mPatterns.push_back(std::move(classSet.mPatterns[p]));
        for (int p = 0; p < r; ++p)
            folds[p].mPatterns.push_back(std::move(classSet.mPatterns[size_t(k) * q + p]));
    }
    for (int f = 0; f < k; ++f) {
        std::string name = KOLV_KFPatternSet::GetFileName(templ, f, k);
        if (!folds[f].WriteFile(name.c_str(), binary)) return false;
    }
    return true;
}

bool KOLV_KFMerge(const char* templ, int k, int leftOut, const char* className,
                  const char* output, bool binary) {
    KOLV_PatternSet merged;
    bool haveHeader = false;
    for (int f = 0; f < k; ++f) {
        if (f == leftOut) continue;
        KOLV_PatternSet fold;
        std::string name = KOLV_KFPatternSet::GetFileName(templ, f, k);
        if (!fold.ReadFile(name.c_str(), className, nullptr)) return false;
        if (!haveHeader) {
            merged = KOLV_PatternSet(fold, 0);
            haveHeader = true;
        }
        for (KOLV_PatternSet::Row& row : fold.mPatterns) merged.mPatterns.push_back(std::move(row));
    }
    return merged.WriteFile(output, binary);
}

// --- Discretisation ----------------------------------------------------------------

bool KOLV_Discretize(KOLV_PatternSet& set, int levels) {
    const int n = set.NumPatterns();
    if (levels < 1 || levels > n) {
        std::fprintf(stderr, "Error: Cannot make %d levels from %d patterns\n", levels, n);
        return false;
    }
    const size_t q = size_t(n / levels);
    // The bounds consulted: positions (b+1)q - 1 for b = 0 .. levels-2.
    std::vector<size_t> positions;
    for (int b = 0; b + 1 < levels; ++b) positions.push_back((size_t(b) + 1) * q - 1);
    std::vector<float> values(n);
    std::vector<float> bounds(positions.size());
    std::vector<int> bins(n);
    for (int f = 0; f < set.mPatternSize; ++f) {
        const int column = ColumnOf(set, f);
        if (!HoldsNumbers(set, column)) {
            WarnNoNumbers(f);
            continue;
        }
        for (int i = 0; i < n; ++i) values[i] = set.mPatterns[i][column];
        SelectPositions(values.data(), values.data() + n, positions.data(), positions.size(), 0);
        for (size_t b = 0; b < positions.size(); ++b) bounds[b] = values[positions[b]];
        for (int i = 0; i < n; ++i) {
            const float v = set.mPatterns[i][column];
            if (levels <= 1 || !NanLastLess(bounds[0], v)) {
                bins[i] = 0;
                continue;
            }
            // The first bound from 1 on that is at least the value, else the
            // last bin.
            auto found = std::lower_bound(bounds.begin() + 1, bounds.end(), v, NanLastLess);
            bins[i] = found == bounds.end() ? levels - 1 : int(found - bounds.begin());
        }
        set.DiscretizeAttribute(f, levels, bins.data());
        PrintLevels(f, bins, levels);
    }
    set.DiscretizeClass();
    return true;
}

bool KOLV_DiscretizeEqualSize(KOLV_PatternSet& set, float width) {
    const int n = set.NumPatterns();
    if (n == 0) {
        std::fprintf(stderr, "Error: No patterns to discretize\n");
        return false;
    }
    const long long kMaxBins = 16777216;
    std::vector<int> bins(n);
    for (int f = 0; f < set.mPatternSize; ++f) {
        const int column = ColumnOf(set, f);
        if (!HoldsNumbers(set, column)) {
            WarnNoNumbers(f);
            continue;
        }
        float smallest = FLT_MAX, largest = -FLT_MAX;
        for (const KOLV_PatternSet::Row& row : set.mPatterns) {
            float v = row[column];
            if (v < smallest) smallest = v;
            if (v > largest) largest = v;
        }
        const int lo = KOLV_FloatToInt(smallest);
        const int hi = KOLV_FloatToInt(largest);
        const int top = KOLV_FloatToInt((float(static_cast<long long>(hi) + 1) - float(lo)) / width);
        if (static_cast<long long>(top) + 1 > kMaxBins) {
            std::fprintf(stderr, "Error: Width %g gives more than 16777216 bins for attribute %d\n",
                         double(width), f);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            int b = KOLV_FloatToInt((set.mPatterns[i][column] - float(lo)) / width);
            bins[i] = std::min(std::max(b, 0), top);
        }
        set.DiscretizeAttribute(f, top + 1, bins.data());
        PrintLevels(f, bins, top + 1);
    }
    set.DiscretizeClass();
    return true;
}

// --- Attribute removal -------------------------------------------------------------

bool KOLV_RemoveAttributesMask(KOLV_PatternSet& set, const char* mask) {
    const size_t length = std::strlen(mask);
    if (length < size_t(set.mPatternSize)) {
        std::fprintf(stderr, "Error: mask must be at least length of patterns (%d)\n",
                     set.mPatternSize);
        return false;
    }
    std::vector<char> keep(set.mDataSize, 1);
    for (int f = 0; f < set.mPatternSize; ++f)
        if (mask[f] == '1') keep[ColumnOf(set, f)] = 0;
    KeepColumns(set, keep);
    return true;
}

bool KOLV_RemoveAttributes(KOLV_PatternSet& set, const std::vector<std::string>& names) {
    // Each listed name removes the first column of that name still present,
    // as removing by name one after the other does: a name listed twice
    // removes two columns of that name, or fails when there is only one.
    // Columns of each name, last first, so the back is the first left.
    std::unordered_map<std::string, std::vector<int>> columns;
    for (int j = set.mDataSize - 1; j >= 0; --j) columns[set.mAttributes[j]->mName].push_back(j);
    std::vector<char> keep(set.mDataSize, 1);
    for (const std::string& name : names) {
        std::printf("Removing attribute %s\n", name.c_str());
        auto found = columns.find(name);
        if (found == columns.end() || found->second.empty()) {
            KOLV_FlushStandardOutput();
            std::fprintf(stderr, "Error: Could not find attribute %s\n", name.c_str());
            return false;
        }
        const int column = found->second.back();
        if (column == set.mClassId) {
            KOLV_FlushStandardOutput();
            std::fprintf(stderr, "Error: Cannot remove the class attribute %s\n", name.c_str());
            return false;
        }
        found->second.pop_back();
        keep[column] = 0;
    }
    KeepColumns(set, keep);
    return true;
}

bool KOLV_SelectAttributes(KOLV_PatternSet& set, const std::vector<std::string>& names) {
    std::unordered_set<std::string> wanted(names.begin(), names.end());
    std::vector<char> keep(set.mDataSize, 1);
    for (int f = set.mPatternSize - 1; f >= 0; --f) {
        const int column = ColumnOf(set, f);
        const std::string& name = set.mAttributes[column]->mName;
        if (wanted.count(name)) {
            std::printf("Keeping attribute %s (%d)\n", name.c_str(), f);
        } else {
            keep[column] = 0;
        }
    }
    KeepColumns(set, keep);
    return true;
}

// --- Relabelling -------------------------------------------------------------------

bool KOLV_LabelPatterns(KOLV_PatternSet& set, const KOLV_PatternSet& labels) {
    if (set.NumPatterns() != labels.NumPatterns()) {
        std::fprintf(stderr, "Error: Number of patterns %d is not equal to number of labels %d\n",
                     set.NumPatterns(), labels.NumPatterns());
        return false;
    }
    // A label that is not a number within the int range (NaN, infinite,
    // beyond int) is no class: it is missing, as a "?" is, rather than
    // truncated into the first category or the largest int.
    const auto missing = [&labels](int i) {
        if (labels.mClassId < 0) return false;
        const float v = labels.mPatterns[i][labels.mClassId];
        return !(v >= -2147483648.0f && v < 2147483648.0f);
    };
    // A label without a category would be written as "?": keep the numbers.
    // A label the label set itself holds as missing (a nominal "?", read as
    // -1) is no such number: it stays missing, and the class stays nominal.
    if (set.mClassId >= 0 && !set.mAttributes[set.mClassId]->mNumeric) {
        const int categories = int(set.mAttributes[set.mClassId]->mCategories.size());
        const bool nominalLabels =
            labels.mClassId >= 0 && !labels.mAttributes[labels.mClassId]->mNumeric;
        for (int i = 0; i < labels.NumPatterns(); ++i) {
            if (missing(i)) continue;
            const int label = labels.GetClass(i);
            if (label < 0 && nominalLabels) continue;
            if (label < 0 || label >= categories) {
                set.MakeClassNumeric();
                break;
            }
        }
    }
    for (int i = 0; i < set.NumPatterns(); ++i) {
        if (missing(i) && set.mClassId >= 0)
            set.mPatterns[i][set.mClassId] = std::numeric_limits<float>::quiet_NaN();
        else
            set.SetClass(i, labels.GetClass(i));
    }
    return true;
}
