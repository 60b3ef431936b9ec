/*
 * Passes layers to encoder threads and writes their results in the order of pushing. A slot sits
 * in the writing queue and, if it needs an encoding of its own, in the encoders' list too. The
 * mutex guards that list, the stop flag and each slot's result; the queue and the counters belong
 * to the calling thread.
 */
#include "libdlp/ImageSlicer/ResinLayerStream.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

#include <algorithm>
#include <chrono>

// A window of 2 with 4 threads becomes 4, so every thread can have a layer. The threads start in
// the body, when the mutex and the conditions they use exist.
ResinLayerStream::ResinLayerStream(DlpFormat &writer, int threads, size_t window, t_Check check)
    : m_Writer(writer), m_Window(std::max(window, size_t(std::max(threads, 1)))), m_Check(std::move(check))
{
  for (int i = 0; i < std::max(threads, 1); ++i) {
    m_Threads.emplace_back([this] { encoderMain(); });
  }
}

ResinLayerStream::~ResinLayerStream()
{
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stopping = true;
    m_ToEncode.clear();
  }
  m_Work.notify_all();
  for (std::thread &t : m_Threads) {
    t.join();
  }
}

void ResinLayerStream::encoderMain()
{
  for (;;) {
    t_SlotPtr slot;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      m_Work.wait(lock, [this] { return m_Stopping || !m_ToEncode.empty(); });
      if (m_Stopping) {
        return;
      }
      slot = m_ToEncode.front();
      m_ToEncode.pop_front();
    }
    DlpFormat::t_EncodedSlice encoded;
    std::exception_ptr error;
    try {
      // Expanding, checking and encoding run without the lock, so that several layers proceed at
      // once.
      const std::shared_ptr<ResinLayerStore::t_Layer> image = slot->layer->expand();
      if (m_Check) {
        m_Check(slot->index, *image);
      }
      encoded = m_Writer.encodeSlice(*image);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      slot->encoded = std::move(encoded);
      slot->error = error;
      slot->done = true;
    }
    m_Ended.notify_all();
  }
}

void ResinLayerStream::push(const ResinLayerStore::t_Coded &layer)
{
  if (m_Failed) {
    throw LibOrn::Errors::Fatal("[%s] a layer failed before: no more layers are taken",
                                m_Writer.name().c_str());
  }
  while (m_Queue.size() >= m_Window) {
    writeOldest(true);
  }
  t_SlotPtr slot = std::make_shared<t_Slot>();
  slot->layer = layer;
  slot->index = m_Pushed;
  // The cheap pointer test comes first. m_LastEncoded is only ever a slot with its own encoding,
  // so a source never has a source itself.
  if (m_LastEncoded && (m_LastEncoded->layer == layer || *m_LastEncoded->layer == *layer)) {
    slot->source = m_LastEncoded;
    ++m_Reused;
  } else {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_ToEncode.push_back(slot);
    }
    m_Work.notify_one();
    m_LastEncoded = slot;
  }
  m_Queue.push_back(slot);
  ++m_Pushed;
}

bool ResinLayerStream::writeOldest(bool wait)
{
  const t_SlotPtr slot = m_Queue.front();
  const t_SlotPtr &encoding = slot->source ? slot->source : slot;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!encoding->done) {
      if (!wait) {
        return false;
      }
      // The job's time limit keeps applying while it waits here.
      m_Ended.wait_for(lock, std::chrono::milliseconds(20));
      // The encoders need the lock to finish a slot, so it is released during the check; the loop
      // then tests done again.
      lock.unlock();
      LibOrn::System::WorkBound::check();
      lock.lock();
    }
  }
  // An encoder leaves a slot alone once done is set, so its result is read here without the lock.
  if (encoding->error) {
    m_Failed = true;
    std::rethrow_exception(encoding->error);
  }
  try {
    m_Writer.writeEncoded(encoding->encoded);
  } catch (...) {
    m_Failed = true;
    throw;
  }
  m_Queue.pop_front();
  ++m_Written;
  return true;
}

void ResinLayerStream::write(bool all)
{
  while (!m_Queue.empty() && writeOldest(all)) {
  }
}
