// The label files of the two label converters: the SVM label file (integer
// labels, or real labels with -L) and the Orange label file (integer labels),
// read from a stream into the class of a small set.
#include <cstdio>

#include "KOLV_Convert.h"
#include "KOLV_PatternSet.h"
#include "kolv_fuzz.h"

int KOLV_FuzzLabelFile(const uint8_t* data, size_t size) {
    for (KOLV_LabelKind kind : {KOLV_LabelKind::Integer, KOLV_LabelKind::Sign}) {
        KOLV_PatternSet set(3, 16);
        FILE* stream = KOLV_FuzzStream(data, size);
        KOLV_FuzzCall([&] {
            if (KOLV_ApplyLabels(set, stream, "labels", kind))
                for (int i = 0; i < set.NumPatterns(); ++i) set.GetClass(i);
        });
        std::fclose(stream);
    }
    return 0;
}
