// Helpers shared by the sources of the GSF library; not for its users.
#ifndef KOLV_GSF_INTERNAL_H
#define KOLV_GSF_INTERNAL_H

#include "GSF.h"

// Prints the formatted message on the standard output, flushes the standard
// streams and ends the program with the library's status (negative, or 0 after
// a declined prompt).  Every fatal exit of the library goes through here.
[[noreturn]] void FatalExit(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Copies text into a field of `size` bytes, cut to size - 1 characters and
// NUL-terminated; a null text gives the empty text.
void CopyText(char* field, size_t size, const char* text);

// Slot numbers a handle can hold: 0 to GSF_MAX_CHANNELS - 1, and below the
// handle's NumChannels.
inline bool SlotInTable(int slot) {
    return slot >= 0 && slot < GSF_MAX_CHANNELS;
}
inline bool SlotInHandle(const _GSFType* gsf, int slot) {
    return SlotInTable(slot) && slot < gsf->NumChannels;
}
inline bool SlotDefined(const _GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) && gsf->Channels[slot].Defined;
}

#endif
