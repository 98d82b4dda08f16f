// Helpers shared by the sources of feature files and their parameter
// blocks; not for the library's users.
#ifndef KOLV_GSF_FEATURE_INTERNAL_H
#define KOLV_GSF_FEATURE_INTERNAL_H

#include <string>

#include "GSFFeature.h"

std::string FeatureFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Through printError (with no stale system error) or printInfo.
void FeatureError(const std::string& text);
void FeaturePrint(const std::string& text);
// FeatureError, then the end of the program with -1.
[[noreturn]] void FeatureFail(const std::string& text);

// A new copy of a text; null stays null.
char* FeatureCopyText(const char* text);
// The date of a new block, from the library's clock.
char* FeatureDateNow();
// Starts a block afresh (whatever it held is not freed): identifier,
// version "1.2", the date now, the default seed, everything else empty.
void FeatureStartBlock(GSFFeatureParameters* block);

// Before a feature file or mask record replaces an existing file: with the
// prompt on, asks on the standard input (the whole answer line is taken) and
// ends the program with -1 unless the answer begins with 'y' or 'Y'.
void FeatureAskOverwrite(const char* path);

#endif
