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
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->device == unit.device && it->port == unit.port && !it->revisions.empty()) return it->revisions;
        return {};
    }
    std::vector<CServiceRecord> records;
};
