#pragma once

// A file's clusters in order, kept as runs of consecutive numbers: a file read as one run from its
// first cluster (however large a damaged entry says it is) costs one run, a chain one run for each
// place it jumps, never one entry for each cluster.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct ClusterRun
{
    uint64_t first = 0;
    uint64_t count = 0; // at least 1
    bool operator==(const ClusterRun &) const = default;
};

class ClusterRunList
{
public:
    ClusterRunList() = default;
    // The clusters of a list, in its order.
    explicit ClusterRunList(const std::vector<uint64_t> &clusters);

    // Adds one cluster after the last; it lengthens the last run when it follows it.
    void push_back(uint64_t cluster);
    // Adds `count` clusters from `first` (none for 0); joined to the last run when they follow it.
    void append(uint64_t first, uint64_t count);

    // Clusters listed, counted one by one.
    uint64_t size() const { return m_clusters; }
    bool empty() const { return m_clusters == 0; }
    const std::vector<ClusterRun> &runs() const { return m_runs; }
    // One number for each cluster, for the short lists of folders and the tests.
    std::vector<uint64_t> list() const;

    bool operator==(const ClusterRunList &) const = default;

private:
    std::vector<ClusterRun> m_runs;
    uint64_t m_clusters = 0;
};

// The clusters of a file read over the free clusters after its first (a deleted or carved file):
// its first cluster, then each one after it that the map marks free (each one, without a map),
// below `limit`, until `wanted` are listed. They are handed out a piece at a time: a size far past
// the volume over fragmented free space would make a run for every free stretch of the volume, and
// a copy needs only the next ones. The map must stay as it is while the walk is used.
class FreeClusterRuns
{
public:
    // `used`: a byte for each cluster below `limit`, 0 for a free one; null: every cluster is free.
    // `limitIsStructure`: the limit is a cluster of one of the volume's own structures (its root
    // folder), not the end of the area.
    FreeClusterRuns(uint64_t first, uint64_t wanted, uint64_t limit, const uint8_t *used,
                    bool limitIsStructure = false);

    // Appends the next runs (at most `maxRuns`) to `runs`; false, adding none, once all were given.
    bool next(ClusterRunList &runs, size_t maxRuns);
    // Clusters of the whole list, and those of them numbered below `below`, counted without the
    // list being made.
    uint64_t count(uint64_t below = UINT64_MAX) const;
    // Whether the whole list holds `cluster`.
    bool holds(uint64_t cluster) const;
    // Whether the list ends short of the clusters wanted at a limit that is a structure's cluster.
    bool endsBeforeStructure() const { return m_limitIsStructure && count() < m_wanted; }

private:
    bool free(uint64_t cluster) const { return !m_used || m_used[cluster] == 0; }

    uint64_t m_first;
    uint64_t m_wanted;
    uint64_t m_limit;
    const uint8_t *m_used;
    uint64_t m_next = 0;   // the cluster the next run is looked for from
    uint64_t m_listed = 0; // clusters handed out
    bool m_done = false;   // no free cluster is left below the limit
    bool m_limitIsStructure = false;
};

// The clusters a chain walk met, kept as sorted runs: each step asks whether the next cluster was met
// before in a time and memory that grow with the runs, not with the clusters.
class ClusterRunSet
{
public:
    // Adds a cluster; false when it was met before.
    bool insert(uint64_t cluster);
    // One past the last cluster of the run met that holds `cluster`; `cluster` when it was not met.
    uint64_t runEnd(uint64_t cluster) const;

private:
    std::map<uint64_t, uint64_t> m_runs; // first cluster -> last cluster
};
