#pragma once

#include "platform/SectorSource.h"

#include <cstdint>
#include <memory>

// An open medium a caller keeps across several sector operations (the stand-in for a device HANDLE).
// It carries the addressing unit of its medium, so a sector number means the same with or without it.
class DiskHandle
{
public:
    DiskHandle(std::shared_ptr<SectorSource> source, uint32_t unit);

    // Opens a file or device node; writable only when asked. Null when it does not open.
    static std::unique_ptr<DiskHandle> openFile(const QString &path, bool writable = false,
                                                uint32_t unit = 512);

    SectorSource *source() const { return m_source.get(); }
    std::shared_ptr<SectorSource> sharedSource() const { return m_source; }
    uint32_t unit() const { return m_unit; }
    bool isValid() const { return m_source != nullptr && m_unit != 0; }

private:
    std::shared_ptr<SectorSource> m_source;
    uint32_t m_unit;
};
