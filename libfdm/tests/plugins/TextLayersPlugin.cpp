// A machine-code plug-in for the filament job's tests: "TextLayers" writes
// the layers it is given as text, one line per layer, so that a test reads
// back what the job handed over.  The file (extension "txt"):
//
//   brushes <used brushes, ascending>
//   layer <i> z <top above the plate, mm> paths <count> points <count>   (one per step)
//   bed <min x> <max x> <min y> <max y>      (every path point on the bed, mm)
//   world <min x> <max x> <min y> <max y>    (the same points in world space, mm)
//
// It is written under "<output>.part" and renamed when complete.  Its
// setting "text_layers_failure" makes it fail on purpose: "No writer"
// (the factory makes none), "Refuse output" (start answers false), "Throw at
// start", "Throw while writing" (a Fatal from the second step).
//
// Built as a shared library with its own copy of the interface library, as a
// real plug-in is.

#include "BrivoInterface/PluginKinds.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> c_Failures = {"None", "No writer", "Refuse output", "Throw at start",
                                             "Throw while writing"};

class TextLayersWriter : public BrivoInterface::IMachineCodeInterface
{
public:
  TextLayersWriter(std::unique_ptr<BrivoInterface::ILayerSet> layers, const std::set<int> &brushes,
                   const std::string &failure)
      : m_Layers(std::move(layers)), m_Brushes(brushes), m_Failure(failure)
  {
  }
  ~TextLayersWriter() override
  {
    if (m_File != nullptr) {
      std::fclose(m_File);
      std::remove(m_Temporary.c_str());
    }
  }

  bool start(const std::string &path) override
  {
    if (m_Failure == "Refuse output") {
      return false;
    }
    if (m_Failure == "Throw at start") {
      throw LibOrn::Errors::Fatal("[TextLayers] the output '%s' is not for this printer", path.c_str());
    }
    m_Path = path;
    m_Temporary = path + ".part";
    m_File = std::fopen(m_Temporary.c_str(), "w");
    if (m_File == nullptr) {
      return false;
    }
    std::fprintf(m_File, "brushes");
    for (int b : m_Brushes) {
      std::fprintf(m_File, " %d", b);
    }
    std::fprintf(m_File, "\n");
    return true;
  }

  bool step() override
  {
    if (m_Failure == "Throw while writing" && m_Next == 1) {
      throw LibOrn::Errors::Fatal("[TextLayers] layer %d cannot be written", m_Next);
    }
    if (m_Next < m_Layers->getNumLayers()) {
      writeLayer(m_Next++);
      return true;
    }
    std::fprintf(m_File, "bed %.3f %.3f %.3f %.3f\n", m_Bed[0], m_Bed[1], m_Bed[2], m_Bed[3]);
    std::fprintf(m_File, "world %.3f %.3f %.3f %.3f\n", m_World[0], m_World[1], m_World[2], m_World[3]);
    const bool written = std::fclose(m_File) == 0;
    m_File = nullptr;
    if (!written || std::rename(m_Temporary.c_str(), m_Path.c_str()) != 0) {
      std::remove(m_Temporary.c_str());
      throw LibOrn::Errors::Fatal("[TextLayers] '%s' could not be written", m_Path.c_str());
    }
    return false;
  }

  float progress() const override
  {
    const int n = m_Layers->getNumLayers();
    return n == 0 ? 1.0f : float(m_Next) / float(n);
  }

private:
  static void grow(float *box, LibOrn::Math::Tuple<float, 2> p)
  {
    box[0] = std::min(box[0], p[0]);
    box[1] = std::max(box[1], p[0]);
    box[2] = std::min(box[2], p[1]);
    box[3] = std::max(box[3], p[1]);
  }

  void writeLayer(int i)
  {
    const BrivoInterface::ILayer &layer = *m_Layers->getLayer(i);
    int points = 0;
    for (int p = 0; p < layer.getNumPaths(); ++p) {
      const BrivoInterface::IPath &path = *layer.getPath(p);
      for (int v = 0; v < path.getNumVertices(); ++v, ++points) {
        grow(m_Bed, m_Layers->xyBuildSpace(path.getVertexPos(v)));
        grow(m_World, m_Layers->xyWorldSpace(path.getVertexPos(v)));
      }
    }
    std::fprintf(m_File, "layer %d z %.3f paths %d points %d\n", i, layer.zTopBuildSpace(),
                 layer.getNumPaths(), points);
  }

  std::unique_ptr<BrivoInterface::ILayerSet> m_Layers;
  std::set<int> m_Brushes;
  std::string m_Failure;
  std::string m_Path, m_Temporary;
  std::FILE *m_File = nullptr;
  int m_Next = 0;
  float m_Bed[4] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
  float m_World[4] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
};

class TextLayersPlugin : public BrivoInterface::IMachineCodePlugin
{
public:
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &settings) override
  {
    settings.addSelectionFromPlugin(&m_Failure, "text_layers_failure", c_Failures, "Failure", "Slicing",
                                    "Makes the test writer fail on purpose", 1000, nullptr, nullptr, nullptr,
                                    BrivoInterface::EnumerableSettingsInterface::e_NoUnit,
                                    BrivoInterface::EnumerableSettingsInterface::e_Hidden);
    return true;
  }
  std::string name() const override { return "TextLayers"; }
  std::string comment() const override { return "Writes the layers as text (tests)"; }
  std::string fileExtension() const override { return "txt"; }

  std::unique_ptr<BrivoInterface::IMachineCodeInterface>
  createMachineCodeWriter(std::unique_ptr<BrivoInterface::ILayerSet> &layers,
                          BrivoInterface::EnumerableSettingsInterface &settings,
                          const std::set<int> &usedBrushes) override
  {
    // Read through the registry the job hands over, as a plug-in without
    // settings of its own would read the host's.
    std::string failure = "None";
    if (auto setting = settings.getSettingByName("text_layers_failure")) {
      setting->getValue(failure);
    }
    if (failure == "No writer") {
      return nullptr;
    }
    return std::unique_ptr<BrivoInterface::IMachineCodeInterface>(
        new TextLayersWriter(std::move(layers), usedBrushes, failure));
  }

private:
  int m_Failure = 0;
};

} // namespace

extern "C" BrivoInterface::IPlugin *createPlugin()
{
  return new TextLayersPlugin();
}
extern "C" void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
