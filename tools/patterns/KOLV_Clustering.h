// Clustering of pattern sets: single-link agglomeration into k clusters,
// DBSCAN and maximin.  Each labels every pattern with its cluster number in
// the class column, so the set must have a class attribute.
//
// Distances are measured on the feature values (every value but the class
// value, in column order): the sum of squared differences accumulated in a
// 32-bit float in feature order, square-rooted with sqrtf for single link and
// DBSCAN and left squared for maximin.
#ifndef KOLV_CLUSTERING_H
#define KOLV_CLUSTERING_H

#include <cstdio>
#include <vector>

#include "KOLV_PatternSet.h"

// One node of the merge tree: a leaf (index = pattern index) or a merge node
// (index -1, both children set).  A node without a parent is a cluster root.
struct HC_Node {
    int index;
    HC_Node* parent;
    HC_Node* left;
    HC_Node* right;
};

enum class KOLV_ClusterResult {
    Done,
    BadClusterCount,  // k outside 1..n; nothing done
    TreeFileFailed,   // the merge tree file could not be opened (set left
                      // unclustered) or written (set clustered)
};

// Gives the set the class attribute that receives the cluster numbers: a new
// numeric "class" attribute when className is "none" or names no attribute
// (also a binary set whose class name matched no attribute), else the named
// class attribute made numeric.  A nominal column would show clusters past
// its categories as "?" and the others under the old category names.
void KOLV_ClusterClassAttribute(KOLV_PatternSet& set, const char* className);

// Single-link clustering of `set` into k clusters, in place: class value of
// each pattern = its cluster number, clusters numbered in the order of their
// lowest pattern index.  With treeFile, every merge is written as a line
//   <cluster of i> joins to <cluster of j> distance %f
// Pairs of equal distance merge in (i, j) order, and a NaN distance ranks
// after every number.
KOLV_ClusterResult KOLV_HierarchicalCluster(KOLV_PatternSet& set, int k, const char* treeFile);

// Writes one cluster of the merge tree: a leaf as " %d" (its class value), a
// root merge node as "(" members " )", any other merge node as its members.
// Returns false when a write failed.
bool PrintTree(FILE* file, const KOLV_PatternSet& set, const HC_Node* node);

// The n - 1 edges of the minimum spanning tree of the patterns under the
// strict order (distance with NaN last, i, j), i < j in each edge, sorted by
// that order.  Applying them in order is what single link does.
struct KOLV_LinkEdge {
    int i;
    int j;
    float distance;
};
std::vector<KOLV_LinkEdge> KOLV_SingleLinkEdges(const KOLV_PatternSet& set);

// How DBSCAN finds the neighbours of a pattern: a grid over up to three
// features where that is provably exact, else all pairs; or all pairs always.
enum class KOLV_NeighbourSearch { Auto, AllPairs };

// DBSCAN: patterns within epsilon of each other (a NaN distance never is)
// are neighbours; a pattern with at least minPts neighbours is a core
// pattern.  Prints "Cluster %d has %d points\n" per cluster and, when there
// are outliers, "Cluster %d has %d outliers\n"; outliers get the class value
// of the number of clusters.  Returns the number of clusters.
int KOLV_DBSCAN(KOLV_PatternSet& set, int minPts, float epsilon,
                KOLV_NeighbourSearch search = KOLV_NeighbourSearch::Auto);

// True when the grid is provably exact for this set and epsilon, so that
// KOLV_DBSCAN with KOLV_NeighbourSearch::Auto uses it (unless the fast forms
// are switched off).
bool KOLV_DBSCANUsesGrid(const KOLV_PatternSet& set, float epsilon);

// Maximin: centre 0 is pattern 0; while the largest squared distance of a
// pattern to its nearest centre, d(k), exceeds (S(k)/k)*t with S(k) the sum
// of d(1)..d(k), that pattern becomes the next centre.  `centres` comes in
// with the set's header and one pattern of zeros; it leaves with one pattern
// per centre, its class value the centre's member count.  Patterns are
// labelled with their nearest centre (the first of equals).  Each centre is
// printed with ShowCluster as it is added.
void KOLV_Maximin(KOLV_PatternSet& set, KOLV_PatternSet& centres, float threshold);

// Labels every pattern with its nearest centre and counts the members;
// returns the first pattern farthest from its nearest centre, with that
// squared distance in maxDist.  The whole pass over patterns x centres.
int AssignPatternsToClusters(KOLV_PatternSet& set, KOLV_PatternSet& centres, float& maxDist);

// "  Cluster Center %2d:", " %f" per feature value of centre c, "\n".
void ShowCluster(const KOLV_PatternSet& centres, int c);

#endif
