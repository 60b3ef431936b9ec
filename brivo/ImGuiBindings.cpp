/*
 * Connects Dear ImGui to the program's window events and to OpenGL. The input callbacks store
 * mouse, wheel and size in globals and write keys straight into the current context;
 * imgui_OnRender hands the globals to ImGui and opens a frame, the interface is then built, and
 * imgui_render closes the frame and draws it. imgui_init must come first, with an OpenGL context
 * current, and imgui_terminate releases what it made. A modal loop can push a second context that
 * shares the fonts, OpenGL objects and input globals, and must pop it afterwards.
 */
#include "brivo/ImGuiBindings.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"
#include "vorl/vorl.h"

#include <imgui.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

VORL_REQUIRE(GL_VERSION_3_0)

namespace {

// Window size and input live outside any ImGui context, so the outer and the modal context read
// the same values.
int g_ScreenX = 0, g_ScreenY = 0;
int g_MouseX = 0, g_MouseY = 0;
bool g_MousePressed[3] = {false, false, false}; // left, right, middle
// Adds up the wheel events between two frames; imgui_OnRender passes the sum on and sets it back
// to zero.
float g_MouseWheel = 0.0f;
// Time of the previous frame in milliseconds; 0 means that no frame has been started yet.
double g_Time = 0.0;
// OpenGL names, with 0 for "not created": imgui_terminate relies on this to decide what to delete.
GLuint g_ShaderHandle = 0, g_VertHandle = 0, g_FragHandle = 0;
GLint g_AttribLocationTex = 0, g_AttribLocationProjMtx = 0;
GLint g_AttribLocationPosition = 0, g_AttribLocationUV = 0, g_AttribLocationColor = 0;
GLuint g_VboHandle = 0, g_ElementsHandle = 0, g_VaoHandle = 0, g_FontTexture = 0;

// Font files in atlas order, with whether each was loaded.
std::vector<std::pair<std::string, bool>> &fontsUsed()
{
  // The order matters: imgui_font_index derives a font's place in the atlas from its place in this
  // list.
  static std::vector<std::pair<std::string, bool>> fonts = {{"Cousine-Regular.ttf", false}};
  return fonts;
}

// The uniform and input names here are looked up as text in imgui_init, so a renamed one must be
// changed there as well.
const char *const c_VertexShader = "#version 430 core\n"
                                   "uniform mat4 ProjMtx;\n"
                                   "in vec2 Position;\n"
                                   "in vec2 UV;\n"
                                   "in vec4 Color;\n"
                                   "out vec2 Frag_UV;\n"
                                   "out vec4 Frag_Color;\n"
                                   "void main() {\n"
                                   "  Frag_UV = UV;\n"
                                   "  Frag_Color = Color;\n"
                                   "  gl_Position = ProjMtx * vec4(Position.xy, 0, 1);\n"
                                   "}\n";
const char *const c_FragmentShader = "#version 430 core\n"
                                     "uniform sampler2D Texture;\n"
                                     "in vec2 Frag_UV;\n"
                                     "in vec4 Frag_Color;\n"
                                     "out vec4 o_Color;\n"
                                     "void main() { o_Color = Frag_Color * texture(Texture, Frag_UV.st); }\n";

const char *getClipboardText(void *)
{
  return "[clipboard not implemented]";
}
void setClipboardText(void *, const char *) {}

// Needs g_VaoHandle and g_VboHandle bound: glVertexAttribPointer stores the current array buffer
// with each attribute in the current vertex array. The colour is four bytes scaled to 0..1, so 255
// reaches the shader as 1.0.
void setVertexLayout()
{
  glEnableVertexAttribArray(GLuint(g_AttribLocationPosition));
  glEnableVertexAttribArray(GLuint(g_AttribLocationUV));
  glEnableVertexAttribArray(GLuint(g_AttribLocationColor));
  glVertexAttribPointer(GLuint(g_AttribLocationPosition), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void *>(IM_OFFSETOF(ImDrawVert, pos)));
  glVertexAttribPointer(GLuint(g_AttribLocationUV), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void *>(IM_OFFSETOF(ImDrawVert, uv)));
  glVertexAttribPointer(GLuint(g_AttribLocationColor), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void *>(IM_OFFSETOF(ImDrawVert, col)));
}

// Reports what ImGui decided at its latest NewFrame. The context test lets window events arrive
// before imgui_init or after imgui_terminate, when the answer is false.
bool wantsMouse()
{
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureMouse;
}
bool wantsKeyboard()
{
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureKeyboard;
}

// Codes from 512 up are dropped, as KeysDown has 512 entries.
void setKeyDown(unsigned code, bool down)
{
  if (ImGui::GetCurrentContext() != nullptr && code < 512) {
    ImGui::GetIO().KeysDown[code] = down;
  }
}

} // namespace

bool imgui_initialized()
{
  return ImGui::GetCurrentContext() != nullptr;
}

namespace {

// Key map, no layout file, no clipboard: what every context of the program gets.
void configureIO(ImGuiIO &io)
{
  // These numbers are indices into KeysDown and must equal the codes that the key and scan code
  // callbacks pass to setKeyDown. Characters and scan codes share that array, so a code means the
  // same key whichever callback brings it.
  io.KeyMap[ImGuiKey_Tab] = 9;
  io.KeyMap[ImGuiKey_LeftArrow] = 16;
  io.KeyMap[ImGuiKey_RightArrow] = 15;
  io.KeyMap[ImGuiKey_UpArrow] = 14;
  io.KeyMap[ImGuiKey_DownArrow] = 17;
  io.KeyMap[ImGuiKey_PageUp] = 18;
  io.KeyMap[ImGuiKey_PageDown] = 19;
  io.KeyMap[ImGuiKey_Home] = 20;
  io.KeyMap[ImGuiKey_End] = 21;
  io.KeyMap[ImGuiKey_Delete] = 127;
  io.KeyMap[ImGuiKey_Backspace] = 28;
  io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeyMap[ImGuiKey_Escape] = 27;
  io.KeyMap[ImGuiKey_A] = 'a';
  io.KeyMap[ImGuiKey_C] = 'c';
  io.KeyMap[ImGuiKey_V] = 'v';
  io.KeyMap[ImGuiKey_X] = 'x';
  io.KeyMap[ImGuiKey_Y] = 'y';
  io.KeyMap[ImGuiKey_Z] = 'z';
  io.IniFilename = nullptr;
  io.GetClipboardTextFn = getClipboardText;
  io.SetClipboardTextFn = setClipboardText;
}

} // namespace

// size is the font height in pixels given to the atlas. The three bindings saved first are put
// back at the end, so the caller's texture, array buffer and vertex array stay bound.
void imgui_init(float size)
{
  vorl::requireContext();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  configureIO(io);

  GLint lastTexture = 0, lastArrayBuffer = 0, lastVertexArray = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);

  g_ShaderHandle = glCreateProgram();
  g_VertHandle = glCreateShader(GL_VERTEX_SHADER);
  g_FragHandle = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(g_VertHandle, 1, &c_VertexShader, nullptr);
  glShaderSource(g_FragHandle, 1, &c_FragmentShader, nullptr);
  glCompileShader(g_VertHandle);
  glCompileShader(g_FragHandle);
  glAttachShader(g_ShaderHandle, g_VertHandle);
  glAttachShader(g_ShaderHandle, g_FragHandle);
  glLinkProgram(g_ShaderHandle);
  // Locations exist only once the program is linked, and setVertexLayout below uses them, so these
  // lookups stay between the two.
  g_AttribLocationTex = glGetUniformLocation(g_ShaderHandle, "Texture");
  g_AttribLocationProjMtx = glGetUniformLocation(g_ShaderHandle, "ProjMtx");
  g_AttribLocationPosition = glGetAttribLocation(g_ShaderHandle, "Position");
  g_AttribLocationUV = glGetAttribLocation(g_ShaderHandle, "UV");
  g_AttribLocationColor = glGetAttribLocation(g_ShaderHandle, "Color");

  glGenBuffers(1, &g_VboHandle);
  glGenBuffers(1, &g_ElementsHandle);
  glGenVertexArrays(1, &g_VaoHandle);
  glBindVertexArray(g_VaoHandle);
  glBindBuffer(GL_ARRAY_BUFFER, g_VboHandle);
  setVertexLayout();

  std::string assets = std::string(LibOrn::System::Application::executablePath()) + "../assets/";
  for (auto &font : fontsUsed()) {
    std::string path = assets + font.first;
    if (LibOrn::System::File::exists(path.c_str())) {
      ImFontConfig config;
      config.OversampleH = 2;
      config.OversampleV = 2;
      config.PixelSnapH = true;
      io.Fonts->AddFontFromFileTTF(path.c_str(), size, &config,
                                   io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
      // Marks the font as present in the atlas. A missing file is only reported, and the fonts
      // after it then move down one index.
      font.second = true;
    } else {
      std::cerr << LibOrn::CppHelpers::Console::red << "Font '" << path << "' not found"
                << LibOrn::CppHelpers::Console::gray << std::endl;
    }
  }
  unsigned char *pixels = nullptr;
  int width = 0, height = 0;
  // Builds the atlas. If no font file was added, ImGui puts its built-in font in, so there is
  // still text to draw.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  GLint fontBinding = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &fontBinding);
  glGenTextures(1, &g_FontTexture);
  glBindTexture(GL_TEXTURE_2D, g_FontTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A row takes width * 4 bytes, always a multiple of 4, so with this alignment the rows are read
  // without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // ImGui hands this value back as TextureId in its draw commands, where imgui_render casts it to
  // the texture name again.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_FontTexture)));
  glBindTexture(GL_TEXTURE_2D, GLuint(fontBinding));
  // pixels points into the memory freed here, so this must follow the upload. The glyph measures
  // remain, which is all that laying out text needs.
  io.Fonts->ClearTexData();
  io.Fonts->ClearInputData();

  glBindTexture(GL_TEXTURE_2D, GLuint(lastTexture));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(lastArrayBuffer));
  glBindVertexArray(GLuint(lastVertexArray));
}

// Counts the loaded fonts ahead of the named one, since missing files take no place in the atlas.
// With A loaded, B missing and C loaded, A gives 0, B gives -1 and C gives 1. A name outside the
// list is a programming error and asserts.
int imgui_font_index(const char *name)
{
  auto &fonts = fontsUsed();
  int loaded = 0;
  for (const auto &f : fonts) {
    if (f.first == name) {
      return f.second ? loaded : -1;
    }
    if (f.second) {
      ++loaded;
    }
  }
  orn_assert(false && "it != imgui_fonts_used.end()");
  return -1;
}

// Opens a frame for the current context: call it before building any interface, and follow it with
// imgui_render.
void imgui_OnRender()
{
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(g_ScreenX), float(g_ScreenY));
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  double now = double(LibOrn::System::Time::milliseconds());
  // ImGui wants seconds: frames at 5000 and 5016 ms give 0.016. The first frame has no predecessor
  // and assumes 1/60 s.
  io.DeltaTime = g_Time > 0.0 ? float((now - g_Time) / 1000.0) : 1.0f / 60.0f;
  if (io.DeltaTime <= 0.0f) {
    io.DeltaTime = 1.0f / 1000.0f; // ImGui refuses a zero step (two frames within one millisecond)
  }
  g_Time = now;
  for (int i = 0; i < 3; ++i) {
    io.MouseDown[i] = g_MousePressed[i];
  }
  io.MousePos = ImVec2(float(g_MouseX), float(g_MouseY));
  io.MouseWheel = g_MouseWheel;
  // Without this reset one turn of the wheel would scroll again in every following frame.
  g_MouseWheel = 0.0f;
  ImGui::NewFrame();
  // NewFrame has already taken the keys into account, so a key counts as down for one frame unless
  // another event sets it again. A key whose release is never reported therefore cannot stay
  // stuck. Clearing before NewFrame would lose the presses.
  std::memset(io.KeysDown, 0, sizeof(io.KeysDown));
}

void imgui_render()
{
  ImGui::Render();
  ImDrawData *data = ImGui::GetDrawData();
  ImGuiIO &io = ImGui::GetIO();
  const int fbWidth = int(io.DisplaySize.x * io.DisplayFramebufferScale.x);
  const int fbHeight = int(io.DisplaySize.y * io.DisplayFramebufferScale.y);
  // ImGui::Render has already closed the frame, so leaving here is complete. It also keeps a zero
  // width or height away from the divisions in the projection below.
  if (fbWidth == 0 || fbHeight == 0 || data == nullptr) {
    return;
  }
  data->ScaleClipRects(io.DisplayFramebufferScale);

  // The interface is drawn over whatever the program has rendered, so the state changed below is
  // read first and put back after the loop.
  GLint lastProgram, lastTexture, lastActiveTexture, lastArrayBuffer, lastElementBuffer, lastVertexArray;
  GLint lastBlendEqRGB, lastBlendEqAlpha, lastViewport[4];
  glGetIntegerv(GL_CURRENT_PROGRAM, &lastProgram);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &lastActiveTexture);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &lastElementBuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &lastBlendEqRGB);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &lastBlendEqAlpha);
  glGetIntegerv(GL_VIEWPORT, lastViewport);
  const GLboolean blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), scissor = glIsEnabled(GL_SCISSOR_TEST);

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glViewport(0, 0, fbWidth, fbHeight);
  const float w = io.DisplaySize.x, h = io.DisplaySize.y;
  // Maps ImGui's pixels, with y downwards, to OpenGL's -1..1 with y upwards; the matrix is stored
  // column by column. At 800 x 600, (0, 0) becomes (-1, 1), (400, 300) becomes (0, 0) and (800,
  // 600) becomes (1, -1).
  const float ortho[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1.0f, 0, -1.0f, 1.0f, 0, 1.0f};
  glUseProgram(g_ShaderHandle);
  // Texture unit 0, the one made active above, into which the loop binds each command's texture.
  glUniform1i(g_AttribLocationTex, 0);
  glUniformMatrix4fv(g_AttribLocationProjMtx, 1, GL_FALSE, ortho);
  glBindVertexArray(g_VaoHandle);

  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList *list = data->CmdLists[n];
    glBindBuffer(GL_ARRAY_BUFFER, g_VboHandle);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    // Repeated for every list because a callback in an earlier list may have changed the
    // attributes.
    setVertexLayout();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_ElementsHandle);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    // Start of the current command in the list's index buffer, counted in indices. After a command
    // of 6 indices the next starts at index 6, which is byte 12 with 2-byte indices.
    size_t offset = 0;
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd &cmd = list->CmdBuffer[c];
      // A command with a callback draws by itself, so no texture, clip area or triangles are set
      // up for it.
      if (cmd.UserCallback != nullptr) {
        cmd.UserCallback(list, &cmd);
      } else {
        glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(cmd.TextureId)));
        // ClipRect holds left, top, right, bottom measured from the top, while glScissor wants the
        // lower left corner measured from the bottom. With a height of 600, a clip from y 100 to
        // 150 gives a scissor box at y 450, 50 high.
        glScissor(int(cmd.ClipRect.x), int(float(fbHeight) - cmd.ClipRect.w),
                  int(cmd.ClipRect.z - cmd.ClipRect.x), int(cmd.ClipRect.w - cmd.ClipRect.y));
        glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount),
                       sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<void *>(offset * sizeof(ImDrawIdx)));
      }
      offset += cmd.ElemCount;
    }
  }

  glUseProgram(GLuint(lastProgram));
  // The unit comes before the texture, because glBindTexture acts on the active unit.
  glActiveTexture(GLenum(lastActiveTexture));
  glBindTexture(GL_TEXTURE_2D, GLuint(lastTexture));
  // The vertex array must be restored before the element buffer: that binding is stored in the
  // vertex array, so the other order would write the caller's buffer into g_VaoHandle.
  glBindVertexArray(GLuint(lastVertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(lastArrayBuffer));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(lastElementBuffer));
  glBlendEquationSeparate(GLenum(lastBlendEqRGB), GLenum(lastBlendEqAlpha));
  // Sets the switch either way, since the drawing above turned some of them on and others off.
  auto restore = [](GLenum cap, GLboolean on) {
    if (on) {
      glEnable(cap);
    } else {
      glDisable(cap);
    }
  };
  restore(GL_BLEND, blend);
  restore(GL_CULL_FACE, cull);
  restore(GL_DEPTH_TEST, depth);
  restore(GL_SCISSOR_TEST, scissor);
  glViewport(lastViewport[0], lastViewport[1], lastViewport[2], lastViewport[3]);
}

// Needs the OpenGL context still current. Handles are zeroed once deleted, so a second call, or
// one without imgui_init, deletes nothing. A modal context must be popped first, as the current
// context is the one destroyed here.
void imgui_terminate()
{
  if (g_VaoHandle != 0) {
    glDeleteVertexArrays(1, &g_VaoHandle);
    g_VaoHandle = 0;
  }
  if (g_VboHandle != 0) {
    glDeleteBuffers(1, &g_VboHandle);
    g_VboHandle = 0;
  }
  if (g_ElementsHandle != 0) {
    glDeleteBuffers(1, &g_ElementsHandle);
    g_ElementsHandle = 0;
  }
  if (g_ShaderHandle != 0) {
    // A shader that is still attached is only marked for deletion, so both are detached before
    // they are deleted.
    glDetachShader(g_ShaderHandle, g_VertHandle);
    glDetachShader(g_ShaderHandle, g_FragHandle);
    glDeleteShader(g_VertHandle);
    glDeleteShader(g_FragHandle);
    glDeleteProgram(g_ShaderHandle);
    g_VertHandle = g_FragHandle = g_ShaderHandle = 0;
  }
  if (ImGui::GetCurrentContext() != nullptr) {
    if (g_FontTexture != 0) {
      glDeleteTextures(1, &g_FontTexture);
      g_FontTexture = 0;
      ImGui::GetIO().Fonts->SetTexID(0);
    }
    ImGui::DestroyContext();
  }
  // A later imgui_init adds fonts to a new atlas, and stale flags would make imgui_font_index
  // count fonts that are not in it.
  for (auto &f : fontsUsed()) {
    f.second = false;
  }
  g_Time = 0.0;
}

void imgui_Reshape(unsigned w, unsigned h)
{
  g_ScreenX = int(w);
  g_ScreenY = int(h);
}

// Like the other input callbacks, answers true when ImGui wants the event, so the caller can keep
// it from the rest of the program.
bool imgui_MouseMotion(unsigned x, unsigned y)
{
  g_MouseX = int(x);
  g_MouseY = int(y);
  return wantsMouse();
}

bool imgui_MouseButtonPressed(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  g_MouseX = int(x);
  g_MouseY = int(y);
  // Turns the window's button codes 1, 4 and 2 into ImGui's indices 0 (left), 1 (right) and 2
  // (middle). Any other code is not handled, though the mouse position is still updated.
  int index = button == 1 ? 0 : (button == 4 ? 1 : (button == 2 ? 2 : -1));
  if (index < 0) {
    return false;
  }
  // 1 is a press and 2 a release; other values leave the button as it was.
  if (flags == 1) {
    g_MousePressed[index] = true;
  } else if (flags == 2) {
    g_MousePressed[index] = false;
  }
  return wantsMouse();
}

bool imgui_MouseWheel(int delta)
{
  // A delta of 120 counts as 1.2 wheel steps, and two such events before the next frame add up to
  // 2.4.
  g_MouseWheel += float(delta) / 100.0f;
  return wantsMouse();
}

// The key is delivered twice: as a character for text fields and as a code for the key map, so 13
// also acts as Enter.
bool imgui_KeyPressed(unsigned char key)
{
  if (ImGui::GetCurrentContext() != nullptr) {
    ImGui::GetIO().AddInputCharacter(key);
  }
  setKeyDown(key, true);
  return wantsKeyboard();
}

// Unlike imgui_KeyPressed, adds no character: these codes act only through the key map.
bool imgui_ScanCodePressed(unsigned code)
{
  setKeyDown(code, true);
  return wantsKeyboard();
}

bool imgui_ScanCodeUnpressed(unsigned code)
{
  setKeyDown(code, false);
  return wantsKeyboard();
}

// Starts a separate interface for a modal loop while the outer frame may still be half built. The
// result must go to imgui_pop_modal_context; it is null when there is no context to return to, and
// then nothing was pushed.
ImGuiContext *imgui_push_modal_context()
{
  ImGuiContext *outer = ImGui::GetCurrentContext();
  if (outer == nullptr) {
    return nullptr;
  }
  // Sharing the atlas also shares its texture, so nothing has to be uploaded again, and destroying
  // this context leaves the fonts alone. A new context does not replace the current one, hence the
  // explicit switch, and it starts without a key map.
  ImGuiContext *modal = ImGui::CreateContext(ImGui::GetIO().Fonts);
  ImGui::SetCurrentContext(modal);
  configureIO(ImGui::GetIO());
  // The buttons held when the modal loop starts belong to the outer frame.
  for (bool &b : g_MousePressed) {
    b = false;
  }
  return outer;
}

void imgui_pop_modal_context(ImGuiContext *outer)
{
  ImGuiContext *modal = ImGui::GetCurrentContext();
  // Covers a push that failed and a pop without a push. In the latter case modal equals outer, and
  // going on would destroy the program's main context.
  if (outer == nullptr || modal == nullptr || modal == outer) {
    return;
  }
  // Destroying the current context leaves none current, so outer is selected afterwards.
  ImGui::DestroyContext(modal);
  ImGui::SetCurrentContext(outer);
  // The click that ended the modal loop must not count as a held button in the outer interface.
  for (bool &b : g_MousePressed) {
    b = false;
  }
}
