#pragma once
// The unit quad (0,0)-(1,1) at z = 0 drawn as a triangle strip of four
// position-only vertices (attribute 0, three floats): (0,0,0), (0,1,0),
// (1,0,0), (1,1,0).  Programs map it onto the whole viewport to run their
// fragment stage once per pixel.
//
// Constructing it makes no GL call, so owners may create it before a
// context exists; the vertex data is uploaded once, by the first render(),
// and released by the destructor (which needs the context that rendered it
// to still be current).

class UnitQuad
{
public:
  UnitQuad() {}
  ~UnitQuad();
  // Draws the quad with the program that is current.
  void render();

private:
  unsigned int m_VAO = 0;
  unsigned int m_VBO = 0;

  UnitQuad(const UnitQuad &) = delete;
  UnitQuad &operator=(const UnitQuad &) = delete;
};
