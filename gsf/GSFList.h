// The walking of the keyed, labelled lists of the GSF library (look-up tables
// and tables), shared by their sources; not for its users.  A node type has
// Key, Label and Next members.
#ifndef KOLV_GSF_LIST_H
#define KOLV_GSF_LIST_H

#include <cstdio>
#include <strings.h>

#include "GSFInternal.h"

namespace gsf_list {

// Frees every node of a list with the node type's own de-allocation.
template <typename Node>
void FreeAll(Node* node, void (*deallocate)(Node*)) {
    while (node) {
        Node* next = node->Next;
        deallocate(node);
        node = next;
    }
}

template <typename Node>
Node* FindKey(Node* node, int key) {
    for (; node; node = node->Next)
        if (node->Key == key) return node;
    return nullptr;
}

// Labels match without regard to case; a null label matches nothing.
template <typename Node>
Node* FindLabel(Node* node, const char* label) {
    if (!label) return nullptr;
    for (; node; node = node->Next)
        if (strcasecmp(node->Label, label) == 0) return node;
    return nullptr;
}

// The null link at the end of the list that starts at *first.
template <typename Node>
Node** TailLink(Node** first) {
    Node** link = first;
    while (*link) link = &(*link)->Next;
    return link;
}

// Copies of a whole list, in order, and their number.
template <typename Node>
Node* CopyAll(const Node* node, int* count, Node* (*copy)(const Node*)) {
    Node* first = nullptr;
    Node** tail = &first;
    *count = 0;
    for (; node; node = node->Next) {
        *tail = copy(node);
        tail = &(*tail)->Next;
        ++*count;
    }
    return first;
}

// Takes a node of the list that starts at *first out of it and frees it.
template <typename Node>
void Unlink(Node** first, Node* node, void (*deallocate)(Node*)) {
    Node** link = first;
    while (*link != node) link = &(*link)->Next;
    *link = node->Next;
    deallocate(node);
}

// The node by key (when `key` is given) or by label, printing the messages of
// the load and fetch functions, or with `deleting` those of the delete
// functions: `plural` names the list ("Tables", "LUT's") and `kind` one node
// ("Table", "LUT").
template <typename Node>
Node* FindReporting(Node* first, const char* function, const char* plural, const char* kind,
                    const int* key, const char* label, bool deleting = false) {
    if (!first) {
        if (deleting)
            printf("%s: No %s present in file\n", function, plural);
        else
            printf("%s:No %s defined.\n", function, plural);
        return nullptr;
    }
    Node* node = key ? FindKey(first, *key) : FindLabel(first, label);
    if (node) return node;
    if (deleting) {
        if (key)
            printf("%s: %s with key %d not present in file\n", function, kind, *key);
        else
            printf("%s: %s with label %s not present in file\n", function, kind, label);
    } else {
        if (key)
            printf("%s: Cannot find %s Key %d\n", function, kind, *key);
        else
            printf("%s: Cannot find %s Label %s\n", function, kind, label);
    }
    return nullptr;
}

// A plain read-only file takes no copies (a composite gathers those of its
// components); a write handle whose header is already on disk cannot take
// them without its counts going wrong.
inline bool TakesCopies(_GSFType* gsf, const char* readOnlyMessage, const char* openMessage) {
    if (gsf->Mode == GSF_READ_ONLY && !IsCompositeHandle(gsf)) {
        printf("%s\n", readOnlyMessage);
        return false;
    }
    if (gsf->Mode == GSF_WRITE_ONLY && gsf->IsOpen) FatalExit(-1, "%s", openMessage);
    return true;
}

}  // namespace gsf_list

#endif
