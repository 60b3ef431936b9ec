// The previewers' settings widgets in a headless ImGui context: a hidden
// record draws nothing, a change runs the handler once after the variable
// changed, a change without a handler answers false.

#include "plugins/brivo-previewers/libpreviewer/NamedSetting.h"

#include <imgui.h>

#include <gtest/gtest.h>

namespace {

class Widgets : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400.0f, 300.0f);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(m_Context); }

  // One frame drawing the record; the widget's rectangle and the result.
  bool frame(nubo::NamedSetting &s, bool pressed)
  {
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = m_Target;
    io.MouseDown[0] = pressed;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("settings");
    const float before = ImGui::GetCursorPosY();
    const bool r = nubo::imguiSetting(s);
    m_Drew = ImGui::GetCursorPosY() != before;
    if (m_Drew) {
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      m_Target = ImVec2((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f);
    }
    ImGui::End();
    ImGui::Render();
    return r;
  }
  // Press and release over the widget (placed by two frames: a new window
  // is sized unseen first); the result of the release frame.
  bool click(nubo::NamedSetting &s)
  {
    frame(s, false);
    frame(s, false);
    frame(s, true);
    return frame(s, false);
  }

  ImGuiContext *m_Context = nullptr;
  ImVec2 m_Target = ImVec2(-100.0f, -100.0f);
  bool m_Drew = false;
};

TEST_F(Widgets, ACheckBoxChangeRunsItsHandlerOnceAfterTheChange)
{
  bool value = false;
  int calls = 0;
  bool seen = false;
  nubo::NamedSetting s;
  s.value = &value;
  s.label = "Orthographic View";
  s.onChange = [&]() {
    ++calls;
    seen = value;
  };
  EXPECT_TRUE(click(s));
  EXPECT_TRUE(value);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(seen);
  s.onChange = nullptr;
  EXPECT_FALSE(click(s)) << "no handler";
  EXPECT_FALSE(value);
}

TEST_F(Widgets, AHiddenRecordDrawsNothing)
{
  bool visible = false;
  int layer = 3;
  nubo::NamedSetting s;
  s.value = nubo::RangeT<int>{&layer, 0, 9, "", 16};
  s.label = "Last layer";
  s.visible = &visible;
  s.onChange = []() { FAIL() << "hidden"; };
  EXPECT_FALSE(frame(s, false));
  EXPECT_FALSE(m_Drew);
  visible = true;
  EXPECT_FALSE(frame(s, false));
  EXPECT_TRUE(m_Drew);
  EXPECT_EQ(layer, 3);
}

} // namespace
