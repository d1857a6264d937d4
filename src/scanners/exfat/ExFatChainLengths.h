#pragma once

#include "scanners/exfat/ExFatChain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CexFAT;

// The length of the chain from each cluster of an exFAT scanner's copied allocation table, learnt
// as files ask and kept for one resume, so that the files of a saved scan that all point into one
// long chain cost the chain's length together, not its length each.
//
// A length is what WalkFileChain(cluster).clusters.size() gives: the chain ends at an end mark, a
// cluster outside the heap or the volume, a next below 2, the end of the copied table, the first
// cluster met twice, or a cluster of one of the volume's structures (a chain from one of those
// is empty). With it are kept why the chain ended and whether a link of it went elsewhere than to
// the next cluster.
// An entry inside the table that does not read, or one past a copy the scan cut short, gives no
// length: the chain's end is not known.
// It depends on the cluster alone, so each entry of the table is read at most once: off a loop a
// cluster's length is one more than its next's, every cluster of a loop has the loop's length,
// and one leading into a loop its distance to the loop plus the loop's length.
//
// The scanner and its table must stay as they are while the lengths are kept. Memory: five bytes
// for each cluster of the pages of 4096 clusters a walk touched, and the longest walk's path.
class ExFatChainLengths
{
public:
    explicit ExFatChainLengths(const CexFAT &volume);
    ~ExFatChainLengths();
    ExFatChainLengths(const ExFatChainLengths &) = delete;
    ExFatChainLengths &operator=(const ExFatChainLengths &) = delete;

    // As CexFAT::ChainFitsFile answers it: the chain from `firstCluster` holds exactly the clusters
    // a file of `size` bytes needs. Nothing when a stop ended the walk or an entry of the table did
    // not read: then it is not known.
    std::optional<bool> ChainFitsFile(uint64_t firstCluster, uint64_t size);
    // As CexFAT::FileFollowsChain answers it: the file is read through its chain, which fits its size
    // or is broken (ExFatReadsThroughChain). Nothing when the walk's end is not known.
    std::optional<bool> FileFollowsChain(uint64_t firstCluster, uint64_t size);
    // WalkFileChain(firstCluster).clusters.size(); nothing when a stop ended the walk or an entry of
    // the table did not read (nothing of that walk is kept).
    std::optional<uint64_t> ChainLength(uint64_t firstCluster);

    struct Summary
    {
        uint64_t length = 0;
        ExFatChainEnd end = ExFatChainEnd::EndMark;
        bool jumped = false;
    };
    // The length of the chain from `firstCluster`, why it ended and whether it jumped; nothing as
    // for ChainLength.
    std::optional<Summary> Summarise(uint64_t firstCluster);

    // Called at every step of a walk, before the walk looks at the stop flag; tests raise a stop
    // there. Empty in the program.
    static std::function<void()> s_walkStep;

private:
    static constexpr uint64_t kPageClusters = 4096;
    // Marks the clusters of the walk under way: no chain is this long (at most 2^32 - 2 clusters
    // name each other through 32-bit entries, and one more can only start a chain).
    static constexpr uint32_t kOnPath = UINT32_MAX;

    uint32_t &Slot(uint64_t cluster);
    // Why the chain from a cluster with a length ended (the low bits) and kJumped.
    uint8_t &Tail(uint64_t cluster);
    static constexpr uint8_t kJumped = 0x80;

    const CexFAT &m_volume;
    uint64_t m_nSlots = 0; // clusters below this have a slot: their entries lie in the table
    std::vector<std::unique_ptr<uint32_t[]>> m_pages; // 0: not known yet
    std::vector<std::unique_ptr<uint8_t[]>> m_tails;
    std::vector<uint64_t> m_path;
};
