/*
 * Folds an R x R grid of boxes into one by drawing shader passes that roughly halve the side each
 * time, then copies the six resulting words to the caller. The two buffers swap the roles of input
 * and output after each pass. The one written last is mapped for reading, and a failed mapping
 * throws.
 */
#include "libcsg/DexelBoxReduce.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"

namespace Dexel {

void reduceBoxes(t_BoxReduceShader &shader, LibOrn::GPUHelpers::SimpleGeometry &quad,
                 LibOrn::GLHelpers::GLTexBuffer boxes[2], unsigned int R, uint32_t words[6])
{
  unsigned int prev = R;
  // Rounding up keeps the odd last row and column: R = 5 goes 5, 3, 2, 1 in three passes. R = 1
  // skips the loop and reads boxes[0] as it is.
  unsigned int S = (R + 1) / 2;
  int in = 0;
  while (prev > 1) {
    glViewport(0, 0, GLsizei(S), GLsizei(S));
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    shader.begin();
    const t_PassUniforms reduce(shader.program());
    reduce.unitSquare();
    shader.MAX_POSSIBLE_DEPTH.set(c_MaxDepth);
    reduce.V.set(S);
    shader.V_prev.set(prev);
    shader.u_BoxIn.set(0);
    shader.u_BoxOut.set(1);
    bindImage(0, boxes[in], GL_READ_ONLY, GL_R32UI);
    bindImage(1, boxes[1 - in], GL_WRITE_ONLY, GL_R32UI);
    LIBORN_GL_CHECK_ERROR;
    quad.render(false);
    shader.end();
    unbindImage(0);
    unbindImage(1);
    // Image stores are not ordered by GL itself; without the barrier the next pass or the final
    // mapping could read stale words.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    in = 1 - in;
    prev = S;
    S = (S + 1) / 2;
  }
  // The swap at the end of each pass makes in point at the buffer just written.
  glBindBuffer(GL_TEXTURE_BUFFER, boxes[in].glId());
  const uint32_t *ptr =
      static_cast<const uint32_t *>(glMapBufferRange(GL_TEXTURE_BUFFER, 0, 24, GL_MAP_READ_BIT));
  if (ptr == nullptr) {
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[tight box] the reduced box cannot be read back (GL context lost?)");
  }
  for (int i = 0; i < 6; ++i) {
    words[i] = ptr[i];
  }
  glUnmapBuffer(GL_TEXTURE_BUFFER);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

} // namespace Dexel
