// In-frame warnings: a window of the interface inside an interface frame,
// the error stream without one.

#include "librenderer/DexelBufferRenderer.h"
#include "librenderer/RendererWarning.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

TEST(RendererWarning, WithoutAnInterfaceFrameGoesToTheErrorStream)
{
  // Holds only while no other test leaves an ImGui context behind, which is why the test below
  // destroys its own.
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  testing::internal::CaptureStderr();
  RendererWarning::show(DexelBufferRenderer::c_WarningTitle, DexelBufferRenderer::c_OutOfMemoryText);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("View cannot be fully rendered (out of memory)"), std::string::npos);
}

TEST(RendererWarning, InsideAnInterfaceFrameOpensTheWarningWindow)
{
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  // ImGui wants the font atlas built and a display size set before NewFrame. No renderer backend
  // does this here, so the test asks for the pixels and ignores them.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::NewFrame();
  RendererWarning::show("Warning", "View cannot be fully rendered (out of memory)");
  ImGuiWindow *window = ImGui::FindWindowByName("Warning");
  ASSERT_NE(window, nullptr);
  // Active means the window was submitted in this frame, not merely remembered by name.
  EXPECT_TRUE(window->Active);
  ImGui::EndFrame();
  ImGui::DestroyContext();
}
