#pragma once
// A self-sizing thread pool: one dispatcher thread (the pool object itself) hands items, one at a
// time and with a synchronous pick-up confirmation, from the pool port to a variable set of
// workers waiting on the worker port. Workers grow by one when an item is not picked up in time
// while all are busy, and are trimmed lazily when too many sit idle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TzpLock.h"
#include "net/TzpEvent.h"
#include "net/TzpIOCP.h"
#include "net/TzpThread.h"

class TzpPoolWorkerThread;
class TzpThreadPool;

// What the dispatcher and the workers share. Workers keep it alive, so that a worker the pool
// abandoned at shutdown never touches freed memory when it finally returns.
struct TzpPoolShared {
  explicit TzpPoolShared(TzpLock* l) : lock(l) {}
  TzpEvent shutdown{ZpEventReset::kManual};
  TzpEvent dispatchComplete{ZpEventReset::kManual};
  TzpEvent noThreads{ZpEventReset::kManual};
  TzpLock* lock;
  TzpIOCP workerPort;
  TzpIOCP poolPort;
  std::vector<TzpPoolWorkerThread*> running ZP_GUARDED_BY(lock);
  std::atomic<int32_t> active{0};

  // Worker registration: the first running worker clears the no-threads event, the last sets it.
  void Started(TzpPoolWorkerThread* w);
  void Stopped(TzpPoolWorkerThread* w);
};

class TzpThreadPool : public TzpThread {
 public:
  TzpThreadPool(TzpLockMgr* lockMgr, uint32_t initialThreads, uint32_t minThreads, uint32_t maxThreads,
                uint32_t maxDormantThreads, uint32_t poolMaintPeriod, uint32_t dispatchTimeout,
                uint32_t maxThreadsDispatchTimeout);
  ~TzpThreadPool() override;

  // Queues an item for a worker; returns at once. Any thread. Key 0 is refused.
  void Dispatch(uintptr_t completionKey, uint32_t bytes, void* overlapped);
  // A new, not started worker; the base has none to give and raises.
  virtual TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                                  TzpThreadPool* pool);
  // Stops the dispatcher and every worker; with `terminateOnTimeout`, workers still running after
  // the time-out are abandoned and no longer waited for.
  void WaitForShutdownToComplete(uint32_t timeoutMs, ZpOnTimeout onTimeout);

  void ThreadStarted(TzpPoolWorkerThread* w);
  void ThreadStopped(TzpPoolWorkerThread* w);
  void IncrementActive() { shared_->active.fetch_add(1); }
  void DecrementActive() { shared_->active.fetch_sub(1); }

  // How many idle workers one maintenance pass stops.
  static uint32_t DormantStopCount(size_t running, int32_t active, uint32_t minThreads, uint32_t maxDormant);

  size_t RunningCount();
  int32_t ActiveCount() const { return shared_->active.load(); }
  size_t CreatedCount();
  uint32_t MaxThreads() const { return maxThreads_; }

 protected:
  void Run() override;
  std::shared_ptr<TzpPoolShared> Shared() const { return shared_; }

 private:
  void HandleDispatch(uintptr_t key, uint32_t bytes, void* overlapped);
  void HandleDormantThreads();
  void StartWorkerThread();
  void TerminateWorkers();

  std::shared_ptr<TzpPoolShared> shared_;
  std::vector<TzpPoolWorkerThread*> created_ ZP_GUARDED_BY(shared_->lock);
  const uint32_t initialThreads_, minThreads_, maxThreads_, maxDormantThreads_;
  const uint32_t poolMaintPeriod_, dispatchTimeout_, maxThreadsDispatchTimeout_;
};

class TzpPoolWorkerThread : public TzpThread {
 public:
  TzpPoolWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete, TzpThreadPool* pool);
  // The work of one item; the base has none and raises.
  virtual void Process(uintptr_t completionKey, uint32_t bytes, void* overlapped);

 protected:
  void Run() override;
  TzpThreadPool* Pool() const { return pool_; }

 private:
  friend class TzpThreadPool;
  std::shared_ptr<TzpPoolShared> shared_;
  TzpEvent* dispatchComplete_;
  TzpIOCP* workerPort_;
  TzpThreadPool* pool_;
};
