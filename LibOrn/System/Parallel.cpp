#include "LibOrn/System/Parallel.h"

#include "LibOrn/System/WorkBound.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace LibOrn {
namespace System {
namespace Parallel {

namespace {

const int c_MaxThreads = 256;

// One forEach call.  Workers that take it late find no index left; the
// shared pointer keeps it alive for them after the caller has returned.
struct t_Loop
{
  const std::function<void(int)> *work = nullptr; // the caller's, valid while ended < count
  const WorkBound *bound = nullptr;               // the caller's, valid as long as work
  int count = 0;
  std::atomic<int> next{0};
  std::atomic<int> ended{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable allEnded;
  int errorIndex = INT_MAX; // under mutex
  std::exception_ptr error; // under mutex

  // Runs indices until none is left to start.
  void drain()
  {
    for (;;) {
      const int i = next.fetch_add(1);
      if (i >= count) {
        return;
      }
      if (!failed.load()) {
        try {
          const WorkBound inherited(bound);
          WorkBound::check();
          (*work)(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (i < errorIndex) {
            errorIndex = i;
            error = std::current_exception();
          }
          failed.store(true);
        }
      }
      if (ended.fetch_add(1) + 1 == count) {
        // Under the lock, so that the caller cannot miss the wake-up between
        // its test and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        allEnded.notify_all();
      }
    }
  }

  void waitAllEnded()
  {
    std::unique_lock<std::mutex> lock(mutex);
    allEnded.wait(lock, [this] { return ended.load() == count; });
  }
};

class Pool
{
public:
  ~Pool()
  {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stopping = true;
    }
    m_Wake.notify_all();
    for (std::thread &t : m_Threads) {
      t.join();
    }
  }

  // Offers the loop to `helpers` workers, starting threads as needed.
  void post(const std::shared_ptr<t_Loop> &loop, int helpers)
  {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      while (int(m_Threads.size()) < helpers) {
        m_Threads.emplace_back([this] { workerMain(); });
      }
      for (int k = 0; k < helpers; ++k) {
        m_Queue.push_back(loop);
      }
    }
    m_Wake.notify_all();
  }

  // Takes back the offers no worker has taken yet.
  void withdraw(const std::shared_ptr<t_Loop> &loop)
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Queue.erase(std::remove(m_Queue.begin(), m_Queue.end(), loop), m_Queue.end());
  }

private:
  void workerMain()
  {
    for (;;) {
      std::shared_ptr<t_Loop> loop;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Wake.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
        if (m_Queue.empty()) {
          return;
        }
        loop = m_Queue.front();
        m_Queue.pop_front();
      }
      loop->drain();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::deque<std::shared_ptr<t_Loop>> m_Queue; // one entry per offered helper
  std::vector<std::thread> m_Threads;
  bool m_Stopping = false;
};

Pool &pool()
{
  static Pool s_Pool;
  return s_Pool;
}

} // namespace

int defaultThreads()
{
  if (const char *env = std::getenv("BRIVO_THREADS")) {
    char *end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n > 0) {
      return int(std::min<long>(n, c_MaxThreads));
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    return std::max(1, std::min(CPU_COUNT(&set), c_MaxThreads));
  }
  return std::max(1, std::min(int(std::thread::hardware_concurrency()), c_MaxThreads));
}

void forEach(int count, int threads, const std::function<void(int)> &work)
{
  const int helpers = std::min(std::min(threads, count), c_MaxThreads) - 1;
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) {
      WorkBound::check();
      work(i);
    }
    return;
  }
  std::shared_ptr<t_Loop> loop = std::make_shared<t_Loop>();
  loop->work = &work;
  loop->bound = WorkBound::current();
  loop->count = count;
  pool().post(loop, helpers);
  loop->drain();
  pool().withdraw(loop);
  loop->waitAllEnded();
  // Taken out of the loop, which a late worker may be the last to drop: the
  // exception then lives on the caller's side only.
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(loop->mutex);
    error = std::move(loop->error);
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

} // namespace Parallel
} // namespace System
} // namespace LibOrn
