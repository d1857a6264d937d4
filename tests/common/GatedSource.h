#pragma once

// A medium in memory whose reads wait while its gate is shut, so that a test can act while a scan,
// a save or an imaging of it runs.

#include "platform/SectorSource.h"

#include <atomic>
#include <chrono>
#include <thread>

class GatedSource : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    std::atomic<bool> open{false};
    std::atomic<int> waiting{0}; // reads that came to the gate
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        ++waiting;
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return MemorySectorSource::readAt(offset, buffer, length);
    }
};
