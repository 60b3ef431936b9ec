// The finished resin job's panel "Contour preview": the range of layers
// shown in the 3D view, the transparency of the lower ones, the colour
// legend, "Save" (when no output was chosen before the job) and "Close".

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ResinPreviewColours.h"

#include "libservices/Localization.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

std::string trPanel(const std::string &text)
{
  return StaticLocalization::getTranslation(text);
}

ImageSlicerProcessor::t_Rect lastItemRect()
{
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ImageSlicerProcessor::t_Rect(LibOrn::Math::Tuple<float, 2>(a.x, a.y),
                                      LibOrn::Math::Tuple<float, 2>(b.x, b.y));
}

// "<" and ">" and the slider of one bound; true when the value changed.
bool layerRow(const std::string &id, const std::string &label, int &value, int n,
              std::map<std::string, ImageSlicerProcessor::t_Rect> &rects)
{
  const int before = value;
  const float size = ImGui::GetFrameHeight();
  if (ImGui::Button(("<##" + id).c_str(), ImVec2(size, size)) && value > 0) {
    --value;
  }
  rects["<" + id] = lastItemRect();
  ImGui::SameLine(0.0f, 0.0f);
  if (ImGui::Button((">##" + id).c_str(), ImVec2(size, size)) && value < n - 1) {
    ++value;
  }
  rects[">" + id] = lastItemRect();
  const ImGuiStyle &style = ImGui::GetStyle();
  ImGui::SameLine(0.0f, style.ItemSpacing.x - style.ItemInnerSpacing.x);
  bool changed = ImGui::SliderInt(label.c_str(), &value, 0, std::max(0, n - 1), "%d");
  rects[id] = lastItemRect();
  // A click steps by one: left up, right down.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && value < n - 1) {
    ++value;
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && value > 0) {
    --value;
  }
  return changed || value != before;
}

void legend()
{
  const std::map<std::string, LibOrn::Math::Tuple<float, 3>> &colours = resinPreviewColours();
  const int perColumn = int(std::ceil(float(colours.size()) / 4.0f));
  const float blank = ImGui::GetTextLineHeightWithSpacing();
  int i = 0;
  for (auto it = colours.begin(); it != colours.end();) {
    if (i > 0) {
      ImGui::SameLine();
    }
    ImGui::Dummy(ImVec2(blank, blank));
    ImGui::SameLine();
    ImGui::BeginGroup();
    for (int k = 0; k < perColumn && it != colours.end(); ++k, ++it) {
      float c[3] = {it->second[0], it->second[1], it->second[2]}; // a copy: the table never changes
      ImGui::ColorEdit3((trPanel(it->first) + "##_color").c_str(), c,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoPicker |
                            ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoOptions |
                            ImGuiColorEditFlags_NoDragDrop);
    }
    ImGui::EndGroup();
    ++i;
  }
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(blank, blank));
}

bool s_PanelPlaced = false; // the panel is placed once per run of the program

} // namespace

bool ImageSlicerProcessor::gui()
{
  ServiceHost *app = m_ImageSlicer->m_Application;
  const bool view = app != nullptr && app->hasView();
  LibOrn::UIHelpers::StyleManager &styles = LibOrn::UIHelpers::StyleManager::get();
  styles.push("main");
  styles.push("runningService");
  if (!s_PanelPlaced) {
    const float width = view ? float(app->viewCamera().windowWidth) : ImGui::GetIO().DisplaySize.x;
    ImGui::SetNextWindowPos(ImVec2(0.25f * width, 5.0f * ImGui::GetTextLineHeight()), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    s_PanelPlaced = true;
  }
  ImGui::Begin(trPanel("Contour preview").c_str(), nullptr,
               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBringToFrontOnFocus);
  if (view) {
    app->showCursor(true);
  }
  const int n = int(m_Images.size());
  m_PanelRects.clear();
  const bool lastChanged = layerRow("last", trPanel("Last layer"), m_LastLayer, n, m_PanelRects);
  const bool firstChanged = layerRow("first", trPanel("First layer"), m_FirstLayer, n, m_PanelRects);
  m_FirstLayer = std::max(0, std::min(m_FirstLayer, n - 1));
  m_LastLayer = std::max(0, std::min(m_LastLayer, n - 1));
  // The bound the user touched pushes the other one.
  if (firstChanged && m_LastLayer < m_FirstLayer) {
    m_LastLayer = m_FirstLayer;
  }
  if (lastChanged) {
    m_FirstLayer = std::min(m_FirstLayer, m_LastLayer);
  }
  const float size = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(2.0f * size, size));
  const ImGuiStyle &style = ImGui::GetStyle();
  ImGui::SameLine(0.0f, style.ItemSpacing.x - style.ItemInnerSpacing.x);
  ImGui::SliderFloat(trPanel("Transparency").c_str(), &m_Transparency, 0.0f, 1.0f, "%.2f");
  m_PanelRects["transparency"] = lastItemRect();
  m_PreviewInteracting = lastChanged || firstChanged || ImGui::IsItemActive();

  ImGui::Separator();
  if (ImGui::CollapsingHeader(trPanel("Legend").c_str())) {
    legend();
  }
  ImGui::Separator();
  if (m_OutputPath.empty()) {
    const bool save = ImGui::Button(trPanel("Save").c_str());
    m_PanelRects["save"] = lastItemRect();
    if (save) {
      saveFromPanel();
    }
    ImGui::SameLine();
  }
  styles.push("buttonErase");
  const bool close = ImGui::Button(trPanel("Close").c_str());
  m_PanelRects["close"] = lastItemRect();
  styles.pop();
  if (!m_SaveMessage.empty()) {
    // Wrapped within the panel's rows: a writer's refusal names paths, and
    // the panel would otherwise grow past the view's edge.
    float right = 0.0f;
    for (const auto &r : m_PanelRects) {
      right = std::max(right, r.second.second[0]);
    }
    ImGui::PushTextWrapPos(std::max(right - ImGui::GetWindowPos().x, 20.0f * ImGui::GetTextLineHeight()));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.35f, 0.3f, 1.0f));
    ImGui::TextUnformatted(m_SaveMessage.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    m_PanelRects["message"] = lastItemRect();
  }
  ImGui::End();
  styles.pop();
  styles.pop();
  if (close) {
    closeJob();
    return false;
  }
  renderSlices();
  return true;
}

void ImageSlicerProcessor::saveFromPanel()
{
  ServiceHost *app = m_ImageSlicer->m_Application;
  const std::string extension = m_ImageSlicer->getFileExtension();
  std::string base, folder;
  if (app != nullptr) {
    // Beside the model or script, after it.
    base = app->outputName();
    folder = app->outputFolder();
  }
  if (base.empty()) {
    base = "resin";
  }
  const std::string proposal = folder + "/" + base + "." + extension;
  // The host's dialogs (the desktop's, or the prompt in the window).
  if (app == nullptr) {
    m_SaveMessage = trPanel("No file dialog in this build");
    return;
  }
  // A PNG folder's earlier layers are replaced only once the user said so,
  // as the save dialog asks before it names a file that exists.
  // A PNG folder goes into a folder of its own, named after the model.
  const std::string chosen =
      extension != "DIR"
          ? app->saveFileDialog(trPanel("Save"), proposal, {"*.*"})
          : m_ImageSlicer->chooseOutputFolder(
                m_ImageSlicer->proposedOutputFolder(),
                [app](const std::string &start) {
                  return app->selectFolderDialog(trPanel("Save into folder"), start);
                },
                [app](const std::string &earlier) { return app->replaceStackDialog(earlier); });
  if (chosen.empty()) {
    return; // cancelled
  }
  m_OutputPath = chosen;
  try {
    save();
    m_SaveMessage.clear();
  } catch (const LibOrn::Errors::Fatal &e) {
    // "Save" runs outside the stepping protocol: the writer's error is shown
    // here, and the button stays for another try.
    m_SaveMessage = e.message();
    m_OutputPath.clear();
    std::cerr << LibOrn::CppHelpers::Console::red << e.message() << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
}

void ImageSlicerProcessor::closeJob()
{
  terminateInfillers();
  m_Infillers.clear();
  m_PreviewPointClouds.clear();
  m_Images.clear();
  m_PreviewImages.clear();
  endStream(false);
  m_FileExporter.reset();
  m_SlicingPlanner.reset();
  if (m_Slicer && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_Slicer.reset();
  m_SlicerStep = nullptr;
  m_Preview.reset();
}
