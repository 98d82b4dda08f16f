// Word reading shared by the ARFF header readers of attributes and sets.
#ifndef KOLV_ARFFTEXT_H
#define KOLV_ARFFTEXT_H

#include <cstdio>
#include <string>

// The standard white-space class: blank, tab, newline, vertical tab, form
// feed, carriage return.
inline bool KOLV_IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the next white-space-delimited word, of any length, into word;
// false (word empty) at end of file.
bool KOLV_ReadWord(FILE* stream, std::string& word);

#endif
