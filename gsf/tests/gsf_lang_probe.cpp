// Compiles and evaluates expressions of the feature language from the
// command line, so the tests can see what the language prints and the
// status it ends the program with.
//
//   gsf_lang_probe compile [-c] TEXT [NAME:DEFINE ...]
//       compiles the defines in order (each with the check, against the
//       earlier ones), then TEXT; prints "code N" and the element dump.
//   gsf_lang_probe eval [-c] [RECORD] NUMCHANNELS [VALUES...] -- TEXT...
//       evaluates the texts in turn on one record whose channel array holds
//       VALUES; prints each result and the fields it changed.  RECORD is
//         -pixel CLASS LAT LON SZ VZ AZ JDAY YEAR        (GSFFeatureCreatePixel)
//         -torvane CLASS LAT LON SZ VZ AZ SG JDAY YEAR IGBP WATER OLSON
//         -terrain PATH                                  (GSFInitializeTerrain first)
//       and a zeroed record without them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSFFeature.h"

namespace {

// Kept in static storage: still reachable when the language ends the program.
GSFCommandList gDefines;
std::vector<CommandStruct*> gCommands;
GSFFeaturePixel gPixel;
GSFStackStruct gExpression;
std::vector<float> gChannels;

int Usage() {
    fprintf(stderr, "usage: gsf_lang_probe compile|eval ...\n");
    return 2;
}

void AddDefine(const char* spec, int check) {
    const char* colon = strchr(spec, ':');
    if (!colon) exit(Usage());
    CommandStruct* c = static_cast<CommandStruct*>(calloc(1, sizeof(CommandStruct)));
    c->Label = strndup(spec, static_cast<size_t>(colon - spec));
    int error = 0;
    c->Condition = parseCondition(colon + 1, &error, check, &gDefines);
    if (error) {
        printf("define %s: code %d\n", c->Label, error);
        exit(3);
    }
    if (gDefines.Tail)
        gDefines.Tail->Next = c;
    else
        gDefines.Head = c;
    gDefines.Tail = c;
    ++gDefines.Count;
    gCommands.push_back(c);
}

void FreeDefines() {
    for (CommandStruct* c : gCommands) {
        GSFFreeStackElements(c->Condition);
        free(c->Condition);
        free(c->Label);
        free(c);
    }
}

int Compile(int argc, char** argv, int i) {
    int check = 0;
    if (i < argc && !strcmp(argv[i], "-c")) {
        check = 1;
        ++i;
    }
    if (i >= argc) return Usage();
    const char* text = argv[i++];
    for (; i < argc; ++i) AddDefine(argv[i], 1);
    int code = GSFParseExpression(text, &gExpression, check, &gDefines);
    printf("code %d\n", code);
    printStack(&gExpression);
    GSFFreeStackElements(&gExpression);
    FreeDefines();
    return 0;
}

bool Same(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

struct Named {
    const char* name;
    float GSFFeaturePixel::*field;
};

const Named kFields[] = {
    {"OlsonEcosystem", &GSFFeaturePixel::OlsonEcosystem},
    {"IGBPEcosystem", &GSFFeaturePixel::IGBPEcosystem},
    {"WaterPercentage", &GSFFeaturePixel::WaterPercentage},
    {"TerrainType", &GSFFeaturePixel::TerrainType},
    {"SolarZenithAngle", &GSFFeaturePixel::SolarZenithAngle},
    {"ViewingZenithAngle", &GSFFeaturePixel::ViewingZenithAngle},
    {"RelativeAzimuthAngle", &GSFFeaturePixel::RelativeAzimuthAngle},
    {"Sunglint", &GSFFeaturePixel::Sunglint},
    {"Latitude", &GSFFeaturePixel::Latitude},
    {"Longitude", &GSFFeaturePixel::Longitude},
    {"JulianDay", &GSFFeaturePixel::JulianDay},
    {"Year", &GSFFeaturePixel::Year},
    {"Class", &GSFFeaturePixel::Class},
};

void PrintChanges(const GSFFeaturePixel& before, const std::vector<float>& channelsBefore) {
    for (const Named& f : kFields)
        if (!Same(before.*(f.field), gPixel.*(f.field)))
            printf("  %s %.9g\n", f.name, static_cast<double>(gPixel.*(f.field)));
    for (size_t k = 0; k < gChannels.size(); ++k)
        if (!Same(channelsBefore[k], gChannels[k]))
            printf("  ch%zu %.9g\n", k + 1, static_cast<double>(gChannels[k]));
    for (int r = 0; r < GSF_FEATURE_NUM_REGISTERS; ++r)
        if (!Same(before.Registers[r], gPixel.Registers[r]))
            printf("  register%d %.9g\n", r + 1, static_cast<double>(gPixel.Registers[r]));
    if (before.SkipPixel != gPixel.SkipPixel) printf("  SkipPixel %d\n", gPixel.SkipPixel);
    if (before.PendingAncillary != gPixel.PendingAncillary)
        printf("  PendingAncillary %d\n", gPixel.PendingAncillary);
}

float F(char** argv, int i) {
    return static_cast<float>(atof(argv[i]));
}

int Evaluate(int argc, char** argv, int i) {
    int check = 0;
    const char* terrain = nullptr;
    char** pixel = nullptr;
    char** torvane = nullptr;
    for (;;) {
        if (i < argc && !strcmp(argv[i], "-c")) {
            check = 1;
            ++i;
        } else if (i + 8 < argc && !strcmp(argv[i], "-pixel")) {
            pixel = argv + i + 1;
            i += 9;
        } else if (i + 12 < argc && !strcmp(argv[i], "-torvane")) {
            torvane = argv + i + 1;
            i += 13;
        } else if (i + 1 < argc && !strcmp(argv[i], "-terrain")) {
            terrain = argv[i + 1];
            i += 2;
        } else {
            break;
        }
    }
    if (i >= argc) return Usage();
    const int numChannels = atoi(argv[i++]);
    std::vector<float> values;
    for (; i < argc && strcmp(argv[i], "--"); ++i) values.push_back(F(argv, i));
    if (i >= argc) return Usage();
    ++i;
    gChannels.assign(
        std::max<size_t>({values.size(), size_t(numChannels > 0 ? numChannels : 0), size_t(1)}),
        0.0f);
    std::copy(values.begin(), values.end(), gChannels.begin());
    gPixel.Channels = gChannels.data();
    gPixel.numChannels = numChannels;
    if (terrain) GSFInitializeTerrain(terrain);
    if (pixel) {
        char** a = pixel;
        GSFFeatureCreatePixel(atoi(a[0]), 0, 0, 0, gChannels.data(), numChannels, F(a, 1), F(a, 2),
                              F(a, 3), F(a, 4), F(a, 5), atoi(a[6]), atoi(a[7]), &gPixel);
    }
    if (torvane) {
        char** a = torvane;
        GSFFeatureCreatePixelTorvane(atoi(a[0]), 0, 0, 0, gChannels.data(), numChannels, F(a, 1),
                                     F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), atoi(a[7]),
                                     atoi(a[8]), atoi(a[9]), atoi(a[10]), atoi(a[11]), &gPixel);
    }
    for (; i < argc; ++i) {
        GSFStackStruct& e = gExpression;
        int code = GSFParseExpression(argv[i], &e, check, nullptr);
        if (code != 0) {
            printf("%s: parse error %d: %s\n", argv[i], code, ParseErrorMsgs[code]);
            GSFFreeStackElements(&e);
            continue;
        }
        GSFFeaturePixel before = gPixel;
        std::vector<float> channelsBefore = gChannels;
        // Shown before the value, so a fatal end names the text it came from.
        printf("%s\n", argv[i]);
        fflush(stdout);
        float v = GSFEvaluateStack(&e, &gPixel);
        printf("= %.9g\n", static_cast<double>(v));
        PrintChanges(before, channelsBefore);
        GSFFreeStackElements(&e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (!strcmp(argv[1], "compile")) return Compile(argc, argv, 2);
    if (!strcmp(argv[1], "eval")) return Evaluate(argc, argv, 2);
    return Usage();
}
