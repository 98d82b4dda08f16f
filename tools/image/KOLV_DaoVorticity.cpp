// KOLV_DaoVorticity: the vorticity of a global wind field.
#include "KOLV_Tool.h"
#include "KOLV_WindField.h"

namespace {

// The help for this tool, built once in a function-local static and returned by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_DaoVorticity",
        {},
        {{"-B", "Print this message"},
         {"-h", "Print this message"},
         {"-i <u,v>", "Names of the u and v component images"},
         {"-o <filename>", "Output vorticity image"},
         {"-s <size>", "Accepted for compatibility, no effect (default 5)"},
         {"-z <plane>", "Plane of the input images to use (default 0)"}},
        {"Computes the vorticity of two vector fields (u, v) from a model that",
         "covers the whole planet in equal latitude/longitude grids: row y lies",
         "at latitude |y - H/2| * 0.5 degrees, columns wrap around the planet.",
         "Differences are taken over about 300 km: dx = round(300 / (cos(lat) *",
         "40074.152) * W) columns and dy = round(H * 2.695004 / 360) rows, and",
         "output = v(x-dx) - v(x+dx) - (u(y-dy) - u(y+dy)).  Rows beyond 80",
         "degrees, and rows where dx or dy rounds to 0, are 0.  Latitude, cosine",
         "and the dx, dy quotients are computed in single precision."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // Plane 0 unless -z gives another, and the value is passed on without a range check here.
    int z = 0;
    // 's' is given no destination, so nothing from -s reaches the computation.
    KOLV_ReadOptions(argc, argv, "hi:o:s:z:B:",
                     {{'i', &input}, {'o', &output}, {'s', nullptr}, {'z', &z}}, usage());
    // Both the -i string and the output name are required; otherwise the help is shown.
    if (!input || !output) KOLV_ShowHelp(usage());
    // The -i string is passed whole, without being split here.
    return KOLV_RunDaoVorticity(input, output, z);
}
