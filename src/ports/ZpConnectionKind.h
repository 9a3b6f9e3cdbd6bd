#pragma once
// Which of the client's connections a communication unit is: set as its user tag by whoever
// connects it.
#include <cstdint>

enum TzpConnectionKind : uint32_t { kKindMessaging = 1, kKindFile = 2 };
