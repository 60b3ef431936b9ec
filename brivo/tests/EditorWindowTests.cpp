// The in-view editors in the real window: the field painter with its strokes,
// undo history, hot-key slot and value pickers, the field texture and its
// GLSL lookups, the per-layer editor, the pick-frame and support-points
// editors opened from the services' buttons, and the rules of opening and
// resetting them.

#include "MainWindow.h"

#include "brivo/FieldEditingContext.h"
#include "brivo/PerLayerEditingContext.h"
#include "brivo/PickFrameEditingContext.h"
#include "brivo/SupportPointsEditingContext.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/Tweak.h"
#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/LayerThicknessSettingOptimizer.h"

#include "LibOrn/Math/Vector.h"
#include "vorl/vorl.h"

#include <cmath>
#include <utime.h>

namespace {

using LibOrn::Math::v3f;
typedef EnumerableSettings E;
typedef E::AutoPtr<E::t_setting_nfo> t_Setting;
typedef LibOrn::Math::Tuple<unsigned char, 4> t_RGBA;
namespace S = LibOrn::UIHelpers::SimpleUI;

// An optimiser that writes three display-only keys at its first frame.
class StubOptimiser : public EnumerableSettings::SettingOptimizer
{
public:
  void start(E::DHAutoPtr<CSGTree>, E::AutoPtr<E::t_setting_nfo> setting) override
  {
    ++m_Starts;
    m_Setting = setting;
    m_Started = true;
  }
  bool started() override { return m_Started; }
  void renderGUI(bool &open, bool &apply) override
  {
    ImGui::Text("optimising");
    apply = !m_Applied;
    if (apply) {
      m_Setting->key_values = {{2.0, 0.1}, {10.0, 0.2}, {18.0, 0.3}};
      m_Setting->key_values_display_only = true;
      m_Applied = true;
    }
  }
  void close() override { m_Started = false; }
  int m_Starts = 0;
  bool m_Started = false, m_Applied = false;
  E::AutoPtr<E::t_setting_nfo> m_Setting;
};

class EditorWindowTest : public MainWindowTest
{
protected:
  // The window with a 20 mm cube standing on the bed (z 0 to 20), the
  // filament service selected.
  void startWithCube()
  {
    m_Script = m_Home.write("cube.lua", "emit(translate(0, 0, 10) * cube(20), 0)\n");
    m_Dialogs->answer(m_Script);
    start();
    m_App->m_CurrentService = "FilamentSlicer";
    frame();
    key('o');
    frame(3);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  }
  E &filament() { return *ui().serviceAsEnumerableSettings(); }
  // The middle of the cube's front face on the screen, hovered.
  ImVec2 hoverFront(float dz = 0.0f, float dx = 0.0f)
  {
    const View::t_Box &box = ui().m_TightBox;
    const ImVec2 c =
        ui().getScreenCoordFrom3DPoint(v3f(dx, box.mins[1], (box.mins[2] + box.maxs[2]) / 2 + dz));
    move(unsigned(c.x), unsigned(c.y));
    move(unsigned(c.x) + 1, unsigned(c.y));
    return ImVec2(c.x + 1, c.y);
  }
  // A left press held for `frames` frames at the hovered point.
  void stroke(ImVec2 at, int frames = 2)
  {
    S::onMouseButtonPressed(unsigned(at.x), unsigned(at.y), 1, 1);
    frame(frames);
    S::onMouseButtonPressed(unsigned(at.x), unsigned(at.y), 1, 2);
    frame();
  }
  FieldEditingContext *painter() { return dynamic_cast<FieldEditingContext *>(ui().editingContext()); }
  std::string m_Script;
  friend std::string sliceT(EditorWindowTest &t);
};

TEST_F(EditorWindowTest, FieldPainterStrokesHistoryAndSlots)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting infill = filament().getSetting("infill_percentage_0");
  ASSERT_FALSE(infill.isNull());
  *static_cast<float *>(infill->rawptr) = 25.0f;
  v.startEditingContext<FieldEditingContext>(infill);
  FieldEditingContext *p = painter();
  ASSERT_NE(p, nullptr);
  // A fresh field of 25 %: every byte 63, the brush at 0.25.
  ASSERT_TRUE(infill->hasField());
  EXPECT_EQ(infill->rare().field.at(0, 0, 0), t_RGBA(63));
  EXPECT_EQ(infill->rare().field.at(63, 40, 17), t_RGBA(63));
  EXPECT_FLOAT_EQ(p->m_Value[0], 0.25f);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(infill), 0);
  frame(2);

  // A stroke of a 4 mm brush at full value changes only texels within its
  // radius.
  p->m_BrushSize = 4.0f;
  p->m_Value = FieldEditingContext::t_Value(1.0f);
  p->m_RepositionPickers = true; // the picker follows the value
  const E::t_Field before = infill->rare().field;
  const ImVec2 at = hoverFront();
  ASSERT_TRUE(v.m_HoverHit);
  const v3f hit = v.m_HoverPoint;
  stroke(at);
  const E::t_Field &after = infill->rare().field;
  const auto &box = infill->rare().field_box_mm;
  float largest = 0.0f;
  for (int i = 0; i < 3; ++i) {
    largest = std::max(largest, (box.maxs[i] - box.mins[i]) / 64.0f);
  }
  const float r = std::max(2.0f, 0.952628f * largest);
  int changed = 0, outsideBrush = 0;
  for (int z = 0; z < 64; ++z) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (after.at(x, y, z) == before.at(x, y, z)) {
          continue;
        }
        ++changed;
        v3f m;
        const int idx[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
          m[i] = box.mins[i] + (float(idx[i]) + 0.5f) * (box.maxs[i] - box.mins[i]) / 64.0f;
        }
        outsideBrush += LibOrn::Math::length(m - hit) >= r + 0.05f ? 1 : 0;
      }
    }
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outsideBrush, 0);
  EXPECT_EQ(p->m_UndoStack.size(), 1u);
  // The model shows the field's colours: the stroke yellow, the rest blue.
  auto image = shot("field-stroke.png");
  ASSERT_TRUE(image);
  const auto inStroke = image->pixel(uint32_t(at.x), uint32_t(at.y));
  const ImVec2 aside = ui().getScreenCoordFrom3DPoint(v3f(7.0f, v.m_TightBox.mins[1], 4.0f));
  const auto outside = image->pixel(uint32_t(aside.x), uint32_t(aside.y));
  EXPECT_GT(inStroke[0], inStroke[2]) << "stroke pixel " << int(inStroke[0]) << "," << int(inStroke[2]);
  EXPECT_GT(outside[2], outside[0]) << "pixel aside " << int(outside[0]) << "," << int(outside[2]);

  // Six strokes leave five undo steps; undo and redo move between them.
  for (int i = 0; i < 5; ++i) {
    stroke(hoverFront(float(i) - 2.0f));
  }
  EXPECT_EQ(p->m_UndoStack.size(), 5u);
  p->undo();
  EXPECT_EQ(p->m_RedoStack.size(), 1u);
  stroke(hoverFront());
  EXPECT_TRUE(p->m_RedoStack.empty());

  // F1 closes the painter and opens it again with its brush and history.
  S::onScanCodePressed(1);
  EXPECT_EQ(v.editingContext(), nullptr);
  S::onScanCodePressed(1);
  p = painter();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_BrushSize, 4.0f);
  EXPECT_EQ(p->m_UndoStack.size(), 5u);
  EXPECT_FLOAT_EQ(p->m_Value[0], 1.0f);

  // Smoothing keeps the history; Discard frees the grid, releases the slot
  // and closes the painter in the same frame.
  p->smooth();
  EXPECT_EQ(p->m_UndoStack.size(), 5u);
  p->discard();
  frame();
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_FALSE(infill->hasField());
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(infill), -1);

  // Nine other field settings take the slots: a tenth opens fresh, without one.
  for (int b = 1; b <= 9; ++b) {
    EXPECT_EQ(v.registerHotKeyEditField(filament().getSetting("infill_percentage_" + std::to_string(b))),
              b - 1);
  }
  v.startEditingContext<FieldEditingContext>(filament().getSetting("infill_percentage_10"));
  ASSERT_NE(painter(), nullptr);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(filament().getSetting("infill_percentage_10")), -1);
  EXPECT_TRUE(painter()->m_UndoStack.empty());
  EXPECT_EQ(painter()->m_BrushSize, 10.0f);
}

TEST_F(EditorWindowTest, FieldGridOfAnotherSizeIsRefused)
{
  startWithCube();
  const t_Setting infill = filament().getSetting("infill_percentage_0");
  infill->editRare().field.allocate(32, 32, 32);
  ui().startEditingContext<FieldEditingContext>(infill);
  EXPECT_EQ(ui().editingContext(), nullptr);
  EXPECT_NE(ui().m_Message.find("infill_percentage_0"), std::string::npos) << ui().m_Message;
  EXPECT_EQ(ui().getRegisteredHotKeyEditfield(infill), -1);
}

TEST_F(EditorWindowTest, ValuePickerSitsAtTheValueOnItsBar)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting infill = filament().getSetting("infill_percentage_0");
  *static_cast<float *>(infill->rawptr) = 25.0f;
  v.startEditingContext<FieldEditingContext>(infill);
  ASSERT_NE(painter(), nullptr);
  // Percent settings start with the log scale (factor 5).
  EXPECT_TRUE(painter()->m_LogScale);
  frame(2);
  const std::pair<int, int> bar = FieldEditingContext::valueBar(
      0, 1, v.m_WindowHeight, ImGui::GetTextLineHeightWithSpacing(), ImGui::GetStyle().ItemSpacing.y);
  auto position = [&]() {
    ImGuiWindow *w = window("brush_0##infill_percentage_0");
    return w == nullptr ? -1.0f : (float(bar.second) - w->Pos.y) / float(bar.second - bar.first);
  };
  EXPECT_NEAR(position(), std::log(2.25) / std::log(6.0), 0.01);
  painter()->m_LogScale = false;
  painter()->m_RepositionPickers = true;
  frame(2);
  EXPECT_NEAR(position(), 0.25, 0.01);
  EXPECT_FLOAT_EQ(painter()->m_Value[0], 0.25f);
  shot("value-picker.png");
}

// Runs a one-invocation compute program around `code` whose main writes
// `expression` (a float) into the first element of a buffer.
float runLookup(const std::string &code, const std::string &expression, GLuint texture)
{
  const std::string source = "#version 430\nlayout(local_size_x = 1) in;\n"
                             "layout(std430, binding = 0) buffer Out { float result[]; };\n"
                             "uniform sampler2D u_Field;\n" +
                             code + "void main() { result[0] = " + expression + "; }\n";
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  const char *text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  EXPECT_TRUE(ok) << source;
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  float zero = -1.0f;
  glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof(float), &zero, GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, "u_Field"), 0);
  glDispatchCompute(1, 1, 1);
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  float result = 0.0f;
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof(float), &result);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  glDeleteShader(shader);
  return result;
}

TEST_F(EditorWindowTest, FieldTextureUploadsAndShaderLookups)
{
  start();
  E::t_Field grid;
  grid.allocate(64, 64, 64);
  std::fill(grid.raw(), grid.raw() + grid.size(), t_RGBA(0));
  // Slice 31 holds 0 degrees and a scalar 0, slice 32 holds 90 degrees and
  // a scalar 200.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      grid.at(x, y, 31) = t_RGBA(0, 255, 127, 0);
      grid.at(x, y, 32) = t_RGBA(200, 127, 255, 0);
    }
  }
  auto texture = tex2DFromArray3D(grid);
  // A 2 x 2 x 2 block at (62, 10, 7) goes to two tiles.
  E::t_Field block;
  block.allocate(2, 2, 2);
  for (int i = 0; i < 8; ++i) {
    block.raw()[i] = t_RGBA(static_cast<unsigned char>(10 + i));
  }
  LibOrn::Geometry::AAB<3, int> box;
  box.addPoint(LibOrn::Math::Tuple<int, 3>(62, 10, 7));
  box.addPoint(LibOrn::Math::Tuple<int, 3>(63, 11, 8));
  updateTex2DFromArray3D(texture, box, block);
  std::vector<t_RGBA> pixels(512 * 512);
  glBindTexture(GL_TEXTURE_2D, texture->texture());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 512 + size_t(x)]; };
  EXPECT_EQ(at(510, 10), t_RGBA(10));
  EXPECT_EQ(at(511, 11), t_RGBA(13));
  EXPECT_EQ(at(62, 74), t_RGBA(14));
  EXPECT_EQ(at(63, 75), t_RGBA(17));
  EXPECT_EQ(at(31 % 8 * 64 + 5, 31 / 8 * 64 + 7), t_RGBA(0, 255, 127, 0));

  // Half-way between the slices' centres (z = 32 / 64): the CPU reference
  // is the mean of the two slices, as vectors for directions.
  const std::string uvw = "vec3(0.3, 0.6, 32.0 / 64.0)";
  const float angle = runLookup(c_Tex3DToTex2D + c_Tex3DToTex2DLookupDirectionField,
                                "tex3d_tex2d_lookup(u_Field, " + uvw + ")", texture->texture());
  const double u = (2.0 * 255 / 255 - 1 + 2.0 * 127 / 255 - 1) / 2,
               v = (2.0 * 127 / 255 - 1 + 2.0 * 255 / 255 - 1) / 2;
  EXPECT_NEAR(angle, std::atan2(v, u) / (2 * M_PI), 1e-3);
  EXPECT_NEAR(angle * 360.0f, 45.0f, 0.5f);
  const float scalar = runLookup(c_Tex3DToTex2D + c_Tex3DToTex2DLookup,
                                 "tex3d_tex2d_lookup(u_Field, " + uvw + ").x", texture->texture());
  EXPECT_NEAR(scalar, 100.0f / 255.0f, 2e-3f);
  // A quarter of the way from slice 31's centre to slice 32's.
  const float quarter =
      runLookup(c_Tex3DToTex2D + c_Tex3DToTex2DLookup,
                "tex3d_tex2d_lookup(u_Field, vec3(0.3, 0.6, 31.75 / 64.0)).x", texture->texture());
  EXPECT_NEAR(quarter, 50.0f / 255.0f, 2e-3f);
  // The three shading codes compile in the renderer.
  for (const std::string *code :
       {&c_FieldParameterEditShadingCode, &c_DirectionFieldParameterEditShadingCode,
        &c_FieldParameterEditShadingCodeRatios, &c_PerLayerParameterEditShadingCode}) {
    EXPECT_NO_THROW(ui().m_Renderer->setShadingCode(*code));
  }
  ui().m_Renderer->setDefaultShadingCode();
}

TEST_F(EditorWindowTest, PerLayerEditorKeysAndOptimiser)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting layer = filament().getSetting("z_layer_height_mm");
  ASSERT_FALSE(layer.isNull());
  layer->key_values.clear();
  // The row's per-layer button opens the editor.
  v.openSettingEditor(ViewUI::e_PerLayerEditor, layer);
  auto *editor = dynamic_cast<PerLayerEditingContext *>(v.editingContext());
  ASSERT_NE(editor, nullptr);
  // One key at mid height holding the current value.
  ASSERT_EQ(layer->key_values.size(), 1u);
  EXPECT_NEAR(layer->key_values[0].first, (v.m_TightBox.mins[2] + v.m_TightBox.maxs[2]) / 2, 1e-4);
  EXPECT_NEAR(layer->key_values[0].second, *static_cast<float *>(layer->rawptr), 1e-6);
  frame(2);
  ASSERT_NE(window("per-layer-opt"), nullptr);
  const std::string keyWindow = "param" + PerLayerEditingContext::idText(editor->m_KeyValues[0].id);
  ASSERT_NE(window(keyWindow), nullptr);
  // The key keeps its height through the frames (window pixels round it).
  const float mid = (v.m_TightBox.mins[2] + v.m_TightBox.maxs[2]) / 2;
  EXPECT_NEAR(layer->key_values[0].first, mid, 20.0 / 1000.0 * 5);
  shot("per-layer.png");
  // Hovering the model shows the height in the tool-tip.
  hoverFront(5.0f);
  ASSERT_TRUE(v.m_HoverHit);
  frame();
  // Erasing every key closes the editor and leaves a plain value.
  ImGuiWindow *w = window(keyWindow);
  ASSERT_NE(w, nullptr);
  const ImGuiStyle &style = ImGui::GetStyle();
  const float lh = ImGui::GetTextLineHeight();
  // "+", the height field with its label "mm", then "x".
  const float xButton = w->Pos.x + style.WindowPadding.x + 1.5f * lh + style.ItemSpacing.x + 4.0f * lh +
                        style.ItemInnerSpacing.x + ImGui::CalcTextSize("mm").x + style.ItemSpacing.x +
                        0.75f * lh;
  click(xButton, w->Pos.y + style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
  frame();
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_TRUE(layer->key_values.empty());

  // The service's "Optimize layer heights" button opens the editor and
  // starts the setting's optimiser in it; the keys it writes are shown
  // display-only (no key windows), and closing the editor closes it.
  auto optimiser = new StubOptimiser();
  const auto kept = layer->rare().optimizer;
  layer->editRare().optimizer = E::AutoPtr<E::SettingOptimizer>(optimiser);
  const t_Setting button = filament().getSetting("button_optimize_z_layer_height_mm");
  ASSERT_TRUE(button->rare().on_click);
  button->rare().on_click();
  ASSERT_NE(v.editingContext(), nullptr);
  EXPECT_EQ(optimiser->m_Starts, 1);
  frame(2);
  EXPECT_TRUE(layer->key_values_display_only);
  ASSERT_EQ(layer->key_values.size(), 3u);
  editor = dynamic_cast<PerLayerEditingContext *>(v.editingContext());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->m_KeyValues.size(), 3u);
  EXPECT_EQ(window("param" + PerLayerEditingContext::idText(editor->m_KeyValues[0].id)), nullptr);
  shot("per-layer-optimised.png");
  v.closeEditingContext();
  EXPECT_FALSE(optimiser->started());
  // Opened again, its "Optimize" starts another run.
  v.openSettingEditor(ViewUI::e_PerLayerEditor, layer);
  frame(2);
  ImGuiWindow *opt = window("per-layer-opt");
  ASSERT_NE(opt, nullptr);
  click(opt->Pos.x + opt->Size.x - style.WindowPadding.x - 2.0f, opt->Pos.y + opt->Size.y / 2);
  EXPECT_EQ(optimiser->m_Starts, 2);
  v.closeEditingContext();
  layer->editRare().optimizer = kept;
}

// Pressing "Optimize layer heights" in the settings panel used to open the
// editor and nothing more: now the run goes on in the background while the
// window keeps drawing, and when it is ready its layers are the setting's
// per-height values, shown by the editor.
TEST_F(EditorWindowTest, OptimizeLayerHeightsButtonShowsTheOptimisedLayers)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting layer = filament().getSetting("z_layer_height_mm");
  ASSERT_FALSE(layer.isNull());
  layer->key_values.clear();
  auto *optimiser = dynamic_cast<LayerThicknessSettingOptimizer *>(layer->rare().optimizer.raw());
  ASSERT_NE(optimiser, nullptr);
  // Heights left by an earlier run: the setting's own 0.005 .. 5 mm would
  // take minutes over the 20 mm cube.
  const float lo = 0.1f, hi = 0.3f;
  optimiser->setHeights(lo, hi);
  v.m_ShowServicePanel = true;
  v.m_RelayoutPanel = true;
  std::snprintf(v.m_SearchText, sizeof(v.m_SearchText), "%s", "Optimize layer heights");
  frame(2);
  const auto item = v.m_ItemRects.find("Optimize layer heights##_main_button_optimize_z_layer_height_mm");
  ASSERT_NE(item, v.m_ItemRects.end());
  click((item->second.first.x + item->second.second.x) / 2,
        (item->second.first.y + item->second.second.y) / 2);
  auto *editor = dynamic_cast<PerLayerEditingContext *>(v.editingContext());
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(optimiser->started()) << optimiser->message();
  for (int i = 0; i < 3000 && !layer->key_values_display_only; ++i) {
    frame();
  }
  ASSERT_TRUE(layer->key_values_display_only);
  ASSERT_NE(optimiser->optimizer(), nullptr);
  EXPECT_FALSE(optimiser->optimizer()->failed()) << optimiser->optimizer()->failure();
  // The layers of the slider's count stack from the cube's bottom to its
  // top, each as (bottom, thickness) within the heights asked for.
  const auto &keys = layer->key_values;
  EXPECT_EQ(int(keys.size()), optimiser->count());
  ASSERT_GE(keys.size(), size_t(20.0f / hi));
  EXPECT_LE(keys.front().first, v.m_TightBox.mins[2] + 1e-4);
  EXPECT_GE(keys.back().first + keys.back().second, v.m_TightBox.maxs[2] - 1e-4);
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_GE(keys[i].second, lo - 1e-6) << i;
    EXPECT_LE(keys[i].second, hi + 1e-6) << i;
    if (i > 0) {
      EXPECT_NEAR(keys[i].first, keys[i - 1].first + keys[i - 1].second, 1e-4) << i;
    }
  }
  // The editor shows them: one record per layer, no key windows.
  frame();
  ASSERT_EQ(v.editingContext(), editor);
  ASSERT_EQ(editor->m_KeyValues.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_FLOAT_EQ(editor->m_KeyValues[i].height, float(keys[i].first)) << i;
    EXPECT_FLOAT_EQ(editor->m_KeyValues[i].value, float(keys[i].second)) << i;
  }
  EXPECT_EQ(window("param" + PerLayerEditingContext::idText(editor->m_KeyValues[0].id)), nullptr);
  shot("per-layer-optimiser-run.png");
  v.closeEditingContext();
  EXPECT_FALSE(optimiser->started());
}

TEST_F(EditorWindowTest, DrainageHolePickAndDegenerateNormal)
{
  startWithCube();
  ViewUI &v = ui();
  auto dlp = m_App->getServiceByName("DLPSlicer");
  auto *resin = dynamic_cast<ImageSlicer *>(dlp.raw());
  ASSERT_NE(resin, nullptr);
  const t_Setting hole = resin->drainageHole(0);
  resin->pickDrainageHole(hole);
  auto *picker = dynamic_cast<PickFrameEditingContext *>(v.editingContext());
  ASSERT_NE(picker, nullptr);
  const ImVec2 at = hoverFront();
  stroke(at, 1);
  ASSERT_TRUE(hole->rare().frame_set);
  EXPECT_NEAR(hole->rare().frame_point[1], -10.0f, 0.5f);
  EXPECT_NEAR(hole->rare().frame_normal[1], -1.0f, 0.05f);
  shot("drainage-hole.png");
  // A hover normal too short for a direction: the click is ignored.
  const v3f before = hole->rare().frame_point;
  EXPECT_FALSE(picker->pick(v3f(1, 2, 3), v3f(0.0f)));
  EXPECT_FALSE(picker->pick(v3f(1, 2, 3), v3f(1e-10f, 0, 0)));
  v.m_HoverNormal = v3f(0.0f);
  EXPECT_FALSE(picker->mouseButton(unsigned(at.x), unsigned(at.y), 1, 1));
  EXPECT_EQ(hole->rare().frame_point, before);
  // Discard clears the frame, keeps the radius and closes.
  hole->editRare().frame_radius = 2.5f;
  picker->discardFrame();
  EXPECT_FALSE(hole->rare().frame_set);
  EXPECT_EQ(hole->rare().frame_normal, v3f(0.0f));
  EXPECT_EQ(hole->rare().frame_radius, 2.5f);
}

TEST_F(EditorWindowTest, SupportPointsToggleByClick)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting points = filament().getSetting("overhang_points");
  const t_Setting button = filament().getSetting("button_overhangs");
  // Without points: a message instead of the editor.
  points->editRare().overhang_points.clear();
  button->rare().on_click();
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_NE(v.m_Message.find("Slice at least once before doing this"), std::string::npos);
  v.m_Message.clear();
  // Three points on the front face, 5 mm apart around its middle.
  const double mid = (v.m_TightBox.mins[2] + v.m_TightBox.maxs[2]) / 2;
  points->editRare().overhang_points_slices = {
      {mid - 10, mid - 5}, {mid - 5, mid}, {mid, mid + 5}, {mid + 5, mid + 10}};
  points->editRare().overhang_points_world_corner_mm = LibOrn::Math::Tuple<float, 2>(-10.0f, -10.0f);
  points->editRare().overhang_points_xy_mm_per_int = 0.5f;
  for (int s = 1; s <= 3; ++s) {
    t_overhang_point p;
    p.pos = LibOrn::Math::Tuple<int32_t, 2>(20, 0);
    p.slice = s;
    p.required = 1;
    points->editRare().overhang_points.push_back(p);
  }
  points->editRare().overhang_points_edited = false;
  button->rare().on_click();
  auto *editor = dynamic_cast<SupportPointsEditingContext *>(v.editingContext());
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->useClippingPlane());
  // Points of one grid position are told apart by their slice.
  EXPECT_EQ(editor->worldPosition(points->rare().overhang_points[1]), v3f(0.0f, -10.0f, float(mid)));
  EXPECT_EQ(editor->findClosestOverhandPoint(v3f(0, -10, float(mid) - 1)),
            &points->rare().overhang_points[1]);
  // A click on the middle of the front face toggles the middle point only.
  const ImVec2 at = hoverFront(0.0f);
  ASSERT_TRUE(v.m_HoverHit);
  EXPECT_NEAR(v.m_HoverPoint[2], float(mid), 1.0f);
  stroke(at, 1);
  EXPECT_EQ(points->rare().overhang_points[1].required, 0);
  EXPECT_EQ(points->rare().overhang_points[0].required, 1);
  EXPECT_EQ(points->rare().overhang_points[2].required, 1);
  EXPECT_TRUE(points->rare().overhang_points_edited);
  shot("support-points.png");
  // Again: back to required, still edited.
  stroke(hoverFront(0.0f), 1);
  EXPECT_EQ(points->rare().overhang_points[1].required, 1);
  EXPECT_TRUE(points->rare().overhang_points_edited);
}

// Slices the T shape of the supports example in the window; the job's
// messages.
std::string sliceT(EditorWindowTest &t)
{
  ViewUI &v = t.ui();
  const size_t before = t.m_Err.text().size();
  v.m_SaveAfterService = true;
  v.requestRun();
  EXPECT_TRUE(v.serviceIsRunning());
  for (int i = 0; i < 3000 && v.serviceIsRunning() && !v.job()->done(); ++i) {
    t.frame();
  }
  EXPECT_TRUE(v.serviceIsRunning() && v.job()->done() && !v.job()->error());
  v.dropJob();
  t.frame();
  return t.m_Err.text().substr(before);
}

TEST_F(EditorWindowTest, EditedOverhangPointsReachTheNextJob)
{
  m_Script =
      m_Home.write("t.lua", "emit(union{cube(10, 10, 10), translate(0, 0, 10) * cube(30, 10, 3)}, 0)\n");
  m_Dialogs->answer(m_Script);
  start();
  m_App->m_CurrentService = "FilamentSlicer";
  frame();
  key('o');
  frame(3);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  auto *fdm = dynamic_cast<FilamentSlicer *>(ui().serviceAsApplicationService());
  ASSERT_NE(fdm, nullptr);
  fdm->gen_supports = true;
  fdm->support_algorithm = 1;
  const t_Setting points = filament().getSetting("overhang_points");
  EXPECT_TRUE(contains(sliceT(*this), "regenerating overhang points"));
  ASSERT_FALSE(points->rare().overhang_points.empty());
  // A click under the plate's overhang toggles a point; the next job takes
  // the list as edited.
  filament().getSetting("button_overhangs")->rare().on_click();
  auto *editor = dynamic_cast<SupportPointsEditingContext *>(ui().editingContext());
  ASSERT_NE(editor, nullptr);
  const std::vector<t_overhang_point> before = points->rare().overhang_points;
  const ImVec2 c = ui().getScreenCoordFrom3DPoint(v3f(12.0f, -5.0f, 11.5f));
  move(unsigned(c.x), unsigned(c.y));
  move(unsigned(c.x) + 1, unsigned(c.y));
  ASSERT_TRUE(ui().m_HoverHit);
  stroke(ImVec2(c.x + 1, c.y), 1);
  EXPECT_TRUE(points->rare().overhang_points_edited);
  int toggled = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    toggled += before[i].required != points->rare().overhang_points[i].required ? 1 : 0;
  }
  EXPECT_EQ(toggled, 1);
  shot("overhang-points.png");
  ui().closeEditingContext();
  const std::string second = sliceT(*this);
  EXPECT_TRUE(contains(second, "using provided overhang points")) << second;
  // Opening and discarding: the next job detects them again.
  filament().getSetting("button_overhangs")->rare().on_click();
  ASSERT_NE(ui().editingContext(), nullptr);
  frame(2);
  ImGuiWindow *w = window("pick");
  ASSERT_NE(w, nullptr);
  const ImGuiStyle &style = ImGui::GetStyle();
  click(w->Pos.x + style.WindowPadding.x + ImGui::CalcTextSize("Close").x + 2 * style.FramePadding.x +
            style.ItemSpacing.x + ImGui::CalcTextSize("Discard").x / 2 + style.FramePadding.x,
        w->Pos.y + style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
  EXPECT_EQ(ui().editingContext(), nullptr);
  EXPECT_TRUE(points->rare().overhang_points.empty());
  EXPECT_FALSE(points->rare().overhang_points_edited);
  EXPECT_TRUE(contains(sliceT(*this), "regenerating overhang points"));
}

TEST_F(EditorWindowTest, OpeningRulesAndResets)
{
  startWithCube();
  ViewUI &v = ui();
  const t_Setting infill = filament().getSetting("infill_percentage_0");
  const t_Setting layer = filament().getSetting("z_layer_height_mm");
  const t_Setting points = filament().getSetting("overhang_points");
  // Opening the per-layer editor closes the painter; its state stays in its slot.
  v.startEditingContext<FieldEditingContext>(infill);
  painter()->m_BrushSize = 7.0f;
  v.startEditingContext<PerLayerEditingContext>(layer);
  EXPECT_NE(dynamic_cast<PerLayerEditingContext *>(v.editingContext()), nullptr);
  const int slot = v.getRegisteredHotKeyEditfield(infill);
  ASSERT_EQ(slot, 0);
  EXPECT_FALSE(v.m_HotKeyEditFields[0]->m_Fresh);
  EXPECT_EQ(v.m_HotKeyEditFields[0]->m_BrushSize, 7.0f);
  // A scene with errors refuses setting editors but not tweak ones.
  v.m_SceneHasErrors = true;
  v.startEditingContext<FieldEditingContext>(infill);
  EXPECT_NE(dynamic_cast<PerLayerEditingContext *>(v.editingContext()), nullptr);
  LibOrn::Memory::Pointer::AutoPtr<Tweak> tweak(new TweakPick());
  v.startEditingContext<PickFrameEditingContext>(tweak);
  auto *picker = dynamic_cast<PickFrameEditingContext *>(v.editingContext());
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->pick(v3f(1, 2, 3), v3f(0, 0, -2)));
  const auto &m = static_cast<TweakPick *>(tweak.raw())->m_Frame;
  EXPECT_EQ(m.at(0, 0), -1.0f);
  EXPECT_EQ(m.at(2, 2), -1.0f);
  EXPECT_EQ(m.at(1, 3), 2.0f);
  picker->discardFrame();
  EXPECT_EQ(m.at(0, 0), 0.0f);
  EXPECT_EQ(m.at(3, 3), 1.0f);
  // A tweak's painter opens fresh, without a hot-key slot, and runs the
  // tweak's script again after a stroke and after a fill.
  const std::string tweakScript = m_Home.write("tweak.lua", "emit(cube(5), 0)\n");
  Script script(tweakScript, m_App->m_ScriptHost);
  LibOrn::Memory::Pointer::AutoPtr<Tweak> field(new TweakField());
  field->m_Script = &script;
  field->m_SettingNfo->name = "density";
  v.startEditingContext<FieldEditingContext>(field);
  ASSERT_NE(painter(), nullptr);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field->m_SettingNfo), -1);
  EXPECT_TRUE(script.root().isNull());
  const auto &fieldBox = field->m_SettingNfo->rare().field_box_mm;
  EXPECT_TRUE(painter()->paintAt((fieldBox.mins + fieldBox.maxs) * 0.5f));
  EXPECT_FALSE(script.root().isNull()); // ran
  script.root() = t_CSGTreeHandle();
  painter()->fill();
  EXPECT_FALSE(script.root().isNull());
  v.m_SceneHasErrors = false;
  v.closeEditingContext();

  // What the editors left: per-layer keys, a field, overhang points.
  auto leaveEdits = [&]() {
    layer->key_values = {{5.0, 0.2}, {15.0, 0.3}};
    infill->editRare().field.allocate(64, 64, 64);
    points->editRare().overhang_points.resize(2);
    points->editRare().overhang_points_edited = true;
  };
  // A re-run the user's edits asked for keeps them.
  leaveEdits();
  m_App->remoteUpdate();
  frame(3);
  EXPECT_EQ(layer->key_values.size(), 2u);
  EXPECT_TRUE(infill->hasField());
  EXPECT_EQ(points->rare().overhang_points.size(), 2u);
  // Saving the script file drops them all and the hot-key slots.
  v.startEditingContext<FieldEditingContext>(infill);
  m_Home.write("cube.lua", "emit(translate(0, 0, 10) * cube(22), 0)\n");
  struct utimbuf later = {std::time(nullptr) + 5, std::time(nullptr) + 5};
  utime(m_Script.c_str(), &later);
  frame(4);
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_TRUE(layer->key_values.empty());
  EXPECT_FALSE(infill->hasField());
  EXPECT_TRUE(points->rare().overhang_points.empty());
  EXPECT_FALSE(points->rare().overhang_points_edited);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(infill), -1);
}

} // namespace
