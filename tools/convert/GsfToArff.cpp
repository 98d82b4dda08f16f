#include "GsfToArff.h"

#include <cstdio>
#include <string>
#include <vector>

#include "GsfPatternWriter.h"

namespace {

const int kProgressInterval = 100;

}  // namespace

int dumpGSFtoARFF(_GSFType* gsf, const char* output, int normalize, int text) {
    std::vector<int> slots;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot)
        if (GSFIsChannelPresent(gsf, slot)) slots.push_back(slot);
    const int P = GSFFetchNumberOfPixels(gsf);
    const int L = GSFFetchNumberOfLines(gsf);

    std::vector<std::string> names;
    for (size_t k = 0; k < slots.size(); ++k) {
        const GSFChannel& c = gsf->Channels[slots[k]];
        // A histogram that never saw a pixel (a file whose lines were
        // copied in, not loaded) has an empty range: the scale range stands.
        const GSFHistogram* h =
            c.Histogram && c.Histogram->Min <= c.Histogram->Max ? c.Histogram : nullptr;
        names.push_back(
            GsfAttributeName(static_cast<int>(k) + 1, h ? h->Min : c.Min, h ? h->Max : c.Max));
    }
    GsfPatternWriter writer;
    // The pattern count is multiplied in 64 bits, because pixels times lines can pass the int
    // range.
    if (!writer.Open(output, text != 0, GsfRelationName(P, L), names,
                     static_cast<int64_t>(P) * static_cast<int64_t>(L)))
        return -1;

    // The reading below moves the handle's current line, so it is saved here and restored after
    // the output is finished.
    const int remembered = GSFFetchCurrentLineNumber(gsf);
    GSFSetCurrentLine(gsf, 0);
    std::vector<float> row(slots.size());
    std::vector<const float*> lines(slots.size());
    bool ok = true;
    for (int l = 0; l < L && ok; ++l) {
        // A failed line read ends the loop early, and fewer rows are written than announced.
        if (GSFReadLine(gsf) == 0) break;
        // Channel pointers are fetched once per line instead of once per pixel.
        for (size_t k = 0; k < slots.size(); ++k) lines[k] = GSFFetchChannel(gsf, slots[k]);
        for (int p = 0; p < P && ok; ++p) {
            for (size_t k = 0; k < slots.size(); ++k) {
                float v = lines[k][p];
                if (normalize) {
                    const GSFChannel& c = gsf->Channels[slots[k]];
                    // For example, with Min 10 and Max 30, a value of 20 becomes (20-10)/20 = 0.5.
                    v = (v - c.Min) / (c.Max - c.Min);
                }
                row[k] = v;
            }
            ok = writer.WriteRow(row.data());
        }
        if (l % kProgressInterval == 0) printf("line %d\n", l);
    }
    // Finish is evaluated before `ok`, so it runs even after a failed row.
    ok = writer.Finish() && ok;
    GSFSetCurrentLine(gsf, remembered);
    return ok ? 0 : -1;
}
