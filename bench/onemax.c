/* Objective for the optimiser benchmark: prints the number of '1's of its
   last argument, as fast as a compiled objective can answer. */
#include <stdio.h>

int main(int argc, char** argv) {
    long ones = 0;
    if (argc > 1)
        for (const char* p = argv[argc - 1]; *p; ++p) ones += *p == '1';
    printf("%ld\n", ones);
    return 0;
}
