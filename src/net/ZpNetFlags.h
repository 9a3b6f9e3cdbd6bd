#pragma once
// The choices the engine's calls take, named instead of passed as bare bools.

// What a unit's Read, ZeroByteRead or Write does when the connection is closed or shut.
enum class ZpIfClosed { kRaise, kReturnFalse };

// Whether Write cuts a packet longer than its chunk size into pieces or sends it as one write.
enum class ZpSplit { kPieces, kWhole };

// Whether the units of a socket server report each finished write to the logic pool.
enum class ZpWriteNotify { kSilent, kNotify };

// What a pool's shutdown does with workers still busy when its time-out passes.
enum class ZpOnTimeout { kKeepWaiting, kAbandon };

// How an event goes back to unsignalled, and its state when made.
enum class ZpEventReset { kManual, kAuto };
enum class ZpEventInitially { kClear, kSet };

// Engine side: a data read or a zero-byte read, and the side an I/O error came from.
enum class ZpReadKind { kData, kZeroByte };
enum class ZpIoSide { kRead, kWrite };
