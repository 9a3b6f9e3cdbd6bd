#pragma once
// The record of one file travelling over the file connection: the open local file cut into 4 MiB
// chunks, the state of every chunk, and the progress shown for it. Sending records read chunks
// into packets; receiving records write chunks from packets at their 64-bit offsets. Not locked:
// the owning file socket serialises every call under its lock.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "filetransfer/TzpFileSocketOptions.h"
#include "protocol/ZpCommand.h"

class TzpNetPacket;

class TzpNetFile {
 public:
  static constexpr int64_t kChunkSize = 4194304;
  // Largest size taken from the network: a bigger offer is refused before anything is allocated.
  static constexpr int64_t kMaxReceiveSize = int64_t(1) << 40;
  // Completed chunks still counted as possibly lost when their connection drops: their bytes may
  // have sat in socket buffers. Sent again (the receiver writes by index, so twice is harmless).
  static constexpr size_t kRedoTailChunks = 4;
  static constexpr int kMaxFreeNames = 10000;

  enum ChunkState : uint8_t { kWaiting = 0, kHandedOut = 1, kDone = 2 };

  // The start of the speed measurement is taken from `clock` now.
  explicit TzpNetFile(ZpClock clock = {});
  ~TzpNetFile();
  TzpNetFile(const TzpNetFile&) = delete;
  TzpNetFile& operator=(const TzpNetFile&) = delete;

  // Opens an existing regular file for reading. Raises "打开文件错误", or "获取文件大小错误" for a
  // file that is empty.
  void OpenForSend(const std::string& fileID, const std::string& peerID, const std::string& teamID,
                   const std::string& localPath, bool offline);
  // Creates the local file at its full size (sparse). Without overwrite an existing file keeps its
  // place and the new one takes the first free name a1.txt, a2.txt … Raises "创建文件错误".
  void CreateForReceive(const std::string& fileID, const std::string& peerID, const std::string& teamID,
                        bool overwrite, bool offline, int64_t fileSize, const std::string& localPath);

  // Fills the packet with the next waiting chunk (276 direct, 283 offline, 293 team), handed out
  // on connection `generation`, and tells its index; false when none waits. Raises "读取文件错误",
  // or kMarkerInFile.
  bool ReadNextChunk(TzpNetPacket& packet, uint32_t generation, int32_t* index = nullptr);
  // Writes the chunk at the packet's position (after its two texts). A chunk whose index, length
  // or bytes do not fit this file is not written. True when the whole file is now written.
  // Raises "写文件错误:" + the system's text.
  bool WriteChunk(TzpNetPacket& packet);
  // The send of chunk `index` on connection `generation` completed; delivered false when that
  // connection was gone by then, so the chunk waits again. True when every chunk is done.
  bool MarkChunkSent(int32_t index, uint32_t generation, bool delivered);
  // Connection `generation` was lost: chunks in flight on it and the last ones completed on it
  // wait again. True when any chunk now waits.
  bool RewindLost(uint32_t generation);
  // Sending: the receiver lacks these finished chunks, so they wait again (other indexes are
  // ignored); a file already closed is opened again. Returns how many were taken.
  size_t Redo(const std::vector<int32_t>& indexes);
  // Sending, for a file sent before: only these chunks wait, every other one counts as done.
  // Returns how many wait.
  size_t SendOnly(const std::vector<int32_t>& indexes);
  // Receiving: the chunks not written yet.
  std::vector<int32_t> MissingChunks() const;
  // True when a chunk waits to be handed out.
  bool HasWaitingChunk() const;

  // Recomputes percentage, transferred bytes and speed text; closes the file when all is done.
  bool UpdateProgress();
  // The rate since the record was made: "" within the first second.
  std::string SpeedText() const;
  // Closes the file and deletes it.
  void DeleteLocalFile();

  int32_t ChunkCount() const { return static_cast<int32_t>(chunks_.size()); }
  // Bytes of chunk `index`: kChunkSize, or the rest for the last one.
  int64_t ChunkBytes(int32_t index) const;
  uint8_t ChunkStateOf(int32_t index) const { return chunks_.at(size_t(index)); }
  bool IsComplete() const { return doneCount_ == chunks_.size(); }
  bool IsOpen() const { return fd_ >= 0; }
  bool Sending() const { return sending_; }

  const std::string& FileID() const { return fileID_; }
  const std::string& PeerID() const { return peerID_; }
  const std::string& TeamID() const { return teamID_; }
  const std::string& LocalPath() const { return localPath_; }
  const std::string& FileName() const { return fileName_; }
  bool Offline() const { return offline_; }
  int64_t FileSize() const { return fileSize_; }
  int64_t TransferredBytes() const { return transferred_; }
  float Percentage() const { return percentage_; }
  const std::string& Speed() const { return speedText_; }
  // The command of this record's chunks.
  ZpCommand ChunkCommand() const;

  // Why a file cannot be sent when a chunk carries the packet end marker (the wire format does
  // not escape it, so the frame would be cut short on the way).
  static constexpr const char* kMarkerInFile = "文件内容含有数据包结束标记,无法传输";

 private:
  void InitChunks(int64_t size);
  void Close();
  void SetChunk(size_t index, uint8_t state);

  ZpClock clock_;
  std::string fileID_, peerID_, teamID_, localPath_, fileName_, speedText_;
  uint64_t startTick_;
  bool offline_ = false;
  bool sending_ = false;
  int fd_ = -1;
  int64_t fileSize_ = 0;
  int64_t transferred_ = 0;
  float percentage_ = 0;
  std::vector<uint8_t> chunks_;
  std::vector<uint32_t> chunkGeneration_;                // sending: the connection each chunk went out on
  std::deque<std::pair<int32_t, uint32_t>> recentDone_;  // sending: (index, generation), newest last
  size_t doneCount_ = 0;
  size_t cursor_ = 0;
};
