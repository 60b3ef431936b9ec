#pragma once
// A machine-code plug-in inside the test's process: it records what the
// filament job hands it and what the job calls, and writes nothing.

#include "BrivoInterface/PluginKinds.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// What the plug-in and its writer saw, kept by the test.
struct t_MachineCodeRecord
{
  int writersMade = 0;
  int layers = -1; // getNumLayers() of the set it was handed
  std::set<int> brushes;
  std::vector<std::string> starts; // the paths start was called with
  int steps = 0;
  // Build-space point of grid point (0, 0) in the set handed over, mm.
  LibOrn::Math::Tuple<float, 2> bedOfGridOrigin;
};

class MachineCodeWriterDouble : public BrivoInterface::IMachineCodeInterface
{
public:
  MachineCodeWriterDouble(t_MachineCodeRecord &record, bool accept, int layers)
      : m_Record(record), m_Accept(accept), m_Layers(layers)
  {
  }
  bool start(const std::string &path) override
  {
    m_Record.starts.push_back(path);
    return m_Accept;
  }
  // One layer per step.
  bool step() override { return ++m_Record.steps < m_Layers; }
  float progress() const override { return m_Layers > 0 ? float(m_Record.steps) / float(m_Layers) : 1.0f; }

private:
  t_MachineCodeRecord &m_Record;
  bool m_Accept;
  int m_Layers;
};

class MachineCodePluginDouble : public BrivoInterface::IMachineCodePlugin
{
public:
  MachineCodePluginDouble(const std::string &extension, t_MachineCodeRecord &record, bool accept = true)
      : m_Extension(extension), m_Record(record), m_Accept(accept)
  {
  }
  std::string name() const override { return "Double " + m_Extension; }
  std::string fileExtension() const override { return m_Extension; }
  std::unique_ptr<BrivoInterface::IMachineCodeInterface>
  createMachineCodeWriter(std::unique_ptr<BrivoInterface::ILayerSet> &layers,
                          BrivoInterface::EnumerableSettingsInterface &,
                          const std::set<int> &brushes) override
  {
    // Leaves the set to the host, which destroys it.
    ++m_Record.writersMade;
    m_Record.layers = layers->getNumLayers();
    m_Record.brushes = brushes;
    m_Record.bedOfGridOrigin = layers->xyBuildSpace(ClipperLib::IntPoint(0, 0));
    return std::unique_ptr<BrivoInterface::IMachineCodeInterface>(
        new MachineCodeWriterDouble(m_Record, m_Accept, m_Record.layers));
  }

private:
  std::string m_Extension;
  t_MachineCodeRecord &m_Record;
  bool m_Accept;
};
