#pragma once
// The program's own binding of Dear ImGui: the context and its font atlas,
// the window layer's input codes turned into ImGui input, and an OpenGL 4.3
// core renderer of the draw lists that leaves the GL state as it found it
// (except the blend factors, which stay source alpha / one minus source
// alpha, and the scissor box).  Main thread only; one context per process.

// Creates the context, the renderer's GL objects and the font atlas with
// every font of the table (Cousine-Regular.ttf from "<exe folder>/../assets/"
// at `size` pixels).  A missing font prints "Font '<path>' not found" in red
// and the atlas falls back on ImGui's built-in font.  Needs a current GL
// context.
void imgui_init(float size);
// Index of a font of the table in the atlas; -1 for a font whose file was not
// found (ImGui's built-in font serves then).  A name not in the table is a
// programming error (assertion).
int imgui_font_index(const char *name);
// Starts a frame: display size, time step (1/60 s for the first frame), mouse
// state; clears the key-down table afterwards (a key is down for the one
// frame after its press).
void imgui_OnRender();
// Finishes the frame and draws it; nothing when the display is 0 wide or high.
void imgui_render();
// Deletes the GL objects and the context.  Needs the GL context still current.
void imgui_terminate();
// True while a context exists.
bool imgui_initialized();

void imgui_Reshape(unsigned w, unsigned h);
// Each returns ImGui's capture flag of the last frame: whether the interface
// wants the mouse (or the keyboard) and so takes the event.
bool imgui_MouseMotion(unsigned x, unsigned y);
// button 1 left, 2 middle, 4 right (any other: false, only the position is
// kept); flags 1 pressed, 2 released.
bool imgui_MouseButtonPressed(unsigned x, unsigned y, unsigned button, unsigned flags);
// Adds delta / 100 to the wheel amount of the next frame.
bool imgui_MouseWheel(int delta);
bool imgui_KeyPressed(unsigned char key);
bool imgui_ScanCodePressed(unsigned code);
bool imgui_ScanCodeUnpressed(unsigned code);

struct ImGuiContext;
// A second context sharing the font atlas, made current, for a modal loop run
// from inside a frame of the main context (the file prompt); returns the
// context to give back to imgui_pop_modal_context, which destroys the modal
// one and makes the outer one current again.  Null without a context.
ImGuiContext *imgui_push_modal_context();
void imgui_pop_modal_context(ImGuiContext *outer);
