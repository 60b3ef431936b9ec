#pragma once
// The layers of a resin job on their way into the layer-file writer.
//
// Encoding a layer for its file (scaling it to the printer grid, then a PNG
// file, a bitmap or the runs of a printer format) takes most of the time of
// a job, and each layer's encoding depends on that layer alone.  The stream
// encodes the layers it is given on worker threads of its own, several at
// once, while the job goes on drawing the next layers on its thread (which
// owns the OpenGL context), and writes the encoded layers into the writer
// in layer order on the job's thread.  A layer with the same pixels as the
// one before it is written with that layer's encoding (the writers' output
// depends on the pixels alone).
//
//   ResinLayerStream stream(writer, threads, window);
//   for each finished layer: stream.push(coded);   // returns at once unless `window` layers wait
//   ...                      stream.write(false);  // writes what is ready, in order
//   stream.write(true);                            // all of them: the writer has every layer
//
// Errors of an encoding or of the writer are raised (LibOrn::Errors::Fatal)
// by push or write on the job's thread, for the first layer in order that
// failed; the stream takes no layer after that.

#include "libdlp/DlpFormat.h"
#include "libdlp/ImageSlicer/ResinLayerStore.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ResinLayerStream
{
public:
  // Called on an encoding thread with each layer (its index among those
  // pushed, its pixels) before it is encoded; what it throws is the layer's
  // error.  A layer written with the encoding of the one before it is not
  // checked again.
  typedef std::function<void(size_t layer, const ResinLayerStore::t_Layer &image)> t_Check;

  // `writer` must outlive the stream; its header is written.  `threads`
  // encoding threads (at least 1); at most `window` layers (at least
  // `threads`) are queued between push and their writing.  `check` (may be
  // empty) must be safe to call from several threads at once.
  ResinLayerStream(DlpFormat &writer, int threads, size_t window, t_Check check = t_Check());
  // Stops the encoding threads once their current layer is done; the layers
  // not written yet are dropped.
  ~ResinLayerStream();
  ResinLayerStream(const ResinLayerStream &) = delete;
  ResinLayerStream &operator=(const ResinLayerStream &) = delete;

  // Queues the next layer.  While `window` layers are queued it first
  // writes the oldest, waiting for its encoding.
  void push(const ResinLayerStore::t_Coded &layer);
  // Writes the queued layers whose encoding has ended, oldest first, up to
  // the first one still being encoded; with `all`, waits for each and
  // writes them all.  Waiting checks the time bound of the calling thread
  // (LibOrn::System::WorkBound) now and then.
  void write(bool all);

  size_t pushed() const { return m_Pushed; }
  size_t written() const { return m_Written; }
  // Layers written with the encoding of the layer before them.
  size_t reused() const { return m_Reused; }

private:
  struct t_Slot
  {
    ResinLayerStore::t_Coded layer;
    size_t index = 0;               // among the layers pushed
    std::shared_ptr<t_Slot> source; // the slot whose encoding this layer takes (itself: null)
    DlpFormat::t_EncodedSlice encoded;
    std::exception_ptr error;
    bool done = false; // under m_Mutex
  };
  typedef std::shared_ptr<t_Slot> t_SlotPtr;

  void encoderMain();
  // Writes the oldest queued layer; waits for its encoding when `wait`.
  // False when it is not encoded yet (and `wait` is false).
  bool writeOldest(bool wait);

  DlpFormat &m_Writer;
  const size_t m_Window;
  const t_Check m_Check;
  std::deque<t_SlotPtr> m_Queue; // pushed, not written yet (the job's thread only)
  t_SlotPtr m_LastEncoded;       // the slot of the last layer pushed, or the one it took its encoding from
  size_t m_Pushed = 0, m_Written = 0, m_Reused = 0;
  bool m_Failed = false;

  std::mutex m_Mutex;
  std::condition_variable m_Work;  // a layer to encode, or stopping
  std::condition_variable m_Ended; // an encoding ended
  std::deque<t_SlotPtr> m_ToEncode;
  bool m_Stopping = false;
  std::vector<std::thread> m_Threads;
};
