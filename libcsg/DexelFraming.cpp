// Scene framing and dexelization: the orthographic processing frame of a
// scene, its tight box measured on the GPU, the sampling resolution of a
// voxel size, and the one-call dexelization of a subtree.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBoxReduce.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <algorithm>
#include <iostream>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// Grows the record table to n records (capped at what the resolution
// allows) when it holds fewer, so that a population of about that many
// fits at its first attempt instead of being drawn again after an overflow.
void reserveRecords(DexelBuffer &buffer, uint64_t n)
{
  const unsigned int want =
      unsigned(std::min<uint64_t>(n, Staxelizer::getMaxNumberOfRecords(buffer.getStaxelRes())));
  if (buffer.getNumRecords() < want) {
    buffer.setNumRecords(want);
  }
}

// Records a population of the context's primitives at R x R pixels over
// frame is expected to need: two per pixel of each primitive's box (what a
// closed convex surface gives at most), with a fifth more room.  Surfaces
// with more layers overflow the table once and regrow it.
uint64_t expectedPopulationRecords(const CSGProcessingContext &ctx, const DexelBuffer::t_Matrix &M,
                                   const DexelBuffer::t_Box &frame, int R)
{
  double pixels = 0.0;
  for (const CSGScenePrimitiveStatus &rec : ctx.m_Primitives) {
    pixels += Dexel::boxPixels((M * rec.m_Transform) * rec.m_Primitive->untransformed_bbox(), frame, R);
  }
  return Dexel::expectedRecords(unsigned(std::min(2.0 * pixels, 4e9)), 1.0, 1.0);
}

// The records a table of buffer's next lists needs at res x res pixels for
// a population expected to need `expected` sorted records.  Pushed lists
// keep the first fragments of every pixel in its slots, those of a closed
// layer and more; records past them are claimed in chunks, one of each
// counter part full.
uint64_t recordsForLayout(const DexelBuffer &buffer, double expected, int res)
{
  if (!buffer.pushOnly()) {
    return uint64_t(expected);
  }
  const double slots = double(Staxelizer::c_PushSlots) * double(res) * double(res);
  return uint64_t(Staxelizer::pushReservedRecords(unsigned(res))) +
         uint64_t(std::max(0.0, expected - slots)) +
         uint64_t(Staxelizer::c_PushCounters) * Staxelizer::c_PushChunk;
}

} // namespace

uint64_t DexelBuffer::expectedTileRecords(const t_Box &frame, int res) const
{
  // What the primitives' boxes over the frame are expected to give, so that
  // a tile is not drawn twice to learn its size, but never more than a
  // closed layer over every pixel: a box much larger than its primitive (a
  // slanted rod) asks no more than that, and lists deeper than expected
  // regrow the table as before.
  const double layer = 2.0 * double(res) * double(res);
  const double expected =
      std::min(double(expectedPopulationRecords(*m_Context.operator->(), m_Model, frame, res)),
               double(Dexel::expectedRecords(unsigned(std::min(layer, 4e9)), 1.0, 1.0)));
  return recordsForLayout(*this, expected, res);
}

void DexelBuffer::reserveTileRecords(uint64_t n)
{
  reserveRecords(*this, n);
}

DexelBuffer::t_Box DexelBuffer::getProcessingBoxMM() const
{
  return Dexel::processingBox(m_Projection);
}

void DexelBuffer::setOrthographicProjectionFromScene(t_Box *tightBox, int firstRes)
{
  const t_Matrix M = m_Model;
  const t_Box B = m_Context->getBoundingBox(M);
  const t_Matrix frame = Dexel::orthoProjection(Dexel::sceneFrame(B));
  for (int res = firstRes;; res /= 2) {
    setScreenRes(res);
    // The table of a buffer initialized at a lower resolution would make
    // nearly every framing overflow and draw the scene twice.
    reserveRecords(
        *this, recordsForLayout(
                   *this, double(expectedPopulationRecords(*m_Context, M, Dexel::sceneFrame(B), res)), res));
    setPerspective(frame);
    setView(t_Matrix());
    setModel(M);
    if (populate(false)) {
      break;
    }
    if (res < 512) {
      // Returning quietly here would make the caller take an out-of-memory
      // for an empty scene.
      throw LibOrn::Errors::Fatal("Out of GPU memory");
    }
  }
  const t_Box T = calculateTightBoxMM();
  if (Dexel::emptyOnSomeAxis(T)) {
    std::cerr << LibOrn::CppHelpers::Console::cyan << "scene is empty" << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
  if (tightBox != nullptr) {
    *tightBox = T;
  }
  const t_Box held = Dexel::framedBox(T, getProcessingBoxMM(), unsigned(getScreenRes()));
  setPerspective(Dexel::orthoProjection(Dexel::squareFrame(held, B)));
}

DexelBuffer::t_Box DexelBuffer::calculateTightBoxMM()
{
  const unsigned int R = m_StaxelRes;
  uint32_t words[6];
  if (m_PushedLists) {
    // Only the processor walks pushed lists: the box pass on the GPU walks
    // sorted ones.
    Dexel::HostResolver resolver;
    if (!beginHostResolve(0.0f, resolver)) {
      refusePushedLists("box");
    }
    try {
      resolver.boxWords(words);
    } catch (...) {
      endHostResolve();
      throw;
    }
    endHostResolve();
    return Dexel::tightBoxFromWords(words, R, getProcessingBoxMM());
  }
  ensureRenderTargetCreated();
  LibOrn::GLHelpers::GLTexBuffer boxes[2];
  boxes[0].init(R * R * 6u * 4u, GL_R32UI);
  boxes[1].init(R * R * 6u * 4u, GL_R32UI);
  m_RenderTarget->bind();
  glViewport(0, 0, GLsizei(R), GLsizei(R));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Dexel::fullScreenPassState();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;

  // Per pixel: the box of its transitions.
  float zNear = 1.0f, zFar = 1.0f;
  getZNearFar(zNear, zFar);
  m_ShBox.begin();
  LibOrn::GLHelpers::GLParameter boxParam;
  boxParam.init(m_ShBox.program(), "u_Box");
  boxParam.set(4);
  Dexel::bindImage(4, boxes[0], GL_READ_WRITE, GL_R32UI);
  m_ShBox.u_PrimIds2CSGIds.set(5);
  Dexel::bindImage(5, m_PrimIds2CSGIds, GL_READ_ONLY, GL_R32I);
  const Dexel::t_PassUniforms pass(m_ShBox.program());
  pass.unitSquare();
  pass.V.set(R);
  m_ShBox.ZNear.set(zNear);
  m_ShBox.ZFar.set(zFar);
  m_ShBox.Opacity.set(0.0f);
  pass.u_Records.set(int(c_RecordsUnit));
  Dexel::bindImage(c_RecordsUnit, m_Records, GL_READ_ONLY, GL_R32UI);
  s_SimpleQuad->render(false);
  m_ShBox.end();
  Dexel::unbindImage(c_RecordsUnit);
  Dexel::unbindImage(4);
  Dexel::unbindImage(5);
  LIBORN_GL_CHECK_ERROR;
  m_RenderTarget->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  m_RenderTarget->bind();

  // Halving reductions down to one cell.
  Dexel::reduceBoxes(m_ShBoxReduce, *s_SimpleQuad, boxes, R, words);
  m_RenderTarget->unbind();
  return Dexel::tightBoxFromWords(words, R, getProcessingBoxMM());
}

int DexelBuffer::getSamplingResolution(float voxelSizeMM, const t_Box &box, bool even)
{
  vorl::requireContext();
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  return Dexel::samplingResolution(voxelSizeMM, box, even, std::min(dims[0], dims[1]));
}

AutoPtr<DexelBuffer> DexelBuffer::prepareDexelizeTreeNode(t_CSGTreeHandle &node, t_Box &tightBox,
                                                          e_ListLayout layout)
{
  return prepareDexelize(node, tightBox, 0.0f, layout);
}

void DexelBuffer::measureScene(const t_CSGTreeHandle &scene, t_Box &tightBox, t_Box &processingBox,
                               std::set<int> *brushes, int res, e_ListLayout layout)
{
  {
    DexelBuffer buffer;
    buffer.initialize(16, 16);
    buffer.setModel(t_Matrix());
    buffer.setViewportOffset(0, 0);
    buffer.m_Context->m_Tree = scene;
    buffer.onSceneChanged(layout);
    tightBox = t_Box();
    buffer.setOrthographicProjectionFromScene(&tightBox, res);
    processingBox = buffer.getProcessingBoxMM();
    if (brushes != nullptr) {
      brushes->clear();
      for (int32_t b : buffer.m_Context->m_Brushes) {
        brushes->insert(int(b));
      }
    }
  }
  // The measure's lists go before the slicing that follows allocates its own.
  LibOrn::GLHelpers::releaseDeletedBuffers();
}

AutoPtr<DexelBuffer> DexelBuffer::prepareDexelize(t_CSGTreeHandle &node, t_Box &tightBox, float voxelSizeMM,
                                                  e_ListLayout layout)
{
  AutoPtr<DexelBuffer> buffer(new DexelBuffer());
  buffer->initialize(128, 0);
  buffer->setModel(t_Matrix());
  buffer->setViewportOffset(0, 0);
  buffer->m_Context->m_Tree = node;
  buffer->onSceneChanged(layout);
  const t_Box scene = buffer->m_Context->getBoundingBox(t_Matrix());
  if (Dexel::emptyOnSomeAxis(scene)) {
    return AutoPtr<DexelBuffer>();
  }
  // Framing finer than the pixels asked for only costs: its tight box
  // places the final frame, which holds half a framing pixel more on every
  // side not on the scene box (Dexel::framedBox).
  int firstRes = c_FramingResolution;
  if (voxelSizeMM > 0.0f) {
    firstRes = std::min(firstRes, getSamplingResolution(voxelSizeMM, scene, false));
  }
  buffer->setOrthographicProjectionFromScene(&tightBox, firstRes);
  if (Dexel::emptyOnSomeAxis(tightBox)) {
    return AutoPtr<DexelBuffer>();
  }
  return buffer;
}

AutoPtr<DexelBuffer> DexelBuffer::dexelizeTreeNode(t_CSGTreeHandle &node, float voxelSizeMM, t_Box &tightBox,
                                                   const std::function<void(int, int, int)> &checkGrid)
{
  AutoPtr<DexelBuffer> buffer = prepareDexelize(node, tightBox, voxelSizeMM, e_SortedLists);
  if (buffer.isNull()) {
    return buffer;
  }
  // The framing population sampled the same surfaces over the scene box:
  // scaled to the final pixel size, its count sizes the table.
  const int framingRes = buffer->getScreenRes();
  const unsigned int framed = buffer->readBackNumInserted();
  const t_Box scene = buffer->m_Context->getBoundingBox(t_Matrix());
  const t_Box pb = buffer->getProcessingBoxMM();
  const int res = getSamplingResolution(voxelSizeMM, pb, false);
  if (checkGrid) {
    int first[3], count[3];
    Dexel::voxelGrid(tightBox, pb, unsigned(res), first, count);
    checkGrid(count[0], count[1], count[2]);
  }
  buffer->setScreenRes(res);
  reserveRecords(*buffer, Dexel::expectedRecords(framed, Dexel::pixelArea(scene, framingRes),
                                                 Dexel::pixelArea(pb, res)));
  if (!buffer->populate(false)) {
    throw LibOrn::Errors::Fatal("Out of GPU memory");
  }
  buffer->readBackNumInserted();
  tightBox = buffer->calculateTightBoxMM();
  return buffer;
}

int DexelBuffer::dexelizeTreeNodeSub(AutoPtr<DexelBuffer> buffer, const t_Box &box, int res)
{
  buffer->setPerspective(Dexel::orthoProjection(box));
  // A change of resolution clears the lists; the tiles of one size that
  // follow each other are cleared once, by the population of the new frame.
  if (buffer->getScreenRes() != res) {
    buffer->setScreenRes(res);
  }
  reserveRecords(*buffer, buffer->expectedTileRecords(box, res));
  if (!buffer->populate(false)) {
    throw LibOrn::Errors::Fatal("Out of GPU memory, please reduce tile size.");
  }
  return int(buffer->readBackNumInserted());
}
