#pragma once

// The folder bookkeeping the FAT and exFAT directory walks share: the pending-folder chain (the
// folders above the place being walked, not yet shown), the emitted-folder list (folders handed to
// the results, placeholders included) and the queue of deleted folders for the lost-folder pass.

#include "media/DosDir.h"
#include "media/ScanResultsSink.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The name of the stand-in for a folder that was never shown, `id` being its id: "Root" and the id.
QString LostParentStandInName(uint64_t id);

// A folder already handed to the results (placeholders included).
struct EmittedFolderNode
{
    uint64_t firstCluster = 0;
    uint64_t id = 0;
};

class WalkFolderPath
{
public:
    static constexpr size_t kNameUnits = 261; // 260 units and a NUL

    // Appends a folder to the pending chain: a copy of its record (without pointers) and its name,
    // read up to 260 units.
    void push(const DosDir &record, const char16_t *name);
    // Removes the last pending folder, when there is one.
    void pop();
    bool empty() const { return m_chain.empty(); }
    size_t depth() const { return m_chain.size(); }
    void clearPending() { m_chain.clear(); }
    // The pending chain and the emitted list.
    void clear();

    bool isEmitted(uint64_t firstCluster) const { return m_clusters.contains(firstCluster); }
    const std::vector<EmittedFolderNode> &emitted() const { return m_emitted; }

    // Hands the pending folders to theApp.g_pScanResults, outermost first, each counted as a found
    // folder. In the lost-folder pass a folder whose parent was never shown (and is not the root,
    // `rootId`) comes after a stand-in for that parent under the root, named "Root" and the parent's
    // id. `afterEach` runs after every folder (the scanner's progress signals). Stops at g_bStop.
    void flush(uint64_t rootId, ScanResultsSink::FsCode fsCode, const std::function<void()> &afterEach);

private:
    struct Pending
    {
        DosDir record{};
        std::array<char16_t, kNameUnits> name{};
    };
    void markEmitted(uint64_t firstCluster, uint64_t id);

    std::vector<Pending> m_chain;
    std::vector<EmittedFolderNode> m_emitted;
    QSet<uint64_t> m_clusters;
    QSet<uint64_t> m_ids;
};

// Deleted folders met by a walk, visited afterwards by the lost-folder pass; searched by first
// cluster. A folder unqueued (walked as a live one after all) keeps its place with first cluster 0,
// as the pass may be running over the queue.
template<typename Node> class LostFolderQueue
{
public:
    // A queue longer than this comes from a corrupt volume, not from deleted folders.
    static constexpr size_t kMaxNodes = size_t(1) << 20;

    // False when the folder is queued already or the queue is full.
    bool push(const Node &node)
    {
        if (m_nodes.size() >= kMaxNodes || m_queued.contains(node.firstCluster))
            return false;
        m_nodes.push_back(node);
        m_queued.insert(node.firstCluster);
        return true;
    }
    bool isQueued(uint64_t firstCluster) const { return m_queued.contains(firstCluster); }
    void unqueue(uint64_t firstCluster)
    {
        if (!m_queued.remove(firstCluster))
            return;
        for (Node &node : m_nodes) {
            if (node.firstCluster == firstCluster)
                node.firstCluster = 0;
        }
    }
    void clear()
    {
        m_nodes.clear();
        m_queued.clear();
    }
    bool full() const { return m_nodes.size() >= kMaxNodes; }
    size_t size() const { return m_nodes.size(); }
    // A copy: the queue may grow (and move) while a node is being visited.
    Node at(size_t i) const { return m_nodes[i]; }

private:
    std::vector<Node> m_nodes;
    QSet<uint64_t> m_queued;
};
