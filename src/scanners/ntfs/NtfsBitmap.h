#pragma once

// The free clusters of an NTFS volume from the bytes of its $Bitmap: one bit a cluster, bit j of
// byte b for cluster 8b + j, set while the cluster is in use. Nothing here reads the disk: the
// scanner reads the bitmap a chunk at a time and feeds the chunks in order.

#include <cstddef>
#include <cstdint>
#include <vector>

// A run of free clusters.
struct FreeExtent
{
    uint64_t first = 0;
    uint64_t count = 0;

    bool operator==(const FreeExtent &) const = default;
};

class FreeExtentCollector
{
public:
    // The bitmap of a volume of `clusters` clusters: bits past the last cluster are not looked at.
    explicit FreeExtentCollector(uint64_t clusters)
        : m_clusters(clusters)
    {
    }

    // The next `bytes` of the bitmap: they describe the clusters after those of the bytes fed so far.
    void Feed(const uint8_t *bits, size_t bytes);
    // The extents found, in ascending order, the one still open included.
    std::vector<FreeExtent> Take();

private:
    void Free(uint64_t cluster, uint64_t count);
    void Close();

    uint64_t m_clusters;
    uint64_t m_next = 0; // the cluster the next bit describes
    FreeExtent m_open;
    bool m_isOpen = false;
    std::vector<FreeExtent> m_extents;
};
