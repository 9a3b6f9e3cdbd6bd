/*
 * Runs the file-server connection: the socket thread in Run waits on shutdown, connect and work
 * events, and on each wake handles a connect, pumps one packet or writes a heartbeat. Each
 * established connection gets a generation number stored on its unit; login replies, chunk
 * completions and close reports from an older generation are ignored or make their chunks wait
 * again. A send moves between sending_ (chunks left to hand out) and waiting_ (all handed out);
 * Pump writes queued control packets before chunks and caps the chunks in flight. Receives are
 * written by OnChunkReceived and watched for idleness. Records, lists and counters are changed
 * under lock_.
 */
#include "filetransfer/TzpFileSocket.h"

#include <algorithm>
#include <thread>

#include "foundation/TzpException.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpNetEventSink.h"
#include "ports/TzpUiPorts.h"
#include "ports/ZpConnectionKind.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"
#include "storage/TzpClientConfig.h"

TzpFileSocket::TzpFileSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                             TzpFileSocketOptions options, const TzpClientConfig& config,
                             const TzpGlobalVars& globals, TzpNetEventSink& sink, TzpUiPorts& ui)
    : TzpSocketServer(lockMgr, pool, kMaxPooledUnits, packets),
      options_(std::move(options)),
      config_(config),
      globals_(globals),
      sink_(sink),
      ui_(ui),
      lock_(lockMgr->GetLock(this)),
      heartbeat_(NewPacket(ZpCommand::cmdHeartbeat)) {
  // Without a clock the system tick count is used.
  if (!options_.clock) options_.clock = [] { return zp::TickCount64(); };
  // A cap of zero would block chunk streaming forever, so at least one chunk may be in flight.
  if (options_.maxChunksInFlight == 0) options_.maxChunksInFlight = 1;
}

TzpFileSocket::~TzpFileSocket() {
  // The thread is stopped first so it no longer walks the lists; the lists hold raw pointers into
  // sends_ and receives_, so they are cleared before the maps.
  WaitForShutdownToComplete();
  TzpAutoLock guard(lock_);
  queue_.clear();
  sending_.clear();
  waiting_.clear();
  receiving_.clear();
  sends_.clear();
  receives_.clear();
}

void TzpFileSocket::PostToPanel(const std::string& fileID, uint32_t message, const std::string& text) {
  ui_.FileEvent(message, fileID, text);
}

void TzpFileSocket::OnError(const std::string& text) { sink_.PostLog(text); }

TzpRef<TzpNetPacket> TzpFileSocket::NewPacket(ZpCommand command) {
  TzpRef<TzpNetPacket> p = TzpRef<TzpNetPacket>::Adopt(Packets()->Get(false));
  p->SetCommand(Code(command));
  p->BeginWrite(1);
  return p;
}

void TzpFileSocket::ConnectFileServer() {
  {
    TzpAutoLock guard(lock_);
    // Clears a pending delayed reconnect so ReconnectWhenDue does not connect a second time.
    reconnectAt_ = 0;
  }
  // The unit learns its socket when it is established (OnConnected).
  Connect(config_.server, static_cast<uint16_t>(globals_.GetFilePort()), ZpWriteNotify::kNotify, kKindFile);
}

void TzpFileSocket::ReconnectFileServer() {
  StopSocket();
  ConnectFileServer();
}

// ---- connection life ----

void TzpFileSocket::OnConnected(TzpCommUnit* unit) {
  {
    TzpAutoLock guard(lock_);
    // A stale or invalid unit (one already replaced) gets no generation and no login.
    if (!unit->IsValid() || unit != GetCurrentUnit()) return;
    if (finishing_) {
      // Finish came while connecting: no login; the close ends this connection at once.
      unit->Shutdown(zp::kSdSend);
      return;
    }
    // The generation lets later callbacks tell connections apart: the first connection gets 1, the
    // next after a drop gets 2, and completions still arriving from unit 1 then no longer count.
    currentGen_ = ++lastGen_;
    unit->SetUserValue(currentGen_);
    unit->SetUserObject(this);
    // A fresh connection has no chunks on it yet.
    inFlight_ = 0;
    loggedIn_ = false;
  }
  connected_ = true;
  WriteLogin(unit);
}

void TzpFileSocket::SetLoginToken(const std::string& token) {
  TzpAutoLock guard(lock_);
  // A token over kMaxLoginTokenBytes is dropped whole, not cut, so the login then carries only the
  // user id.
  loginToken_ = token.size() <= kMaxLoginTokenBytes ? token : std::string();
}

void TzpFileSocket::WriteLogin(TzpCommUnit* unit) {
  TzpRef<TzpNetPacket> login = NewPacket(ZpCommand::cmdFileLogin);
  login->WriteText(globals_.GetUserID());
  {
    TzpAutoLock guard(lock_);
    // Only for a server that gave one: otherwise 251 stays as it always was.
    if (!loginToken_.empty()) login->WriteText(loginToken_);
  }
  unit->Write(login.get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
}

void TzpFileSocket::OnLoginReply(TzpCommUnit* unit) {
  {
    TzpAutoLock guard(lock_);
    // Only a reply on the current connection counts; currentGen_ is 0 while there is none.
    if (unit != GetCurrentUnit() || currentGen_ == 0 || unit->UserValue() != currentGen_) return;
    loggedIn_ = true;
    const uint64_t now = options_.clock();
    // Time spent logged out does not count toward a receive's idle limit.
    for (Entry* e : receiving_) e->lastActivity = now;  // idle time counts while logged in only
    // Pump stays blocked until login; this wakes it.
    workEvent_.Set();
  }
  PostToPanel({}, kMsgFileLoggedIn);
}

void TzpFileSocket::OnClosed(TzpCommUnit* unit) {
  // Under the lock, so that no writer of this socket meets the unit being let go.
  TzpAutoLock guard(lock_);
  TzpCommUnit* current = GetCurrentUnit();
  // A null unit, or no current unit, is still treated as the loss of the current connection.
  if (unit && current && current != unit) return;  // a late report of a replaced connection
  const bool wasLoggedIn = loggedIn_.load();
  // Chunks handed out under the old generation are rewound before currentGen_ is cleared.
  LoseConnection(currentGen_);
  currentGen_ = 0;
  connected_ = false;
  loggedIn_ = false;
  if (finishing_) return;
  // A logged-in connection that drops is made again at once; one closed before its login was
  // answered waits kRefusedReconnectMs, which the thread picks up through IdleWaitMs and
  // ReconnectWhenDue.
  if (wasLoggedIn) {
    ReconnectFileServer();
  } else {
    // Refused, or not yet taken: no quick round of connections, the socket thread connects later.
    reconnectAt_ = options_.clock() + kRefusedReconnectMs;
    // Wakes the thread so it recomputes its wait from reconnectAt_.
    workEvent_.Set();
  }
}

bool TzpFileSocket::ReconnectPending() {
  TzpAutoLock guard(lock_);
  return reconnectAt_ != 0;
}

uint32_t TzpFileSocket::IdleWaitMs() {
  TzpAutoLock guard(lock_);
  if (reconnectAt_ == 0) return options_.heartbeatIdleMs;
  const uint64_t now = options_.clock();
  // With heartbeatIdleMs 10000: due in 300 ms gives 300; already overdue gives 1 so the thread
  // wakes almost at once; due in a minute is capped at 10000.
  const uint64_t left = reconnectAt_ > now ? reconnectAt_ - now : 1;
  return static_cast<uint32_t>(std::clamp<uint64_t>(left, 1, options_.heartbeatIdleMs));
}

void TzpFileSocket::ReconnectWhenDue() {
  {
    TzpAutoLock guard(lock_);
    if (reconnectAt_ == 0 || finishing_ || options_.clock() < reconnectAt_) return;
    // Cleared under the lock so one due time makes one reconnect; the reconnect itself runs
    // outside the lock.
    reconnectAt_ = 0;
  }
  ReconnectFileServer();
}

bool TzpFileSocket::IsFlushed() {
  TzpAutoLock guard(lock_);
  TzpCommUnit* unit = GetCurrentUnit();
  // With no connection nothing more can be written, so it counts as flushed.
  if (!unit || !connected_.load()) return true;  // nothing can go out any more
  // Control queue, chunks left to hand out, chunks awaiting completion and the unit's own pending
  // writes must all be empty.
  return queue_.empty() && sending_.empty() && inFlight_ == 0 && unit->OutstandingWrites() == 0;
}

void TzpFileSocket::Finish() {
  TzpAutoLock guard(lock_);
  finishing_ = true;
  // Half-closes the send side; the close that follows finds finishing_ set and makes no new
  // connection.
  if (TzpCommUnit* unit = GetCurrentUnit(); unit && connected_.load()) unit->Shutdown(zp::kSdSend);
}

void TzpFileSocket::LoseConnection(uint32_t generation) {
  // Runs under lock_ (from OnClosed); the in-flight count belonged to the lost connection.
  inFlight_ = 0;
  // Generation 0 means no connection was established, so no chunk carries it.
  if (generation == 0) return;
  std::vector<Entry*> back;
  for (Entry* e : waiting_)
    if (!e->failed && e->file->RewindLost(generation)) back.push_back(e);
  for (Entry* e : sending_)
    if (!e->failed) e->file->RewindLost(generation);
  // Files that had handed everything out go before the rest again, in their order.
  for (Entry* e : back) Erase(waiting_, e);
  // They go in front in their waiting_ order: waiting_ [A, B] and sending_ [C] become sending_ [A,
  // B, C].
  sending_.insert(sending_.begin(), back.begin(), back.end());
  if (!sending_.empty()) workEvent_.Set();
}

// ---- control packets and the pump ----

void TzpFileSocket::QueuePacket(TzpRef<TzpNetPacket> packet) {
  TzpAutoLock guard(lock_);
  queue_.push_back(std::move(packet));
  // The event wakes Pump, which writes control packets before any chunk.
  workEvent_.Set();
}

size_t TzpFileSocket::QueuedCount() {
  TzpAutoLock guard(lock_);
  return queue_.size();
}

uint32_t TzpFileSocket::ChunksInFlight() {
  TzpAutoLock guard(lock_);
  return inFlight_;
}

void TzpFileSocket::Run() {
  try {
    uint32_t pause = 0;
    while (!ShutdownEvent().IsSet()) {
      if (pause) {
        // The pause waits on shutdown only, so after a pump round the thread yields kPumpPauseMs
        // (kPacketRetryMs when no packet was free) while the work event stays set.
        if (zp::ZpEvent::WaitForAny({ShutdownEvent().GetHandle()}, pause) == 0) break;
        pause = 0;
      }
      // 0 is shutdown, 1 connect, 2 work; any other return, such as the timeout from IdleWaitMs,
      // sends a heartbeat.
      int r = zp::ZpEvent::WaitForAny(
          {ShutdownEvent().GetHandle(), ConnectEvent().GetHandle(), workEvent_.GetHandle()}, IdleWaitMs());
      if (r == 0) break;
      if (r == 1) {
        OnClientExecute();
      } else if (r == 2) {
        PumpResult result = Pump();
        if (result == PumpResult::kWorked) pause = kPumpPauseMs;
        if (result == PumpResult::kNoPacket) pause = kPacketRetryMs;
      } else {
        WriteHeartbeat();
      }
      ReconnectWhenDue();
      // The idle check runs at most once per kIdleCheckMs, after whatever woke the thread.
      if (options_.clock() - lastIdleCheck_ >= kIdleCheckMs) CheckIdleReceives();
    }
  } catch (const TzpException& e) {
    OnError("TzpFileSocket::Execute() - Exception: " + e.Location() + " - " + std::to_string(e.ErrorCode()));
  } catch (...) {
    OnError("TzpFileSocket::Execute() - Unexpected exception");
  }
}

void TzpFileSocket::WriteHeartbeat() {
  TzpAutoLock guard(lock_);
  TzpCommUnit* unit = GetCurrentUnit();
  if (!connected_.load() || !unit) return;
  // The heartbeat of last time may still be in flight: a packet carries one write at a time.
  TzpRef<TzpNetPacket> out =
      heartbeat_->RefCount() > 1 ? TzpRef<TzpNetPacket>::Adopt(heartbeat_->CloneFinished()) : heartbeat_;
  unit->Write(out.get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
}

TzpFileSocket::PumpResult TzpFileSocket::Pump() {
  TzpAutoLock guard(lock_);
  TzpCommUnit* unit = GetCurrentUnit();
  // Nothing but the login goes out before the server has accepted it. Whatever changes that
  // (login, queueing, a free slot) sets the event again under this lock.
  if (!unit || currentGen_ == 0 || !loggedIn_.load()) {
    workEvent_.Reset();
    return PumpResult::kBlocked;
  }
  if (!queue_.empty()) {
    const TzpRef<TzpNetPacket>& p = queue_.front();
    // A queued packet also held elsewhere is written as a copy, by the same rule as the heartbeat.
    TzpRef<TzpNetPacket> out = p->RefCount() > 1 ? TzpRef<TzpNetPacket>::Adopt(p->CloneFinished()) : p;
    if (!unit->Write(out.get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces)) {
      workEvent_.Reset();  // the connection is going; its close brings the next one
      return PumpResult::kBlocked;
    }
    // Popped only once the write was taken, so a refused packet waits for the next connection.
    queue_.pop_front();
    return PumpResult::kWorked;
  }
  // OnPacketSent sets the event again when a completion frees a slot.
  if (sending_.empty() || inFlight_ >= options_.maxChunksInFlight) {
    workEvent_.Reset();
    return PumpResult::kBlocked;
  }
  TzpRef<TzpNetPacket> packet = TzpRef<TzpNetPacket>::Adopt(Packets()->Get(true));
  // No bounded packet free: Run pauses kPacketRetryMs with the event still set, so the chunk is
  // tried again.
  if (!packet) return PumpResult::kNoPacket;
  Entry* e = sending_.front();
  try {
    int32_t index = -1;
    // Only the front file streams, so files go one after another; when it has handed out every
    // chunk it moves to waiting_.
    if (e->file->ReadNextChunk(*packet, currentGen_, &index)) {
      try {
        unit->Write(packet.get(), ZpIfClosed::kRaise, ZpSplit::kWhole);  // a chunk goes out as one send
        ++inFlight_;
      } catch (const TzpException&) {
        // The connection is going: the chunk waits for the next one.
        e->file->MarkChunkSent(index, currentGen_, false);
        workEvent_.Reset();
      }
    } else {
      MoveToWaiting(e);
    }
  } catch (const std::runtime_error& err) {
    // A read error fails the send; the round still counts as work.
    Fail(e, kMsgTcpSendFailed, err.what());
  }
  return PumpResult::kWorked;
}

void TzpFileSocket::Erase(std::vector<Entry*>& list, Entry* e) {
  list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

void TzpFileSocket::MoveToWaiting(Entry* e) {
  Erase(sending_, e);
  // An entry appears in waiting_ at most once.
  if (std::find(waiting_.begin(), waiting_.end(), e) == waiting_.end()) waiting_.push_back(e);
}

void TzpFileSocket::Fail(Entry* e, uint32_t message, const std::string& text) {
  e->failed = true;
  // A failed send leaves sending_; its record stays in sends_ until StopSend, and later events
  // skip it through the failed flag.
  if (e->file->Sending()) MoveToWaiting(e);
  PostToPanel(e->file->FileID(), message, text);
}

void TzpFileSocket::BeginStreaming(Entry* e, bool first) {
  if (e->failed) return;
  Erase(waiting_, e);
  auto at = std::find(sending_.begin(), sending_.end(), e);
  if (at != sending_.end()) {
    // A running file keeps its place unless it must go first, in which case it moves to the front.
    if (!first) return;
    sending_.erase(at);
  }
  sending_.insert(first ? sending_.begin() : sending_.end(), e);
  workEvent_.Set();
}

// ---- sending ----

void TzpFileSocket::StartSend(const TzpChatFile& chatFile) {
  // The file is opened before the lock so disk work does not hold it; an open error propagates
  // with nothing recorded.
  auto file = std::make_unique<TzpNetFile>(options_.clock);
  file->OpenForSend(chatFile.fileID, chatFile.peerID, chatFile.teamID, chatFile.localPath, chatFile.offline);
  TzpAutoLock guard(lock_);
  auto [it, inserted] = sends_.try_emplace(chatFile.fileID);
  // A second start of the same fileID is dropped together with the file just opened; pointers to
  // map entries stay stable, which the lists rely on.
  if (!inserted) return;  // already under way
  Entry& e = it->second;
  e.file = std::move(file);
  const TzpNetFile& f = *e.file;
  if (chatFile.offline) {
    TzpRef<TzpNetPacket> p = NewPacket(ZpCommand::cmdOfflineUploadBegin);
    // Offline and team uploads are announced first and stream only after OnUploadReady reports
    // success.
    WriteFileOffer(*p, {f.PeerID(), globals_.GetUserID(), f.FileID(), f.FileName(), f.FileSize()});
    QueuePacket(std::move(p));
  } else if (chatFile.teamID.empty()) {
    BeginStreaming(&e, false);
  } else {
    TzpRef<TzpNetPacket> p = NewPacket(ZpCommand::cmdTeamUploadBegin);
    WriteFileOffer(*p, {f.TeamID(), globals_.GetUserID(), f.FileID(), f.FileName(), f.FileSize()});
    QueuePacket(std::move(p));
  }
}

void TzpFileSocket::OnUploadReady(TzpNetPacket& packet) {
  const std::string fileID = packet.ReadText();
  TzpAutoLock guard(lock_);
  auto s = sends_.find(fileID);
  if (packet.Succeeded()) {
    // Success for an unknown fileID is ignored.
    if (s != sends_.end()) BeginStreaming(&s->second, false);
    return;
  }
  // Refused: an upload (or a chunk of one) the server does not take, or a download it cannot serve.
  if (s != sends_.end()) {
    Fail(&s->second, kMsgTcpSendFailed, packet.ErrorText());
  } else if (auto r = receives_.find(fileID); r != receives_.end()) {
    Fail(&r->second, kMsgTcpRecvFailed, packet.ErrorText());
  } else {
    // A refusal for an unknown fileID is still reported, as a send failure.
    PostToPanel(fileID, kMsgTcpSendFailed, packet.ErrorText());
  }
}

void TzpFileSocket::OnPacketSent(TzpCommUnit* unit, TzpNetPacket* packet) {
  if (!IsChunkCommand(packet->Command())) return;
  // The header is parsed again to read the target (skipped), the fileID and the chunk index.
  packet->ParseHeader(0);
  packet->ReadText();
  const std::string fileID = packet->ReadText();
  const int32_t index = packet->ReadInt32();
  TzpAutoLock guard(lock_);
  const uint32_t generation = unit->UserValue();
  const bool current = generation != 0 && generation == currentGen_;
  // Completions from an older connection do not lower the count, which LoseConnection already set
  // to zero.
  if (current && inFlight_ > 0) {
    --inFlight_;
    workEvent_.Set();
  }
  auto it = sends_.find(fileID);
  if (it == sends_.end() || it->second.failed) return;
  Entry& e = it->second;
  // A send still counts only while its connection is open; otherwise the chunk waits again.
  const bool delivered = current && unit->IsValid();
  const bool done = e.file->MarkChunkSent(index, generation, delivered);
  // Undelivered chunks go back to streaming, behind the files already there.
  if (!delivered && e.file->HasWaitingChunk()) BeginStreaming(&e, false);
  PostToPanel(fileID, done ? kMsgTcpSendDone : kMsgTcpProgress);
}

bool TzpFileSocket::StopSend(const std::string& fileID) {
  TzpAutoLock guard(lock_);
  auto it = sends_.find(fileID);
  if (it == sends_.end()) return false;
  Entry* e = &it->second;
  Erase(sending_, e);
  Erase(waiting_, e);
  const TzpNetFile& f = *e->file;
  // Only complete, direct, one-to-one sends that did not fail are remembered, so ResendChunks can
  // reopen them; the oldest drops out beyond kFinishedSendsKept.
  if (!e->failed && f.IsComplete() && !f.Offline() && f.TeamID().empty()) {
    finished_.push_back({f.FileID(), f.PeerID(), f.LocalPath(), f.FileSize()});
    if (finished_.size() > kFinishedSendsKept) finished_.pop_front();
  }
  // Pointers were removed from both lists first, so no list points at the erased entry.
  sends_.erase(it);
  return true;
}

bool TzpFileSocket::ResendChunks(const std::string& fileID, const std::vector<int32_t>& indexes) {
  TzpAutoLock guard(lock_);
  if (auto it = sends_.find(fileID); it != sends_.end()) {
    Entry& e = it->second;
    if (e.failed) return false;
    e.file->Redo(indexes);
    // Asked-for chunks of a running send go out before other files.
    if (e.file->HasWaitingChunk()) BeginStreaming(&e, true);
    return true;
  }
  auto f = std::find_if(finished_.begin(), finished_.end(),
                        [&](const FinishedSend& s) { return s.fileID == fileID; });
  if (f == finished_.end()) return false;
  auto file = std::make_unique<TzpNetFile>(options_.clock);
  try {
    file->OpenForSend(f->fileID, f->peerID, {}, f->path, false);
  } catch (const std::runtime_error&) {
    return false;
  }
  // A file whose size changed since the send is not sent again.
  if (file->FileSize() != f->size) return false;  // changed since: the chunks would not fit
  // No chunk left to send: nothing is revived, yet the request succeeds.
  if (file->SendOnly(indexes) == 0) return true;
  // The revived send becomes a running entry again, and a later StopSend may remember it again.
  finished_.erase(f);
  Entry& e = sends_[fileID];
  e.file = std::move(file);
  BeginStreaming(&e, true);
  return true;
}

// ---- receiving ----

std::string TzpFileSocket::StartReceive(const TzpChatFile& chatFile, bool overwrite) {
  {
    TzpAutoLock guard(lock_);
    // A receive already under way keeps its file; its path is returned.
    if (auto it = receives_.find(chatFile.fileID); it != receives_.end()) return it->second.file->LocalPath();
  }
  auto file = std::make_unique<TzpNetFile>(options_.clock);
  // Created outside the lock so file creation does not hold it.
  file->CreateForReceive(chatFile.fileID, chatFile.peerID, chatFile.teamID, overwrite, chatFile.offline,
                         chatFile.fileSize, chatFile.localPath);
  TzpAutoLock guard(lock_);
  Entry& e = receives_[chatFile.fileID];
  e.file = std::move(file);
  e.lastActivity = options_.clock();
  // A receive started while not logged in is left out of the next login's UnfinishedReceives.
  e.startedLoggedOut = !loggedIn_.load();
  receiving_.push_back(&e);
  return e.file->LocalPath();
}

void TzpFileSocket::OnChunkReceived(TzpNetPacket& packet) {
  const std::string target = packet.ReadText();
  const std::string fileID = packet.ReadText();
  // Packets without a target or fileID are dropped.
  if (target.empty() || fileID.empty()) return;
  TzpAutoLock guard(lock_);
  auto it = receives_.find(fileID);
  // Chunks of no receive (ended, refused, never accepted) are dropped.
  if (it == receives_.end() || it->second.failed) return zp::DebugOutput("chunk of no receive " + fileID);
  Entry& e = it->second;
  TzpNetFile& f = *e.file;
  // The file must be open, the packet's command must be this file's chunk command, and a team file
  // takes chunks only for its own team.
  if (!f.IsOpen() || CommandOf(packet) != f.ChunkCommand() || (!f.TeamID().empty() && target != f.TeamID()))
    return zp::DebugOutput("chunk not for this receive " + fileID);
  bool done;
  try {
    done = f.WriteChunk(packet);
  } catch (const std::runtime_error& err) {
    Fail(&e, kMsgTcpRecvFailed, err.what());
    return;
  }
  e.lastActivity = options_.clock();
  // Any chunk resets the idle counters.
  e.idleResumes = 0;
  PostToPanel(fileID, done ? kMsgTcpRecvDone : kMsgTcpProgress);
}

bool TzpFileSocket::CancelReceive(const std::string& fileID) {
  TzpAutoLock guard(lock_);
  auto it = receives_.find(fileID);
  if (it == receives_.end()) return false;
  // The pointer leaves receiving_ before the map entry is erased.
  Erase(receiving_, &it->second);
  it->second.file->DeleteLocalFile();
  receives_.erase(it);
  return true;
}

bool TzpFileSocket::StopReceive(const std::string& fileID) {
  TzpAutoLock guard(lock_);
  auto it = receives_.find(fileID);
  if (it == receives_.end()) return false;
  Erase(receiving_, &it->second);
  receives_.erase(it);
  return true;
}

std::string TzpFileSocket::ReceivePath(const std::string& fileID) {
  TzpAutoLock guard(lock_);
  auto it = receives_.find(fileID);
  return it == receives_.end() ? std::string() : it->second.file->LocalPath();
}

bool TzpFileSocket::GetProgress(const std::string& fileID, int& percent, std::string& speed) {
  TzpAutoLock guard(lock_);
  const TzpNetFile* f = nullptr;
  if (auto s = sends_.find(fileID); s != sends_.end()) {
    f = s->second.file.get();
  } else if (auto r = receives_.find(fileID); r != receives_.end()) {
    f = r->second.file.get();
  }
  if (!f) return false;
  percent = static_cast<int>(f->Percentage());
  speed = f->Speed();
  return true;
}

std::vector<TzpUnfinishedReceive> TzpFileSocket::UnfinishedReceives(bool atLogin) {
  TzpAutoLock guard(lock_);
  std::vector<TzpUnfinishedReceive> out;
  for (Entry* e : receiving_) {
    const TzpNetFile& f = *e->file;
    const bool askedByItsStart = atLogin && e->startedLoggedOut;
    // The flag is cleared at every login call, listed or not.
    if (atLogin) e->startedLoggedOut = false;  // a later login must ask again
    if (e->failed || f.IsComplete() || askedByItsStart) continue;
    out.push_back({f.FileID(), f.PeerID(), f.TeamID(), f.Offline(), f.MissingChunks()});
  }
  return out;
}

void TzpFileSocket::CheckIdleReceives() {
  TzpAutoLock guard(lock_);
  const uint64_t now = options_.clock();
  lastIdleCheck_ = now;
  // Nothing is judged while logged out; OnLoginReply resets lastActivity when the login comes.
  if (!loggedIn_.load()) return;
  for (Entry* e : receiving_) {
    if (e->failed || e->file->IsComplete() || now - e->lastActivity < options_.receiveIdleMs) continue;
    // Reset so the next step comes only after another receiveIdleMs.
    e->lastActivity = now;
    // With maxIdleResumes 2, the first two idle periods each post kMsgTcpRecvIdle and the third
    // fails the receive.
    if (e->idleResumes >= options_.maxIdleResumes) {
      Fail(e, kMsgTcpRecvFailed, kReceiveStalled);
    } else {
      ++e->idleResumes;
      PostToPanel(e->file->FileID(), kMsgTcpRecvIdle);
    }
  }
}
