/*
 * Keeps one file's transfer state: the open descriptor, a per-chunk state vector and the progress
 * derived from it. A send opens with OpenForSend, and a receive with CreateForReceive; both end in
 * InitChunks, which marks every chunk waiting. Sending then cycles ReadNextChunk (waiting to
 * handed out) and MarkChunkSent (handed out to done, or back to waiting). RewindLost, Redo and
 * SendOnly put chunks back to waiting. Receiving goes chunk by chunk through WriteChunk, straight
 * to done. Every state change goes through SetChunk so that doneCount_ stays equal to the number
 * of done chunks, and UpdateProgress closes the descriptor once that count reaches the chunk
 * count.
 */
#include "filetransfer/TzpNetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "filetransfer/ZpSizeText.h"
#include "foundation/TzpNetPacket.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"

namespace {

// An empty clock falls back to the system tick count in milliseconds, which SpeedText divides by
// 1000.
ZpClock OrSystemClock(ZpClock clock) {
  return clock ? std::move(clock) : ZpClock([] { return zp::TickCount64(); });
}

std::string NamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// True when the bytes would end a frame early: the end marker inside them, or all of it but its
// last byte at their end (the marker that follows would then be missed).
bool CutsFrame(const uint8_t* data, size_t n) {
  // The second test catches a marker split across two chunks: if this chunk ends with the marker
  // minus its last byte, the next byte on the wire would complete it.
  const size_t m = kEndMarkerLen;
  if (n >= m && memmem(data, n, kEndMarker, m)) return true;
  return n >= m - 1 && std::memcmp(data + n - (m - 1), kEndMarker, m - 1) == 0;
}

}  // namespace

// startTick_ is declared after clock_, so clock_ is already set when it is read here.
TzpNetFile::TzpNetFile(ZpClock clock) : clock_(OrSystemClock(std::move(clock))), startTick_(clock_()) {}

TzpNetFile::~TzpNetFile() { Close(); }

void TzpNetFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Rounds up so a partial tail gets its own chunk: 10485760 bytes gives (10485760 + 4194303) /
// 4194304 = 3 chunks, the last of 2097152 bytes.
void TzpNetFile::InitChunks(int64_t size) {
  fileSize_ = size;
  size_t count = size_t((size + kChunkSize - 1) / kChunkSize);
  chunks_.assign(count, kWaiting);
  chunkGeneration_.assign(count, 0);
  doneCount_ = 0;
  cursor_ = 0;
}

void TzpNetFile::OpenForSend(const std::string& fileID, const std::string& peerID, const std::string& teamID,
                             const std::string& localPath, bool offline) {
  // The file is checked and opened before any member changes, so a throw leaves the record as it
  // was.
  int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("打开文件错误");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("打开文件错误");
  }
  if (st.st_size <= 0) {
    ::close(fd);
    throw std::runtime_error("获取文件大小错误");
  }
  Close();
  fd_ = fd;
  sending_ = true;
  fileID_ = fileID;
  peerID_ = peerID;
  teamID_ = teamID;
  localPath_ = localPath;
  fileName_ = NamePart(localPath);
  offline_ = offline;
  InitChunks(st.st_size);
}

void TzpNetFile::CreateForReceive(const std::string& fileID, const std::string& peerID,
                                  const std::string& teamID, bool overwrite, bool offline, int64_t fileSize,
                                  const std::string& localPath) {
  if (fileSize <= 0 || fileSize > kMaxReceiveSize) throw std::runtime_error("创建文件错误");
  namespace fs = std::filesystem;
  const fs::path original(localPath);
  // For "dir/a.txt" this gives base "dir/a" and ext ".txt", so the retries try dir/a1.txt,
  // dir/a2.txt, and so on.
  const std::string base = (original.parent_path() / original.stem()).string();
  const std::string ext = original.extension().string();
  std::string path = localPath;
  int fd = -1;
  // O_EXCL picks the free name and creates it in one step, and never follows a link there. An
  // overwrite (a path the user chose with save-as) opens whatever that path names.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  // The original name is tried first, then a1 up to a10000; the failure on the name with n = 10001
  // raises.
  for (int n = 1;; ++n) {
    fd = ::open(path.c_str(), flags, 0600);  // a received file is the user's alone, never executable
    if (fd >= 0) break;
    if (overwrite || errno != EEXIST || n > kMaxFreeNames) throw std::runtime_error("创建文件错误");
    path = base + std::to_string(n) + ext;
  }
  // Sets the full length at once so chunks can land at any offset in any order; the unlink keeps
  // no empty file behind on failure.
  if (::ftruncate(fd, fileSize) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error("创建文件错误");
  }
  Close();
  fd_ = fd;
  fileID_ = fileID;
  peerID_ = peerID;
  teamID_ = teamID;
  localPath_ = path;
  fileName_ = NamePart(path);
  offline_ = offline;
  InitChunks(fileSize);
}

int64_t TzpNetFile::ChunkBytes(int32_t index) const {
  if (index < 0 || index >= ChunkCount()) return 0;
  if (index + 1 < ChunkCount()) return kChunkSize;
  // The tail is what remains after the full chunks: with 3 chunks of a 10485760-byte file,
  // 10485760 - 2*4194304 = 2097152.
  return fileSize_ - int64_t(index) * kChunkSize;
}

ZpCommand TzpNetFile::ChunkCommand() const {
  if (!teamID_.empty()) return ZpCommand::cmdTeamFileChunk;
  return offline_ ? ZpCommand::cmdOfflineFileChunk : ZpCommand::cmdFileChunk;
}

// Every chunk state change passes through here, because doneCount_ is only adjusted here.
void TzpNetFile::SetChunk(size_t index, uint8_t state) {
  uint8_t& s = chunks_[index];
  if (s == kDone && state != kDone) --doneCount_;
  if (s != kDone && state == kDone) ++doneCount_;
  s = state;
}

bool TzpNetFile::HasWaitingChunk() const {
  return std::find(chunks_.begin(), chunks_.end(), kWaiting) != chunks_.end();
}

bool TzpNetFile::ReadNextChunk(TzpNetPacket& packet, uint32_t generation, int32_t* chunkIndex) {
  if (fd_ < 0) return false;
  // The scan starts just after the last chunk handed out, so chunks go in order, then wraps to
  // pick up ones put back to waiting earlier in the file.
  auto it = std::find(chunks_.begin() + std::min(cursor_, chunks_.size()), chunks_.end(), kWaiting);
  if (it == chunks_.end()) it = std::find(chunks_.begin(), chunks_.end(), kWaiting);
  if (it == chunks_.end()) return false;
  const int32_t index = static_cast<int32_t>(it - chunks_.begin());
  const int64_t want = ChunkBytes(index);

  packet.SetCommand(Code(ChunkCommand()));
  packet.BeginWrite(1);
  WriteFileChunkHeader(packet, {teamID_.empty() ? peerID_ : teamID_, fileID_, index, int32_t(want)});
  const size_t at = packet.Position();
  // The packet is grown to take the chunk, and pread fills it in place; the loop retries on EINTR
  // and continues after short reads.
  packet.SetSize(at + size_t(want));
  uint8_t* dst = packet.Memory() + at;
  int64_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd_, dst + got, size_t(want - got), off_t(int64_t(index) * kChunkSize + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  // A file that shrank since it was offered cannot be sent as offered.
  if (got != want) throw std::runtime_error("读取文件错误");
  if (CutsFrame(dst, size_t(want))) throw std::runtime_error(kMarkerInFile);
  packet.SetPosition(at + size_t(want));

  // The state changes only after both checks passed, so a throw leaves the chunk waiting.
  SetChunk(size_t(index), kHandedOut);
  chunkGeneration_[size_t(index)] = generation;
  cursor_ = size_t(index) + 1;
  if (chunkIndex) *chunkIndex = index;
  return true;
}

bool TzpNetFile::WriteChunk(TzpNetPacket& packet) {
  if (fd_ < 0) return false;
  // The 8 bytes are the index and length, two int32 values.
  if (packet.Stream().Remaining() < 8) return false;
  const int32_t index = packet.ReadInt32();
  const int32_t count = packet.ReadInt32();
  if (index < 0 || index >= ChunkCount()) return false;
  // The exact length of this chunk, all of it inside the frame (before its end marker).
  if (count <= 0 || int64_t(count) != ChunkBytes(index)) return false;
  // Requiring the end marker after the chunk bytes keeps the write inside this frame.
  if (packet.Stream().Remaining() < size_t(count) + kEndMarkerLen) return false;
  const uint8_t* src = packet.Memory() + packet.Position();
  int64_t put = 0;
  while (put < count) {
    ssize_t n = ::pwrite(fd_, src + put, size_t(count - put), off_t(int64_t(index) * kChunkSize + put));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes reports ENOSPC, since errno need not be set then.
    if (n <= 0) throw std::runtime_error(std::string("写文件错误:") + std::strerror(n < 0 ? errno : ENOSPC));
    put += n;
  }
  packet.SetPosition(packet.Position() + size_t(count));
  SetChunk(size_t(index), kDone);
  return UpdateProgress();
}

bool TzpNetFile::MarkChunkSent(int32_t index, uint32_t generation, bool delivered) {
  if (index < 0 || index >= ChunkCount()) return false;
  const size_t i = size_t(index);
  // Only the answer to the chunk's latest send counts; an older one changes nothing.
  if (chunks_[i] != kHandedOut || chunkGeneration_[i] != generation) return false;
  if (delivered) {
    SetChunk(i, kDone);
    // Only the newest kRedoTailChunks completions are remembered, for RewindLost to send again.
    recentDone_.emplace_back(index, generation);
    if (recentDone_.size() > kRedoTailChunks) recentDone_.pop_front();
  } else {
    SetChunk(i, kWaiting);
  }
  return UpdateProgress();
}

// Chunks handed out on other connections keep their state; recentDone_ is emptied whatever
// generation its entries carry.
bool TzpNetFile::RewindLost(uint32_t generation) {
  if (IsComplete()) return false;  // finished and reported: nothing of it is sent again
  bool any = false;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (chunks_[i] == kHandedOut && chunkGeneration_[i] == generation) {
      SetChunk(i, kWaiting);
      any = true;
    }
  }
  for (auto& [index, gen] : recentDone_) {
    if (gen == generation && chunks_[size_t(index)] == kDone) {
      SetChunk(size_t(index), kWaiting);
      any = true;
    }
  }
  recentDone_.clear();
  if (any) {
    // The cursor goes back to 0 so ReadNextChunk finds the rewound chunks, which may lie before
    // it.
    cursor_ = 0;
    UpdateProgress();
  }
  return any;
}

size_t TzpNetFile::Redo(const std::vector<int32_t>& indexes) {
  // A finished send closed its file: open it again to send the chunks once more.
  if (fd_ < 0 && sending_) fd_ = ::open(localPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return 0;
  size_t taken = 0;
  for (int32_t index : indexes) {
    // Only done chunks are taken, so a chunk that is waiting or in flight is not counted twice.
    if (index < 0 || index >= ChunkCount() || chunks_[size_t(index)] != kDone) continue;
    SetChunk(size_t(index), kWaiting);
    ++taken;
  }
  if (taken) {
    cursor_ = 0;
    UpdateProgress();
  }
  return taken;
}

size_t TzpNetFile::SendOnly(const std::vector<int32_t>& indexes) {
  // Everything is marked done first, so the listed indexes are the only ones left to send;
  // duplicates count once because the second one is no longer done.
  for (size_t i = 0; i < chunks_.size(); ++i) SetChunk(i, kDone);
  size_t waiting = 0;
  for (int32_t index : indexes) {
    if (index < 0 || index >= ChunkCount() || chunks_[size_t(index)] != kDone) continue;
    SetChunk(size_t(index), kWaiting);
    ++waiting;
  }
  cursor_ = 0;
  UpdateProgress();
  return waiting;
}

std::vector<int32_t> TzpNetFile::MissingChunks() const {
  std::vector<int32_t> out;
  for (size_t i = 0; i < chunks_.size(); ++i)
    if (chunks_[i] != kDone) out.push_back(int32_t(i));
  return out;
}

bool TzpNetFile::UpdateProgress() {
  const size_t total = chunks_.size();
  // With 2 of 3 chunks done this gives 66.67; an empty record stays at 0.
  percentage_ = total ? float(double(doneCount_) * 100.0 / double(total)) : 0.0f;
  transferred_ = int64_t(doneCount_) * kChunkSize;
  // A done tail chunk counted as full is corrected down: 3 done chunks of the 10485760-byte file
  // give 12582912 - 2097152 = 10485760.
  if (total && chunks_.back() == kDone) transferred_ -= kChunkSize - ChunkBytes(int32_t(total - 1));
  speedText_ = SpeedText();
  if (total && doneCount_ == total) {
    Close();
    return true;
  }
  return false;
}

std::string TzpNetFile::SpeedText() const {
  // Whole seconds only: 10485760 bytes after 4.9 s counts 4 s, 2621440 B/s, shown as "2.5M/s".
  const uint64_t seconds = (clock_() - startTick_) / 1000;
  if (seconds == 0) return {};
  return zp::FormatRate(transferred_ / int64_t(seconds));
}

// Close comes first so the descriptor is not left open on the unlinked file.
void TzpNetFile::DeleteLocalFile() {
  Close();
  if (!localPath_.empty()) ::unlink(localPath_.c_str());
}
