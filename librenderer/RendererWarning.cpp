/*
 * Shows a warning in an ImGui window or on the error stream, depending on whether an interface
 * frame is open.
 */
#include "librenderer/RendererWarning.h"

#include "LibOrn/CppHelpers/Console.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <iostream>

namespace RendererWarning {

void show(const char *title, const char *text)
{
  const ImGuiContext *context = ImGui::GetCurrentContext();
  // ImGui windows may only be begun between NewFrame and EndFrame, and a context can exist outside
  // that span.
  if (context == nullptr || !context->WithinFrameScope) {
    std::cerr << LibOrn::CppHelpers::Console::yellow << "[" << title << "] " << text
              << LibOrn::CppHelpers::Console::gray << std::endl;
    return;
  }
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), 0, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), 0);
  ImGui::Begin(title, nullptr, 0);
  // The "%s" format keeps percent signs in text from being read as conversions.
  ImGui::Text("%s", text);
  ImGui::End();
}

} // namespace RendererWarning
