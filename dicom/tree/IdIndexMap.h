// Maps a record id to the record's position in its container's list.
#pragma once
#include <cstdint>
#include <map>

using IdIndexMap = std::map<int32_t, int32_t>;
