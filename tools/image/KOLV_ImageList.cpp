// The input list of the image programs, on its own so that programs linking
// either form of the core library can share it (see the CMake object library).
#include <cstdio>
#include <string>
#include <utility>

#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_ProgramStart.h"

bool KOLV_ReadImageList(const char* list, std::vector<KOLV_Image>& images) {
    std::vector<std::string> names;
    KOLV_Partition(list ? list : "", names);
    for (size_t i = 0; i < names.size(); ++i) {
        std::printf("Infile %d {%s}\n", int(i), names[i].c_str());
        // The reader's message on stderr must follow this line.
        KOLV_FlushStandardOutput();
        KOLV_Image image;
        if (!image.ReadBinFile(names[i].c_str())) return false;
        images.push_back(std::move(image));
    }
    return true;
}
