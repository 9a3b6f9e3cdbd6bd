/*
 * Implements the self-sizing pool. Dispatch posts items to poolPort. The pool's own thread takes
 * them one at a time, and HandleDispatch forwards each one to workerPort and waits for the pick-up
 * event, starting one more worker if nobody picks the item up in time. Idle waits and maintenance
 * ticks trim surplus workers by posting key-0 stop items. Workers register in the shared running
 * list, count themselves active while processing and deregister on exit; the last one to leave
 * sets noThreads, which the dispatcher waits for at shutdown.
 */
#include "net/TzpThreadPool.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ZpSystem.h"

TzpThreadPool::TzpThreadPool(TzpLockMgr* lockMgr, uint32_t initialThreads, uint32_t minThreads,
                             uint32_t maxThreads, uint32_t maxDormantThreads, uint32_t poolMaintPeriod,
                             uint32_t dispatchTimeout, uint32_t maxThreadsDispatchTimeout)
    : shared_(std::make_shared<TzpPoolShared>(lockMgr->GetLock(this))),
      initialThreads_(initialThreads),
      minThreads_(minThreads),
      maxThreads_(maxThreads),
      maxDormantThreads_(maxDormantThreads),
      poolMaintPeriod_(poolMaintPeriod),
      dispatchTimeout_(dispatchTimeout),
      maxThreadsDispatchTimeout_(maxThreadsDispatchTimeout) {
  // No worker runs yet, so noThreads starts set; the first Started clears it.
  shared_->noThreads.Set();
  // The pick-up confirmation: set as a worker takes an item, also when the item is handed to a
  // worker already waiting, so that the dispatcher need not wait for that worker to run.
  shared_->workerPort.SetTakenEvent(&shared_->dispatchComplete);
}

TzpThreadPool::~TzpThreadPool() {
  // Shuts down first if workers are still registered, then waits for the dispatcher before
  // deleting worker objects.
  if (RunningCount() != 0) WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
  Wait(zp::kInfinite);
  TzpAutoLock guard(shared_->lock);
  for (TzpPoolWorkerThread* w : created_) {
    // An abandoned worker still inside its work keeps its object: its thread is using it.
    if (w->Abandoned() && w->Running()) continue;
    delete w;
  }
  created_.clear();
}

void TzpThreadPool::Dispatch(uintptr_t completionKey, uint32_t bytes, void* overlapped) {
  // Key 0 is the wake and stop item on both ports; a dispatched 0 would reach a worker as a stop.
  if (completionKey == 0)
    throw std::runtime_error("TzpThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  shared_->poolPort.PostStatus(completionKey, bytes, overlapped);
}

TzpPoolWorkerThread* TzpThreadPool::CreateWorkerThread(TzpIOCP*, TzpEvent*, TzpThreadPool*) {
  throw std::runtime_error("没有重写TzpThreadPool::CreateWorkerThread方法");
}

void TzpThreadPool::WaitForShutdownToComplete(uint32_t timeoutMs, ZpOnTimeout onTimeout) {
  shared_->shutdown.Set();
  shared_->poolPort.PostStatus(0);  // wakes the dispatcher at once instead of at its next maintenance
  // On a time-out with kAbandon the workers are detached and noThreads is set, so the final wait
  // only waits for the dispatcher to leave.
  if (!Wait(timeoutMs) && onTimeout == ZpOnTimeout::kAbandon) TerminateWorkers();
  Wait(zp::kInfinite);
}

void TzpPoolShared::Started(TzpPoolWorkerThread* w) {
  TzpAutoLock guard(lock);
  if (running.empty()) noThreads.Reset();
  running.push_back(w);
}

void TzpPoolShared::Stopped(TzpPoolWorkerThread* w) {
  TzpAutoLock guard(lock);
  auto it = std::find(running.begin(), running.end(), w);
  // A worker may already be gone from the list, for example after TerminateWorkers cleared it.
  if (it != running.end()) running.erase(it);
  if (running.empty()) noThreads.Set();
}

void TzpThreadPool::ThreadStarted(TzpPoolWorkerThread* w) { shared_->Started(w); }
void TzpThreadPool::ThreadStopped(TzpPoolWorkerThread* w) { shared_->Stopped(w); }

size_t TzpThreadPool::RunningCount() {
  TzpAutoLock guard(shared_->lock);
  return shared_->running.size();
}

size_t TzpThreadPool::CreatedCount() {
  TzpAutoLock guard(shared_->lock);
  return created_.size();
}

void TzpThreadPool::Run() {
  try {
    for (uint32_t i = 0; i < initialThreads_; ++i) StartWorkerThread();
    uint64_t lastMaint = zp::TickCount64();
    while (!shared_->shutdown.IsSet()) {
      uintptr_t key = 0;
      uint32_t bytes = 0;
      void* ov = nullptr;
      // The wait times out after poolMaintPeriod_ ms without items, and a time-out counts as an
      // idle pass that runs the trimming.
      bool got = shared_->poolPort.GetStatus(key, bytes, ov, poolMaintPeriod_);
      if (shared_->shutdown.IsSet()) break;
      if (got) {
        HandleDispatch(key, bytes, ov);
        // Under steady traffic the wait rarely times out, so trimming also runs on items. For
        // example, with a period of 1000 and the last pass 1200 ms ago, it runs now.
        if (zp::TickCount64() - lastMaint >= poolMaintPeriod_) {
          HandleDormantThreads();
          lastMaint = zp::TickCount64();
        }
      } else {
        HandleDormantThreads();
      }
    }
    size_t n = RunningCount();
    // One stop item goes to each registered worker, and noThreads is set when the last one
    // deregisters.
    for (size_t i = 0; i < n; ++i) shared_->workerPort.PostStatus(0);
    shared_->noThreads.Wait();
  } catch (const std::exception&) {
  }
}

void TzpThreadPool::HandleDispatch(uintptr_t key, uint32_t bytes, void* overlapped) {
  // The event is reset before posting, so only this item's pick-up can set it.
  shared_->dispatchComplete.Reset();
  shared_->workerPort.PostStatus(key, bytes, overlapped);
  uint32_t timeout = dispatchTimeout_;
  // At full size no worker can be added, so the wait is longer: for example, 100 plus 400 gives
  // 500 ms.
  if (static_cast<uint32_t>(shared_->active.load()) == maxThreads_) timeout += maxThreadsDispatchTimeout_;
  bool started = false;
  for (;;) {
    int r = zp::ZpEvent::WaitForAny({shared_->dispatchComplete.GetHandle(), shared_->shutdown.GetHandle()},
                                    timeout);
    // 0 is the pick-up and 1 is shutdown; either one ends the dispatch, while a time-out waits
    // again.
    if (r == 0 || r == 1) return;
    size_t running = RunningCount();
    // A worker is added at most once per item, and only when every running worker is busy and the
    // maximum is not reached. For example, 4 running, 4 active and a maximum of 8 start a fifth.
    if (!started && running == static_cast<size_t>(shared_->active.load()) && running < maxThreads_) {
      StartWorkerThread();
      started = true;
    }
  }
}

uint32_t TzpThreadPool::DormantStopCount(size_t running, int32_t active, uint32_t minThreads,
                                         uint32_t maxDormant) {
  if (running <= minThreads) return 0;
  int64_t dormant = static_cast<int64_t>(running) - active;
  if (dormant <= static_cast<int64_t>(maxDormant)) return 0;
  // For example, 10 running, 2 active and maxDormant 3 give 8 dormant, so (8 - 3) / 2 + 1 = 3
  // stops.
  return static_cast<uint32_t>((dormant - maxDormant) / 2 + 1);
}

void TzpThreadPool::HandleDormantThreads() {
  uint32_t stops = DormantStopCount(RunningCount(), shared_->active.load(), minThreads_, maxDormantThreads_);
  // Each stop item ends whichever idle worker takes it; a busy worker sees it only after finishing
  // its item.
  for (uint32_t i = 0; i < stops; ++i) shared_->workerPort.PostStatus(0);
}

void TzpThreadPool::StartWorkerThread() {
  TzpPoolWorkerThread* w = CreateWorkerThread(&shared_->workerPort, &shared_->dispatchComplete, this);
  if (!w) return;
  // The block is handed over before Start, because the worker's Run copies it first thing.
  w->shared_ = shared_;
  {
    TzpAutoLock guard(shared_->lock);
    created_.push_back(w);
  }
  // Registered before its thread runs, so that a shutdown right after counts it and posts it a
  // stop item.
  shared_->Started(w);
  try {
    w->Start();
  } catch (...) {
    // A failed start deregisters the worker so that the count and noThreads stay right; the object
    // stays in created_ for the destructor to delete.
    shared_->Stopped(w);
    throw;
  }
}

void TzpThreadPool::TerminateWorkers() {
  TzpAutoLock guard(shared_->lock);
  // Detached workers are forgotten; any still inside Process finish alone and skip Stopped.
  for (TzpPoolWorkerThread* w : shared_->running) w->Terminate(0);
  shared_->running.clear();
  shared_->noThreads.Set();
}

TzpPoolWorkerThread::TzpPoolWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete, TzpThreadPool* pool)
    : dispatchComplete_(dispatchComplete), workerPort_(workerPort), pool_(pool) {}

void TzpPoolWorkerThread::Process(uintptr_t, uint32_t, void*) {
  throw std::runtime_error("没有重写TzpPoolWorkerThread::Process方法");
}

void TzpPoolWorkerThread::Run() {
  // Everything here goes through the shared block, which outlives an abandoning pool.
  std::shared_ptr<TzpPoolShared> shared = shared_;  // registered by the pool before the start
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* ov = nullptr;
    try {
      if (!workerPort_->GetStatus(key, bytes, ov, zp::kInfinite)) break;
    } catch (const std::exception&) {
      break;
    }
    // The port has set the dispatch-complete event as this item was taken.
    if (key == 0) break;
    // Active is counted only around Process, and HandleDispatch compares it with the running count
    // to decide whether to grow.
    shared->active.fetch_add(1);
    try {
      Process(key, bytes, ov);
    } catch (const std::exception&) {
    }
    shared->active.fetch_sub(1);
    if (Abandoned()) return;  // the pool no longer counts this worker
  }
  // Deregisters on a normal exit, so the running count and noThreads stay in step.
  shared->Stopped(this);
}
