// Tables: named vectors of floats kept in lists, one list per file and one
// per channel slot, with their blocks in the header and channel records.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "GSFInternal.h"
#include "GSFList.h"

namespace {

// Stream and byte order of one block transfer: a handle's own, or a bare
// stream in the process-wide order.
struct Io {
    // Null selects the bare-stream overloads of GSFRead and GSFWrite, which use the process-wide
    // byte order; the block functions use stream directly for ftell and fseek in either case.
    _GSFType* gsf;
    FILE* stream;
    size_t read(void* buffer, size_t size, size_t count) const {
        return gsf ? GSFRead(gsf, buffer, size, count) : GSFRead(buffer, size, count, stream);
    }
    size_t write(const void* buffer, size_t size, size_t count) const {
        return gsf ? GSFWrite(gsf, buffer, size, count) : GSFWrite(buffer, size, count, stream);
    }
};

// Releases every table through GSFDeAllocateTable, but leaves the list head and count as they are,
// so each caller resets them afterwards.
void FreeList(GSFTable* table) {
    gsf_list::FreeAll(table, GSFDeAllocateTable);
}

// A list whose block is in a file has its count written in the header or
// channel record before it; a change of its tables would no longer match.
void CheckChangeable(const GSFTableList* list, const char* function) {
    // Only WriteBlock sets a nonzero offset, and in this file only GSFFreeTables clears it again.
    // The entry and whole-table load functions skip this check, so values can still change in
    // place.
    if (list->FileOffset != 0)
        FatalExit(-1, "%s: Cannot change Tables already written to a file...exiting...", function);
}

// Finds a table for the load and fetch functions, printing their messages.
GSFTable* Find(GSFTableList* list, const char* function, const int* key, const char* label) {
    // Exactly one of key and label is given; the other is null.
    return gsf_list::FindReporting(list->First, function, "Tables", "Table", key, label);
}

// Finds a table for the delete functions, printing their messages.
GSFTable* FindToDelete(GSFTableList* list, const char* function, const int* key,
                       const char* label) {
    return gsf_list::FindReporting(list->First, function, "Tables", "Table", key, label, true);
}

// Frees the table as well as unlinking it, and keeps NumTables equal to the number of linked
// tables.
void Unlink(GSFTableList* list, GSFTable* table) {
    gsf_list::Unlink(&list->First, table, GSFDeAllocateTable);
    --list->NumTables;
}

// NumTables must already hold the count read from the header or channel record. Any tables in the
// list are dropped and replaced by the ones read. Returns the bytes consumed, or -1 with the list
// emptied and its count set to 0.
int ReadBlock(const Io& io, GSFTableList* list) {
    printf("GSFReadTables:NumTables %d\n", list->NumTables);
    FreeList(list->First);
    list->First = nullptr;
    if (list->NumTables == 0) {
        printf("GSFReadTables:No Tables defined.\n");
        return 0;
    }
    long left = BytesLeft(io.stream);
    long long size = 0;
    // A negative count from the file fails before any read and takes the error path.
    bool ok = list->NumTables > 0;
    // Tail pointer keeps the tables in file order without walking the list for each append.
    GSFTable** tail = &list->First;
    for (int n = 0; ok && n < list->NumTables; ++n) {
        int16_t values = 0, key = 0;
        char label[GSF_LUT_LABEL_SIZE];
        ok = io.read(&values, 2, 1) == 1 && io.read(&key, 2, 1) == 1 &&
             io.read(label, 1, sizeof label) == sizeof label && values >= 0;
        if (!ok) break;
        // The fixed part of each table is counted here, matching what WriteTables adds for it.
        size += 204;
        // Checks that the values can fit in the bytes left after the parts counted so far. With
        // left = 1000 and size = 204, up to 199 values pass, since 4 * 199 = 796 is at most 796. A
        // negative left means the size is unknown and skips the check.
        if (left >= 0 && 4LL * values > left - size) {
            ok = false;
            break;
        }
        // The label from the file may lack a terminator, so one is forced before it is printed or
        // copied.
        label[GSF_LUT_LABEL_SIZE - 1] = '\0';
        printf("GSFReadTables:NumTableValues %d\n", values);
        printf("GSFReadTables:TableKeyValue %d\n", key);
        printf("GSFReadTables:TableLabel %s\n", label);
        GSFTable* table = GSFAllocateTable(values);
        table->Key = key;
        memcpy(table->Label, label, sizeof label);
        *tail = table;
        tail = &table->Next;
        // A table with zero values has no Values buffer, so no read is attempted for it.
        ok = values == 0 || io.read(table->Values, 4, values) == static_cast<size_t>(values);
        if (!ok) break;
        for (int i = 0; i < values; ++i) printf("GSFReadTables:%d: %f\n", i, table->Values[i]);
        size += 4LL * values;
        // The result is returned as an int. For the two test tables of 5 and 7 floats, size is 204
        // + 20 + 204 + 28 = 456.
        if (size > INT_MAX) ok = false;
    }
    if (!ok) {
        printf("GSFReadTables: error: invalid or truncated Table block\n");
        FreeList(list->First);
        list->First = nullptr;
        list->NumTables = 0;
        return -1;
    }
    printf("Table offset %d\n", static_cast<int>(size));
    return static_cast<int>(size);
}

// Writes the tables at the stream position, printing each as it goes.
bool WriteTables(const Io& io, const GSFTableList* list, const char* prefix, long long* bytes) {
    // Each table goes out in the same layout ReadBlock reads. Every table adds 204 plus 4 bytes
    // per value to *bytes, but only after it has been written fully.
    for (GSFTable* t = list->First; t; t = t->Next) {
        printf("%s:NumTableValues %d\n", prefix, t->NumTableValues);
        printf("%s:TableKeyValue %d\n", prefix, t->Key);
        printf("%s:TableLabel %s\n", prefix, t->Label);
        bool ok = io.write(&t->NumTableValues, 2, 1) == 1 && io.write(&t->Key, 2, 1) == 1 &&
                  io.write(t->Label, 1, GSF_LUT_LABEL_SIZE) == GSF_LUT_LABEL_SIZE &&
                  (t->NumTableValues == 0 || io.write(t->Values, 4, t->NumTableValues) ==
                                                 static_cast<size_t>(t->NumTableValues));
        if (!ok) return false;
        for (int i = 0; i < t->NumTableValues; ++i) printf("%s:%d: %f\n", prefix, i, t->Values[i]);
        *bytes += 204 + 4LL * t->NumTableValues;
    }
    return true;
}

// Returns 0 for an empty list, -1 on failure, or else the byte count. After a successful write the
// list's offset is recorded, which makes CheckChangeable refuse later structural changes.
int WriteBlock(const Io& io, GSFTableList* list) {
    if (!list->First) {
        printf("GSFWriteTables:No Tables defined.\n");
        return 0;
    }
    printf("GSFWriteTables:NumTables %d\n", list->NumTables);
    long here = ftell(io.stream);
    long long bytes = 0;
    // The start position must fit in the 32-bit FileOffset field.
    if (here < 0 || here > INT32_MAX || !WriteTables(io, list, "GSFWriteTables", &bytes)) {
        printf("GSFWriteTables: error: cannot write Table block\n");
        return -1;
    }
    // Set only after every table was written, so a failed write leaves the list changeable.
    list->FileOffset = static_cast<int32_t>(here);
    return static_cast<int>(bytes);
}

// Rewrites the block in place at the recorded offset, then restores the stream position. Table
// count and sizes cannot change once written, so the rewrite covers the same bytes. Only values
// loaded since the write differ.
int UpdateBlock(const Io& io, GSFTableList* list) {
    if (!list->First) {
        printf("GSFUpdateTables:No Tables defined.\n");
        return -1;
    }
    // A list never written has no block to rewrite (offset 0 is the start of
    // the file).
    if (list->FileOffset <= 0) {
        printf("GSFUpdateTables: Tables not yet written\n");
        return -1;
    }
    printf("GSFWriteTables:NumTables %d\n", list->NumTables);
    long here = ftell(io.stream);
    long long bytes = 0;
    bool ok = here >= 0 && fseek(io.stream, list->FileOffset, SEEK_SET) == 0 &&
              WriteTables(io, list, "GSFUpdateTables", &bytes);
    // Restoring the position is tried even when the rewrite failed, so later sequential writes
    // continue where they were.
    if (here >= 0 && fseek(io.stream, here, SEEK_SET) != 0) ok = false;
    if (!ok) {
        printf("GSFUpdateTables: error: cannot write Table block\n");
        return -1;
    }
    return 0;
}

}  // namespace

// The count must fit the int16_t NumTableValues field. With zero values, Values stays null from
// calloc and every entry load is rejected.
GSFTable* GSFAllocateTable(int numValues) {
    if (numValues < 0 || numValues > INT16_MAX)
        FatalExit(-1, "GSFAllocateTable: invalid number of Table values %d\n", numValues);
    GSFTable* table = static_cast<GSFTable*>(calloc(1, sizeof(GSFTable)));
    if (!table) FatalExit(-1, "GSFAllocateTable: cannot allocate Table");
    table->NumTableValues = static_cast<int16_t>(numValues);
    if (numValues > 0) {
        table->Values = static_cast<float*>(calloc(numValues, sizeof(float)));
        if (!table->Values) FatalExit(-1, "GSFAllocateTable: cannot allocate Table entries");
    }
    return table;
}

void GSFDeAllocateTable(GSFTable* table) {
    if (!table) FatalExit(-1, "GSFDeAllocateTable: error... tried to de-allocate NULL Table data");
    free(table->Values);
    free(table);
}

// A key already in the list returns null and changes nothing. A new table is appended at the tail,
// so it is written after existing tables.
GSFTable* GSFAddTable(GSFTableList* list, int key, int numValues, const char* label) {
    CheckChangeable(list, "GSFAddTable");
    if (gsf_list::FindKey(list->First, key)) {
        printf("Key value %d already in use... pick another one\n", key);
        return nullptr;
    }
    GSFTable* table = GSFAllocateTable(numValues);
    table->Key = static_cast<int16_t>(key);
    // CopyText writes into the fixed-size label buffer and is given its size.
    CopyText(table->Label, sizeof table->Label, label);
    *gsf_list::TailLink(&list->First) = table;
    ++list->NumTables;
    return table;
}

void GSFDeleteTableByKey(GSFTableList* list, int key) {
    CheckChangeable(list, "GSFDeleteTableByKey");
    GSFTable* table = FindToDelete(list, "GSFDeleteTableByKey", &key, nullptr);
    if (!table) return;
    Unlink(list, table);
}

void GSFDeleteTableByLabel(GSFTableList* list, const char* label) {
    CheckChangeable(list, "GSFDeleteTableByLabel");
    GSFTable* table = FindToDelete(list, "GSFDeleteTableByLabel", nullptr, label);
    if (!table) return;
    Unlink(list, table);
}

// Index must lie in [0, NumTableValues). A 5-value table accepts 0 to 4, and 5 is fatal. A missing
// key only returns, because Find has already printed its message.
void GSFLoadTableEntryByKey(GSFTableList* list, int key, int index, float value) {
    GSFTable* table = Find(list, "GSFLoadTableEntryByKey", &key, nullptr);
    if (!table) return;
    if (index < 0 || index >= table->NumTableValues)
        FatalExit(-1, "GSFLoadTableEntryByKey: Invalid Table entry %d\n", index);
    table->Values[index] = value;
}

void GSFLoadTableEntryByLabel(GSFTableList* list, const char* label, int index, float value) {
    GSFTable* table = Find(list, "GSFLoadTableEntryByLabel", nullptr, label);
    if (!table) return;
    if (index < 0 || index >= table->NumTableValues)
        FatalExit(-1, "GSFLoadTableEntryByLabel: Invalid Table entry %d\n", index);
    table->Values[index] = value;
}

// values must point to at least NumTableValues floats. Zero-value tables copy nothing.
void GSFLoadTableByKey(GSFTableList* list, int key, const float* values) {
    GSFTable* table = Find(list, "GSFLoadTableByKey", &key, nullptr);
    if (table && table->NumTableValues > 0)
        memcpy(table->Values, values, sizeof(float) * table->NumTableValues);
}

void GSFLoadTableByLabel(GSFTableList* list, const char* label, const float* values) {
    GSFTable* table = Find(list, "GSFLoadTableByLabel", nullptr, label);
    if (table && table->NumTableValues > 0)
        memcpy(table->Values, values, sizeof(float) * table->NumTableValues);
}

GSFTable* GSFFetchTableByKey(GSFTableList* list, int key) {
    return Find(list, "GSFFetchTableByKey", &key, nullptr);
}

GSFTable* GSFFetchTableByLabel(GSFTableList* list, const char* label) {
    return Find(list, "GSFFetchTableByLabel", nullptr, label);
}

int GSFFetchTableKeyByLabel(GSFTableList* list, const char* label) {
    GSFTable* table = Find(list, "GSFFetchTableKeyByLabel", nullptr, label);
    // -1 signals that no table with this label exists.
    return table ? table->Key : -1;
}

char* GSFFetchTableLabelByKey(GSFTableList* list, int key) {
    GSFTable* table = Find(list, "GSFFetchTableLabelByKey", &key, nullptr);
    // The returned pointer is into the table itself and lasts until that table is deleted or
    // freed.
    return table ? table->Label : nullptr;
}

GSFTable* GSFCopyTable(const GSFTable* table) {
    if (!table) return nullptr;
    // A deep copy: the new table owns its own Values buffer, and its Next starts null from calloc.
    GSFTable* copy = GSFAllocateTable(table->NumTableValues);
    copy->Key = table->Key;
    memcpy(copy->Label, table->Label, sizeof copy->Label);
    if (table->NumTableValues > 0)
        memcpy(copy->Values, table->Values, sizeof(float) * table->NumTableValues);
    return copy;
}

// An empty source returns before the changeability check and leaves the destination untouched.
// Otherwise the destination's existing tables are freed and replaced.
void GSFCopyTableList(GSFTableList* destination, const GSFTableList* source) {
    if (!source->First) return;
    CheckChangeable(destination, "GSFCopyTableList");
    int count;
    // Copies are made before the old list is freed, so copying a list onto itself copies the
    // tables first.
    GSFTable* copies = gsf_list::CopyAll(source->First, &count, GSFCopyTable);
    FreeList(destination->First);
    destination->First = copies;
    destination->NumTables = static_cast<int16_t>(count);
}

void GSFAppendTableList(GSFTableList* destination, const GSFTableList* source) {
    if (!source->First) {
        printf("GSFAppendTableList: No Tables to copy... continuing...\n");
        return;
    }
    CheckChangeable(destination, "GSFAppendTableList");
    // Copied before linking, so a list can be appended to itself.
    int count;
    GSFTable* copies = gsf_list::CopyAll(source->First, &count, GSFCopyTable);
    *gsf_list::TailLink(&destination->First) = copies;
    // The new count is the old count plus the number of tables copied.
    destination->NumTables = static_cast<int16_t>(destination->NumTables + count);
}

void GSFCopyFileTables(_GSFType* destination, _GSFType* source) {
    // TakesCopies decides from the destination handle whether copying goes ahead. It returns false
    // for a read-only file, with the first message given.
    if (!gsf_list::TakesCopies(
            destination, "GSFCopyFileTables: Cannot copy Table to Read Only file... Ignoring...",
            "GSFCopyFileTables: Cannot copy Table to a Write Only file after the file is "
            "opened...exiting..."))
        return;
    if (!source->Tables.First) {
        printf("GSFCopyFileTables: No Tables to copy... continuing...\n");
        return;
    }
    GSFCopyTableList(&destination->Tables, &source->Tables);
}

void GSFAppendFileTables(_GSFType* destination, _GSFType* source) {
    if (!gsf_list::TakesCopies(
            destination, "GSFAppendFileTables: Cannot copy Table to Read Only file... Ignoring...",
            "GSFAppendFileTables: Cannot Append Table to a Write Only file after the "
            "file is opened...exiting..."))
        return;
    if (!source->Tables.First) {
        printf("GSFAppendFileTables: No Tables to Append... continuing...\n");
        return;
    }
    GSFAppendTableList(&destination->Tables, &source->Tables);
}

// The FILE overloads use the process-wide byte order; the handle overloads below use the handle's
// own.
int GSFReadTables(FILE* stream, GSFTableList* list) {
    return ReadBlock(Io{nullptr, stream}, list);
}

// Reads into the given list rather than necessarily the handle's own Tables.
int GSFReadTables(_GSFType* gsf, GSFTableList* list) {
    return ReadBlock(Io{gsf, gsf->Stream}, list);
}

int GSFWriteTables(FILE* stream, GSFTableList* list) {
    return WriteBlock(Io{nullptr, stream}, list);
}

int GSFWriteTables(_GSFType* gsf, GSFTableList* list) {
    return WriteBlock(Io{gsf, gsf->Stream}, list);
}

// Needs the same list, with the offset set by an earlier GSFWriteTables, to find the block.
int GSFUpdateTables(FILE* stream, GSFTableList* list) {
    return UpdateBlock(Io{nullptr, stream}, list);
}

int GSFUpdateTables(_GSFType* gsf, GSFTableList* list) {
    return UpdateBlock(Io{gsf, gsf->Stream}, list);
}

// Adds tables keyed 1 and 2 with values 0 to 4 and 0 to 6. Either key already in use ends the
// process, as does a list already written.
void GSFAddTestTables(_GSFType* gsf) {
    if (gsf->Mode == GSF_WRITE_ONLY && gsf->IsOpen)
        FatalExit(-1,
                  "GSFAddTestTables: Cannot add Table to a Write Only file after the file is "
                  "opened...exiting...");
    GSFTable* first = GSFAddTable(&gsf->Tables, 1, 5, "Test Table 1");
    if (!first) FatalExit(-1, "GSFAddTestTables: Error in Table read...exiting");
    for (int i = 0; i < 5; ++i) first->Values[i] = static_cast<float>(i);
    GSFTable* second = GSFAddTable(&gsf->Tables, 2, 7, "Test Table 2");
    if (!second) FatalExit(-1, "GSFAddTestTables: Error in Table read...exiting");
    for (int i = 0; i < 7; ++i) second->Values[i] = static_cast<float>(i);
}

void GSFPrintTables(GSFTableList* list) {
    if (!list->First) {
        printf("GSFPrintTables:No Tables defined.\n");
        return;
    }
    // Unlike ReadBlock, the count is printed only when tables are present.
    printf("%d Tables defined\n", list->NumTables);
    for (GSFTable* t = list->First; t; t = t->Next) {
        printf("NumTableValues %d\n", t->NumTableValues);
        printf("TableKeyValue %d\n", t->Key);
        printf("TableLabel %s\n", t->Label);
        for (int i = 0; i < t->NumTableValues; ++i) printf("%d: Value %f\n", i, t->Values[i]);
    }
}

// Clearing FileOffset along with the tables makes the list changeable again for GSFAddTable and
// the delete and copy functions.
void GSFFreeTables(GSFTableList* list) {
    // The count printout appears only in a diagnostic build; the freeing happens in every build.
    if (GSF_DIAGNOSTIC_BUILD) {
        if (!list->First)
            printf("GSFFreeTables:No Tables defined.\n");
        else
            printf("%d Tables defined... freeing memory\n", list->NumTables);
    }
    FreeList(list->First);
    list->First = nullptr;
    list->NumTables = 0;
    list->FileOffset = 0;
}
