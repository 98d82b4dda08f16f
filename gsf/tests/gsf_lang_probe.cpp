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
//   gsf_lang_probe params PARAMETERFILE [OUTPUT]
//       reads a feature parameter file and prints the whole block.
//   gsf_lang_probe create [-noprompt] PARAMETERFILE OUTPUT|-
//       creates a feature file and writes one sample per row on stdin (after
//       the answer to the overwrite question, if asked): CLASS ELEMENTARY BOX
//       PRIORITY LAT LON SZ VZ AZ JDAY YEAR CH1 CH2 ...; requirements,
//       options and filters decide which rows become samples.
//   gsf_lang_probe copy INPUT OUTPUT
//       creates OUTPUT described like INPUT and copies every sample.
//   gsf_lang_probe dump FEATUREFILE
//       prints the header, the totals and every sample.
//   gsf_lang_probe ops FEATUREFILE OP...      (read, seek N, skip N, rewind, write)
//   gsf_lang_probe wops PARAMETERFILE OUTPUT OP...   the same on a created file
//   gsf_lang_probe twice PARAMETERFILE OUTPUT
//       creates OUTPUT twice in one process, asking each time.
//   gsf_lang_probe program pre|post PROGRAMFILE [NAME:DEFINE ...] [-- TEXT ...]...
//       compiles the file (one program line per text line, numbered from 1)
//       as a pre- or post-process program with the defines, prints it with
//       its successors, then runs it once per "--" group on a fresh record
//       (5 zero channels, class weights 1) after evaluating the group's
//       TEXTs ('sz=86', 'register1=0.7') on it; prints the result and what
//       the run changed.
//   gsf_lang_probe masks MASKFILE FIRSTINDEX
//       reads a mask parameter file and prints every mask of it.
//   gsf_lang_probe maskread RECORDFILE
//       reads one mask record and prints it ("no mask" for a missing one).
//   gsf_lang_probe maskwrite MASKFILE OUTPUT
//       writes the records of every mask of the file to OUTPUT in turn.
//   gsf_lang_probe masksave [-noprompt] MASKFILE [NAME]
//       saves every mask of the file (to NAME when given).
//   gsf_lang_probe maskdup RECORDFILE OUTPUT
//       reads a record, duplicates it, frees the original, prints the
//       duplicate and writes it to OUTPUT.
//   gsf_lang_probe masktrain TRAINFILE
//       reads a classifier training file into a new mask and prints it.
//   gsf_lang_probe maskempty OUTPUT
//       writes a mask that has no classifier.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "GSFMask.h"

namespace {

// Kept in static storage: still reachable when the language ends the program.
GSFCommandList gDefines;
std::vector<CommandStruct*> gCommands;
GSFFeaturePixel gPixel;
GSFStackStruct gExpression;
std::vector<float> gChannels;

int Usage() {
    fprintf(stderr, "usage: gsf_lang_probe compile|eval|params|create|copy|dump|ops|wops|twice ...\n");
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


// ---------------------------------------------------------------------------
// Feature parameter files and feature files

// Kept in static storage: still reachable when the library ends the program.
GSFFeatureParameters gBlock;
GSFFeatureFile gFile, gOther;

void PrintBlock(const GSFFeatureParameters& b) {
    GSFFeaturePrintHeader(&b);
    printIO(&b.InputFiles, b.OutputFilename);
    GSFFeaturePrintConditions(&b);
    GSFFeaturePrintRequirements(&b);
    GSFFeaturePrintOptions(&b);
    GSFFeaturePrintFilters(&b);
    GSFFeaturePrintComments(&b);
    GSFFeaturePrintTitle(&b);
    printf("Features:\n");
    int k = 0;
    for (const CommandStruct* c = b.Features.Head; c; c = c->Next, ++k)
        printf("  %s : %s -> %s\n", c->Condition->Text, c->Label ? c->Label : "(no label)",
               b.Labels ? b.Labels[k] : "(no labels)");
    printf("RandomSeed %d SubsamplingMethod %d ClassType %d DataType %d IgnoreRequirements %d\n",
           b.RandomSeed, b.SubsamplingMethod, b.ClassType, b.DataType, b.IgnoreRequirements);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c)
        if ((b.ClassNames[c] && b.ClassNames[c][0]) || b.ClassRed[c] || b.ClassGreen[c] ||
            b.ClassBlue[c])
            printf("class %d [%s] %d %d %d\n", c, b.ClassNames[c] ? b.ClassNames[c] : "(absent)",
                   b.ClassRed[c], b.ClassGreen[c], b.ClassBlue[c]);
}

int Params(const char* path, const char* output) {
    GSFParseParameterFile(path, &gBlock, output);
    PrintBlock(gBlock);
    GSFFreeParameterStruct(&gBlock);
    return 0;
}

void PrintSample(GSFFeatureFile& f) {
    const GSFFeaturePixel& p = f.Pixel;
    printf("sample %d: class %d elem %d box %d prio %d lat %.9g lon %.9g sz %.9g vz %.9g az %.9g "
           "jday %d year %d :",
           f.LastSample, GSFFeatureFetchClass(&f), p.ElementaryClass, p.BoxIndex, p.Priority,
           double(p.Latitude), double(p.Longitude), double(p.SolarZenithAngle),
           double(p.ViewingZenithAngle), double(p.RelativeAzimuthAngle),
           GSFFeatureFetchJulianDay(&f), GSFFeatureFetchYear(&f));
    for (int k = 0; k < GSFFeatureFetchNumberOfFeatures(&f); ++k)
        printf(" %.9g", double(f.FeatureValues[k]));
    printf("\n");
}

// One row of stdin into the pixel record; false at the end of the rows.
bool ReadRow(GSFFeatureFile& f) {
    char line[4096];
    if (!fgets(line, sizeof line, stdin)) return false;
    std::vector<double> v;
    char* p = line;
    for (;;) {
        char* end = nullptr;
        double d = strtod(p, &end);
        if (end == p) break;
        v.push_back(d);
        p = end;
    }
    if (v.size() < 11) return false;
    GSFFeaturePixel& px = f.Pixel;
    px.Class = float(v[0]);
    px.ElementaryClass = int(v[1]);
    px.BoxIndex = int(v[2]);
    px.Priority = int(v[3]);
    px.Latitude = float(v[4]);
    px.Longitude = float(v[5]);
    px.SolarZenithAngle = float(v[6]);
    px.ViewingZenithAngle = float(v[7]);
    px.RelativeAzimuthAngle = float(v[8]);
    px.JulianDay = float(v[9]);
    px.Year = float(v[10]);
    gChannels.assign(v.begin() + 11, v.end());
    if (gChannels.empty()) gChannels.push_back(0.0f);
    px.Channels = gChannels.data();
    px.numChannels = int(v.size() - 11);
    return true;
}

int Create(int argc, char** argv, int i) {
    if (i < argc && !strcmp(argv[i], "-noprompt")) {
        GSFFeatureSetOverwritePromptOff();
        ++i;
    }
    if (i + 2 != argc) return Usage();
    const char* output = strcmp(argv[i + 1], "-") ? argv[i + 1] : nullptr;
    GSFFeatureCreateFile(argv[i], &gFile, output);
    int written = 0;
    while (ReadRow(gFile)) {
        GSFFeatureParameters* b = &gFile.Parameters;
        if (!b->IgnoreRequirements && !GSFFeatureCheckRequirements(b, &gFile.Pixel)) continue;
        if (!GSFFeatureCheckOptions(b, &gFile.Pixel)) continue;
        GSFFeatureApplyFilters(b, &gFile.Pixel);
        if (gFile.Pixel.SkipPixel) continue;
        GSFFeatureCompute(&gFile);
        GSFFeatureWriteSampleToFile(&gFile);
        ++written;
    }
    printf("written %d\n", written);
    GSFFeatureCloseFile(&gFile);
    return 0;
}

int Copy(const char* input, const char* output) {
    GSFFeatureSetOverwritePromptOff();
    GSFFeatureOpenFile(input, &gOther);
    GSFFeatureCreateCopiedFile(&gFile, &gOther, output);
    GSFFeatureAddComment(&gFile, "copied");
    GSFFeatureUpdateHeaderInfo(gFile.Stream, &gFile.Parameters);
    while (GSFFeatureReadSampleFromFile(&gOther)) {
        GSFFeatureCopySample(&gFile, &gOther);
        GSFFeatureWriteSampleToFile(&gFile);
    }
    GSFFeatureCloseFile(&gOther);
    GSFFeatureCloseFile(&gFile);
    return 0;
}

int Dump(const char* path) {
    int n = GSFFeatureOpenFile(path, &gFile);
    PrintBlock(gFile.Parameters);
    printf("samples %d features %d data start %lld\n", n, GSFFeatureFetchNumberOfFeatures(&gFile),
           static_cast<long long>(gFile.DataStart));
    GSFFeaturePrintClassInfo(&gFile);
    GSFFeaturePrintFeatureInfo(&gFile);
    while (GSFFeatureReadSampleFromFile(&gFile)) PrintSample(gFile);
    GSFFeatureCloseFile(&gFile);
    return 0;
}

int Ops(int argc, char** argv, int i, const char* parameters) {
    if (parameters) {
        GSFFeatureSetOverwritePromptOff();
        GSFFeatureCreateFile(parameters, &gFile, argv[i++]);
    } else {
        printf("samples %d\n", GSFFeatureOpenFile(argv[i++], &gFile));
    }
    for (; i < argc; ++i) {
        const std::string op = argv[i];
        fflush(stdout);
        if (op == "read") {
            if (GSFFeatureReadSampleFromFile(&gFile))
                PrintSample(gFile);
            else
                printf("end\n");
        } else if (op == "write") {
            GSFFeatureWriteSampleToFile(&gFile);
            printf("wrote\n");
        } else if (op == "rewind") {
            printf("at %d\n", GSFFeatureRewindFile(&gFile));
        } else if (i + 1 < argc && op == "seek") {
            printf("at %d\n", GSFFeatureSeekSample(&gFile, atoi(argv[++i])));
        } else if (i + 1 < argc && op == "skip") {
            printf("at %d\n", GSFFeatureSkipSamples(&gFile, atoi(argv[++i])));
        } else {
            return Usage();
        }
    }
    GSFFeatureCloseFile(&gFile);
    return 0;
}

int Twice(const char* parameters, const char* output) {
    for (int k = 1; k <= 2; ++k) {
        GSFFeatureCreateFile(parameters, &gFile, output);
        GSFFeatureCloseFile(&gFile);
        printf("created %d\n", k);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Mask programs

// Kept in static storage: still reachable when the library ends the program.
std::vector<GSFProgramLine> gProgramLines;
std::vector<std::string> gProgramTexts;
GSFMaskParameters gMaskParameters;

bool ReadProgramFile(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    std::string line;
    for (int c; (c = fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        gProgramTexts.push_back(line);
        line.clear();
    }
    if (!line.empty()) gProgramTexts.push_back(line);
    fclose(f);
    gProgramLines.resize(gProgramTexts.size());
    for (size_t k = 0; k < gProgramTexts.size(); ++k) {
        gProgramLines[k].Text = &gProgramTexts[k][0];
        gProgramLines[k].LineNumber = static_cast<int32_t>(k + 1);
        gProgramLines[k].Next = k + 1 < gProgramLines.size() ? &gProgramLines[k + 1] : nullptr;
    }
    return true;
}

void RunProgram(bool pre, char** texts, int count) {
    gChannels.assign(5, 0.0f);
    gPixel = GSFFeaturePixel();
    gPixel.Channels = gChannels.data();
    gPixel.numChannels = 5;
    GSFFeatureClearClassWeights(&gPixel, 1.0f);
    for (int k = 0; k < count; ++k) {
        int code = GSFParseExpression(texts[k], &gExpression, 1, &gDefines);
        if (code == 0) GSFEvaluateStack(&gExpression, &gPixel);
        GSFFreeStackElements(&gExpression);
        if (code != 0) exit(Usage());
    }
    GSFFeaturePixel before = gPixel;
    std::vector<float> channelsBefore = gChannels;
    fflush(stdout);
    int result = pre ? GSFPreProcessPixel(&gMaskParameters, &gPixel)
                     : GSFPostProcessPixel(&gMaskParameters, &gPixel);
    printf("result %d\n", result);
    PrintChanges(before, channelsBefore);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c)
        if (!Same(before.ClassWeights[c], gPixel.ClassWeights[c]))
            printf("  weight %d %.9g\n", c, static_cast<double>(gPixel.ClassWeights[c]));
}

int Program(int argc, char** argv, int i) {
    if (i + 1 >= argc) return Usage();
    const std::string mode = argv[i++];
    if (mode != "pre" && mode != "post") return Usage();
    const bool pre = mode == "pre";
    if (!ReadProgramFile(argv[i++])) {
        fprintf(stderr, "cannot read %s\n", argv[i - 1]);
        return 2;
    }
    for (; i < argc && strcmp(argv[i], "--"); ++i) AddDefine(argv[i], 1);
    GSFProgramStatement* program =
        compileProgramText(gProgramLines.empty() ? nullptr : gProgramLines.data(),
                           pre ? GSF_PREPROCESS_PROGRAM : GSF_POSTPROCESS_PROGRAM, &gDefines);
    (pre ? gMaskParameters.PreProcessProgram : gMaskParameters.PostProcessProgram) = program;
    printProgram(program, 1);
    while (i < argc) {
        int start = ++i;
        while (i < argc && strcmp(argv[i], "--")) ++i;
        RunProgram(pre, argv + start, i - start);
    }
    GSFFeatureFreeProgram(program);
    FreeDefines();
    return 0;
}

// ---------------------------------------------------------------------------
// Masks and mask records

// Kept in static storage: still reachable when the library ends the program.
GSFMaskList gMasks;
GSFFeatureMask* gMask;

void PrintMask(const GSFFeatureMask* m, bool withDate) {
    auto shown = [](const char* text) { return text ? text : "(none)"; };
    printf("mask %d: name %s label %s type %d classifiers %d\n", m->Index, shown(m->Name),
           shown(m->Label), m->MaskParameters.MaskType, m->ClassifierCount);
    printf("  identifier %s version %s\n", shown(m->Identifier), shown(m->Version));
    if (withDate) printf("  date %s\n", shown(m->Date));
    const GSFMaskParameters& p = m->MaskParameters;
    for (const InputStruct* in = p.ClassifierFiles.Head; in; in = in->Next)
        printf("  classifier file %s\n", in->Name);
    if (p.SaveMaskFilename) printf("  save file %s\n", p.SaveMaskFilename);
    int k = 0;
    for (const GSFFeatureClassifier* c = m->ClassifierEntries.Head; c; c = c->Next, ++k) {
        printf("  classifier %d: type %d level %d bytes %d features %d data", k, c->ClassifierType,
               c->Level, c->ClassifierByteCount, c->Header ? c->Header->Features.Count : -1);
        for (int b = 0; b < c->ClassifierByteCount && b < 16; ++b) printf(" %02x", c->Data[b]);
        printf("\n");
    }
    GSFFeaturePrintMaskConditions(&p);
    GSFFeaturePrintPreClassFilters(&p);
    GSFFeaturePrintPostClassFilters(&p);
    GSFFeaturePrintMaskComments(&p);
    GSFFeaturePrintMaskTitle(&p);
    if (p.PreProcessProgramPtr) {
        printf("pre-process text:\n");
        printProgramText(p.PreProcessProgramPtr);
        printf("pre-process program:\n");
        printProgram(p.PreProcessProgram, 1);
    }
    if (p.PostProcessProgramPtr) {
        printf("post-process text:\n");
        printProgramText(p.PostProcessProgramPtr);
        printf("post-process program:\n");
        printProgram(p.PostProcessProgram, 1);
    }
}

void ReadMasks(const char* path, int firstIndex) {
    GSFFeatureInitializeMaskList(&gMasks);
    int count = -1;
    GSFFeatureMask* first = GSFParseMaskParameterFile(path, &gMasks, firstIndex, &count);
    printf("%d masks, first index %d\n", count, first ? first->Index : -1);
}

void FreeMasks() {
    for (GSFFeatureMask* m = gMasks.FirstMask; m;) {
        GSFFeatureMask* next = m->Next;
        GSFFeatureFreeMask(m);
        m = next;
    }
    GSFFeatureInitializeMaskList(&gMasks);
}

int Masks(const char* path, const char* firstIndex) {
    ReadMasks(path, atoi(firstIndex));
    for (const GSFFeatureMask* m = gMasks.FirstMask; m; m = m->Next) PrintMask(m, false);
    FreeMasks();
    return 0;
}

int MaskRead(const char* path) {
    FILE* in = fopen(path, "rb");
    if (!in) return 2;
    gMask = GSFFeatureReadMask(in);
    fclose(in);
    if (gMask)
        PrintMask(gMask, true);
    else
        printf("no mask\n");
    GSFFeatureFreeMask(gMask);
    return 0;
}

int MaskWrite(const char* path, const char* output) {
    ReadMasks(path, 0);
    FILE* out = fopen(output, "wb");
    if (!out) return 2;
    for (GSFFeatureMask* m = gMasks.FirstMask; m; m = m->Next) GSFFeatureWriteMask(m, out);
    fclose(out);
    FreeMasks();
    return 0;
}

int MaskSave(int argc, char** argv, int i) {
    if (i < argc && !strcmp(argv[i], "-noprompt")) {
        GSFFeatureSetOverwritePromptOff();
        ++i;
    }
    if (i >= argc || i + 2 < argc) return Usage();
    ReadMasks(argv[i], 0);
    for (GSFFeatureMask* m = gMasks.FirstMask; m; m = m->Next) {
        GSFFeatureSaveMask(m, i + 1 < argc ? argv[i + 1] : nullptr);
        printf("saved mask %d\n", m->Index);
    }
    FreeMasks();
    return 0;
}

// Writes gMask's record to a new file, then frees the mask.
int WriteMaskAndFree(const char* output) {
    FILE* out = fopen(output, "wb");
    if (!out) return 2;
    GSFFeatureWriteMask(gMask, out);
    fclose(out);
    GSFFeatureFreeMask(gMask);
    return 0;
}

int MaskDuplicate(const char* path, const char* output) {
    FILE* in = fopen(path, "rb");
    if (!in) return 2;
    GSFFeatureMask* original = GSFFeatureReadMask(in);
    fclose(in);
    gMask = GSFFeatureDuplicateMask(original);
    GSFFeatureFreeMask(original);
    if (gMask) PrintMask(gMask, false);
    return WriteMaskAndFree(output);
}

int MaskTrain(const char* path) {
    FILE* in = fopen(path, "rb");
    if (!in) return 2;
    gMask = GSFFeatureAllocateNewMask(0);
    GSFFeatureReadTrainingFile(in, gMask);
    fclose(in);
    PrintMask(gMask, false);
    GSFFeatureFreeMask(gMask);
    return 0;
}

int MaskEmpty(const char* output) {
    gMask = GSFFeatureAllocateNewMask(6);
    return WriteMaskAndFree(output);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (!strcmp(argv[1], "compile")) return Compile(argc, argv, 2);
    if (!strcmp(argv[1], "eval")) return Evaluate(argc, argv, 2);
    if (!strcmp(argv[1], "params") && argc >= 3) return Params(argv[2], argc > 3 ? argv[3] : nullptr);
    if (!strcmp(argv[1], "create")) return Create(argc, argv, 2);
    if (!strcmp(argv[1], "copy") && argc == 4) return Copy(argv[2], argv[3]);
    if (!strcmp(argv[1], "dump") && argc == 3) return Dump(argv[2]);
    if (!strcmp(argv[1], "ops") && argc >= 3) return Ops(argc, argv, 2, nullptr);
    if (!strcmp(argv[1], "wops") && argc >= 4) return Ops(argc, argv, 3, argv[2]);
    if (!strcmp(argv[1], "twice") && argc == 4) return Twice(argv[2], argv[3]);
    if (!strcmp(argv[1], "program")) return Program(argc, argv, 2);
    if (!strcmp(argv[1], "masks") && argc == 4) return Masks(argv[2], argv[3]);
    if (!strcmp(argv[1], "maskread") && argc == 3) return MaskRead(argv[2]);
    if (!strcmp(argv[1], "maskwrite") && argc == 4) return MaskWrite(argv[2], argv[3]);
    if (!strcmp(argv[1], "masksave")) return MaskSave(argc, argv, 2);
    if (!strcmp(argv[1], "maskdup") && argc == 4) return MaskDuplicate(argv[2], argv[3]);
    if (!strcmp(argv[1], "masktrain") && argc == 3) return MaskTrain(argv[2]);
    if (!strcmp(argv[1], "maskempty") && argc == 3) return MaskEmpty(argv[2]);
    return Usage();
}
