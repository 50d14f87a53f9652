#pragma once

#include "Busy.h"

#include <optional>

// The busy rule for operations that may run without a Busy (tests, tools).
class BusyGuard
{
public:
    explicit BusyGuard(Busy *busy)
    {
        if (busy)
            m_scope.emplace(*busy);
    }

private:
    std::optional<BusyScope> m_scope;
};
