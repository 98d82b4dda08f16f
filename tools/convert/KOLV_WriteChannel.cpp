#include <algorithm>

#include "KOLV_Convert.h"
#include "KOLV_Image.h"

bool WriteChannel(const float* values, int width, int height, const char* path, bool header) {
    KOLV_Image image(KOLV_Point(width, height, 1));
    if (image.mData && values) {
        std::copy(values, values + size_t(width) * size_t(height), image.mData);
    }
    return image.WriteBinFile(path, header);
}
