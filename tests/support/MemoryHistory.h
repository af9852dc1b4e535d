#pragma once
#include <map>
#include <string>
#include <vector>

#include "model/ServiceHistory.h"

// The service history in memory: what a test's jobs recorded, in order.
class CMemoryHistory final : public IServiceHistory {
public:
    void Append(const CServiceRecord& record) override { records.push_back(record); }
    std::map<std::string, std::string> LastRevisions(const CServiceRecord& unit) override {
        // The same unit as the file's history tells it: by its serial number where either record
        // has one, else by the port.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->device != unit.device || it->revisions.empty()) continue;
            const bool same = it->serialNumber >= 0 || unit.serialNumber >= 0 ? it->serialNumber == unit.serialNumber
                                                                              : it->port == unit.port;
            if (same) return it->revisions;
        }
        return {};
    }
    std::vector<CServiceRecord> records;
};
