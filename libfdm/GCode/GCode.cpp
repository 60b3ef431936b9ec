// The G-code writer's job: construction, start, the layer loop with its
// per-layer globals, layer start and end, abort.

#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/LuaNames.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <lua.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cstring>
#include <iostream>

using LibOrn::Errors::Fatal;
using namespace LibOrn::CppHelpers::Console;

namespace {

// The output is written in large blocks: the profile is called once per
// move, and one system call per line would dominate the writing.
const size_t c_GCodeOutputBuffer = size_t(1) << 20;

} // namespace

void GCode::initMembers()
{
  // Shared by both constructors. m_Extruders is cleared here and not in initMembersForJob, because
  // startWriting fills the list before it calls that method.
  m_Extruders.clear();
  initMembersForJob();
  // Inverted limits (minimum above maximum) stand for an empty box: a min/max merge with a first
  // point would yield that point.
  m_BoxMin = t_Vec2(FLT_MAX, FLT_MAX);
  m_BoxMax = t_Vec2(-FLT_MAX, -FLT_MAX);
  m_CurrentPos = t_Vec2(FLT_MAX, FLT_MAX);
  m_LastZ = 0.0;
  m_CurrentZ = 0.0;
  m_FanSpeed = 0.0f;
  m_WritingLayer = -1;
  m_SpiralState = 0;
  m_Enslaved = false;
  m_CurrentTool = 0;
}

GCode::GCode(const std::vector<t_LayerPtr> &layers, t_GCodeParameters parameters,
             std::shared_ptr<GCodeProfileSettings> profile, t_Vec2 center, t_Vec2 gridOrigin,
             const std::set<int> &usedBrushes, unsigned firstLayer, int layerCount, bool allowOsIo,
             t_Thumbnail smallThumbnail, t_Thumbnail largeThumbnail)
    : m_Params(std::move(parameters)), m_Profile(std::move(profile))
{
  // Must come first: it resets fields that the lines below then set.
  initMembers();
  orn_assert(m_Profile != nullptr);
  // Changes the character-type category alone, for the whole process. The numeric category keeps
  // its setting, so this call does not alter the decimal point in formatted numbers.
  std::setlocale(LC_CTYPE, "");
  m_Center = center;
  m_GridOrigin = gridOrigin;
  m_UsedBrushes = usedBrushes;
  m_AllowOsIo = allowOsIo;
  m_ThumbnailSmall = smallThumbnail;
  m_ThumbnailLarge = largeThumbnail;
  // Keeps a pointer, not a copy. It must be set before checkParameters, which compares the
  // per-layer table with the vector's size.
  m_Layers = &layers;
  checkParameters();

  const long long n = (long long)layers.size();
  if (n == 0) {
    // Nothing to write: startWriting refuses the job.
    m_FirstLayer = 0;
    m_LastLayer = -1;
    return;
  }
  // Widened to long long so that an unsigned firstLayer beyond the int range is compared by its
  // true value before the cast.
  m_FirstLayer = int(std::min<long long>(firstLayer, n - 1));
  const long long last = (long long)m_FirstLayer + layerCount - 1;
  // With 10 layers, firstLayer 8 and layerCount 5, last is 12, so writing ends at layer 9;
  // layerCount 1 ends it at 8. A layerCount of 0 gives 7, below m_FirstLayer, an empty range that
  // startWriting refuses.
  m_LastLayer = (layerCount >= 0 && last < n - 1) ? int(last) : int(n - 1);

  // Heights are counted from the bottom of the first written layer, so a partial print starts at
  // the bed: a first layer with its top at 3.2 mm and 0.2 mm thick gives an origin of 3.0 and is
  // written at 0.2.
  const Layer &first = layer(m_FirstLayer);
  // Curved layers too: the tool-path stage has put their lowest extrusion
  // at the first layer's height.
  m_ZOrigin = first.zTopBuildSpace() - first.thickness();
}

GCode::GCode(t_GCodeParameters parameters, std::shared_ptr<GCodeProfileSettings> profile,
             const char *fileName, lua_State **receiver)
    : m_Params(std::move(parameters)), m_Profile(std::move(profile))
{
  initMembers();
  // An empty vector, so checkParameters accepts only a record without a per-layer table, and
  // layerValues then reads eachLayer.
  m_Layers = &m_OwnLayers;
  orn_assert(receiver != nullptr);
  orn_assert(m_Profile != nullptr);
  m_Enslaved = true;
  checkParameters();
  openOutput(fileName);
  try {
    init_lua(fileName);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the file opened above has to be
    // closed here.
    closeOutput();
    throw;
  }
  *receiver = m_LuaState;
}

GCode::~GCode()
{
  // Destroying a writer in the middle of a job therefore also deletes its body and temporary
  // files.
  abortWriting();
}

// ---- Output -------------------------------------------------------------------------

void GCode::openOutput(const std::string &file)
{
  orn_assert(m_Output == nullptr);
  m_Output = std::fopen(file.c_str(), "wb");
  if (m_Output == nullptr) {
    throw Fatal("[GCode] Cannot open '%s' for writing: %s", file.c_str(), std::strerror(errno));
  }
  // Has to precede the first read or write on the stream.
  std::setvbuf(m_Output, nullptr, _IOFBF, c_GCodeOutputBuffer);
}

void GCode::openTemporaryOutput()
{
  orn_assert(m_Output == nullptr);
  // A name no other writer uses, in this program or another one writing the
  // same output at the same time.
  m_OutputTemp = LibOrn::System::File::createTemporaryFile(m_FileName + ".tmp-", "", m_FileName, "GCode");
  // The name is already in m_OutputTemp when the file is opened, so abortWriting can remove the
  // file even if opening it fails.
  openOutput(m_OutputTemp);
}

void GCode::checkOutputReplaceable() const
{
  const std::string why = LibOrn::System::File::whyNotReplaceableByFile(m_FileName);
  if (!why.empty()) {
    throw Fatal("[GCode] Cannot write '%s': %s", m_FileName.c_str(), why.c_str());
  }
}

void GCode::closeOutput()
{
  if (m_Output == nullptr) {
    return;
  }
  std::FILE *f = m_Output;
  // Cleared before closing: if the Fatal below is thrown, abortWriting finds no stream and does
  // not close it a second time.
  m_Output = nullptr;
  // Read before fclose, which ends the stream's life. Both results count: ferror remembers earlier
  // failed writes, while fclose reports a failure to flush the last block.
  const bool bad = std::ferror(f) != 0;
  const int rc = std::fclose(f);
  if (bad || rc != 0) {
    throw Fatal("[GCode] Writing the G-code of '%s' failed (disk full?)", m_FileName.c_str());
  }
}

// ---- Helpers ---------------------------------------------------------------------------

GCode::t_Vec2 GCode::pix2mm(LibOrn::Math::Tuple<int, 2> p) const
{
  const t_GCodeMachine &m = m_Params.machine;
  const double s = m.xyMMPerInt;
  // Worked in double and narrowed to float at the end. With 0.05 mm per unit, p = 2000, a centre
  // of 60 and a 200 mm bed, the result is 100 - 60 + 100 = 140 mm.
  return t_Vec2(float(s * p[0] - m_Center[0] + m.bedSizeX / 2.0),
                float(s * p[1] - m_Center[1] + m.bedSizeY / 2.0));
}

void GCode::checkParameters() const
{
  const t_GCodeParameters &p = m_Params;
  orn_assert(p.layers.empty() || p.layers.size() == m_Layers->size());
  bool ratiosPerHeight = false;
  for (bool perHeight : p.extruders.mixRatiosPerHeight) {
    ratiosPerHeight = ratiosPerHeight || perHeight;
  }
  // Every layer the writer reads holds a value of each setting that needs
  // one there.
  auto fits = [&p, ratiosPerHeight](const t_GCodeLayerValues &v) {
    // Values are matched to the declared settings by index, hence the equal sizes. Mixing ratios
    // may be left out only when no extruder varies them with height.
    return v.profileValues.size() == p.profileSettings.size() &&
           (v.mixRatios.size() == size_t(MAX_EXTRUDERS) || (!ratiosPerHeight && v.mixRatios.empty()));
  };
  if (p.layers.empty()) {
    orn_assert(fits(p.eachLayer));
  }
  for (const t_GCodeLayerValues &v : p.layers) {
    orn_assert(fits(v));
  }
}

// The indices l and p must be in range; only the tool is tested. Tools index arrays of
// MAX_EXTRUDERS entries, so a value outside 0..63 would reach past them.
int GCode::checkedTool(int l, int p) const
{
  const Path &path = *layer(l).getPaths()[size_t(p)];
  const int t = path.getTool();
  if (t < 0 || t >= MAX_EXTRUDERS) {
    throw Fatal(
        "[GCode] Layer %d, path %d (%s) has no valid extruder (%d): the tool paths were not assigned to an "
        "extruder",
        l, p, path.isTravel() ? "travel" : "printing", t);
  }
  return t;
}

void GCode::writeCommentLine(const std::string &text)
{
  pushProfileFunction("comment");
  // callProfile takes numbers only, so the text goes through the two half calls. It is pushed with
  // its length, so a zero byte does not cut it short.
  lua_pushlstring(m_LuaState, text.data(), text.size());
  finishProfileCall("comment", 1);
}

void GCode::writeHeader()
{
  callProfile("header", {});
  // From mm/s to mm/min: 120 mm/s becomes 7200, which machineFeed then holds within the printer's
  // limit.
  setFeedrate(machineFeed(m_Params.machine.travelSpeed * 60.0));
}

void GCode::writeFooter()
{
  callProfile("footer", {});
}

// ---- Start -------------------------------------------------------------------------------

void GCode::listTools()
{
  // Covers the whole job, not just the layers chosen for writing, so an extruder used only outside
  // that range is listed and set up too. Travels are skipped and may carry no valid tool.
  std::set<int> tools;
  for (size_t l = 0; l < m_Layers->size(); ++l) {
    const auto &paths = layer(int(l)).getPaths();
    for (size_t p = 0; p < paths.size(); ++p) {
      if (!paths[p]->isTravel()) {
        tools.insert(checkedTool(int(l), int(p)));
      }
    }
  }
  std::cerr << "Extruder list: ";
  for (int t : tools) {
    std::cerr << t << ' ';
  }
  std::cerr << std::endl;
  // The set yields each tool once, in ascending order: tools 2, 0, 2 become {0, 2}.
  m_Extruders.assign(tools.begin(), tools.end());
}

bool GCode::startWriting(const char *fileName)
{
  orn_assert(!m_Enslaved && m_WritingLayer < 0);
  m_SpiralState = 0;
  m_FileName = fileName;
  m_StartError.clear();
  try {
    listTools();
    if (m_Extruders.empty() || m_LastLayer < m_FirstLayer) {
      return refuseStart("Nothing to save: no print paths found.");
    }
    // The first extruder: that of the first path of the written layers.
    int first = -1;
    // Travels count here as well, provided they name a tool; a negative tool is passed over.
    for (int l = m_FirstLayer; l <= m_LastLayer && first < 0; ++l) {
      for (const auto &p : layer(l).getPaths()) {
        if (p->getTool() >= 0) {
          first = p->getTool();
          break;
        }
      }
    }
    if (first < 0) {
      return refuseStart("Nothing to save: the layers chosen for saving hold no print paths.");
    }
    // listTools checked printing paths only, so a travel that comes first can still name a tool
    // beyond the limit.
    if (first >= MAX_EXTRUDERS) {
      throw Fatal("[GCode] The first path of the print uses extruder %d, beyond the last one (%d)", first,
                  MAX_EXTRUDERS - 1);
    }
    std::cerr << "object uses " << green << m_Extruders.size() << " extruder(s)\n" << gray;
    // Starts filament positions and times from zero, so nothing carries over from an earlier job
    // of the same writer.
    initMembersForJob();
    std::cerr << "writing gcode ... <" << m_Params.machine.printerName << ">\n";
    // The folders come first because the body file is created beside the output. The check on the
    // output's name follows before the profile runs or a file is created.
    m_Folders.makeAbove(m_FileName);
    checkOutputReplaceable();
    init_lua(m_FileName);
    // Drops the cached path lengths, which are valid for one layer index only.
    m_LengthsLayer = -1;
    m_BodyName = LibOrn::System::File::createTemporaryFile(m_FileName + ".body-", "", m_FileName, "GCode");
    openOutput(m_BodyName);
    // The set-up calls below run profile functions before a layer has started, so the per-layer
    // globals need values now.
    updatePerLayerSettingsForLayer(0);
    // The other extruders are selected and retracted first. With {0, 1, 3} and first extruder 1,
    // the order is 0, 3, then 1, which stays selected and is not retracted here.
    for (int e : m_Extruders) {
      if (e == first) {
        continue;
      }
      select_extruder(e);
      retract();
      manageTemperatureForExtruder(0, 0);
    }
    select_extruder(first);
    progressTextInit(unsigned(m_LastLayer - m_FirstLayer + 1));
    // Set last: until then the index is -1 and stepWriting has nothing to do.
    m_WritingLayer = m_FirstLayer;
    return true;
  } catch (const Fatal &e) {
    // Cleans up before the rethrow below, so a stop at a bound leaves no temporary files either.
    abortWriting();
    // A stop at a bound is no refusal of the output: whoever runs the job
    // reports it, once, naming the service.
    LibOrn::Errors::rethrowIfBoundStop(e);
    std::cerr << red << "GCode production failed:  " << e.message() << gray << std::endl;
    m_StartError = e.message();
    return false;
  }
}

bool GCode::refuseStart(const std::string &why)
{
  std::cerr << red << why << gray << std::endl;
  abortWriting();
  m_StartError = why;
  return false;
}

void GCode::initMembersForJob()
{
  m_ExtruderE.fill(0.0);
  m_FilamentLength.fill(0.0);
  m_EDampener.fill(0.0f);
  m_Retracted.fill(false);
  for (auto &r : m_MixingRatios) {
    r.fill(1.0f);
  }
  m_PrintTime_sec = 0.0f;
  m_TravelTime_sec = 0.0f;
  m_PrimeRetractTime_sec = 0.0f;
  m_LayerStartTime_sec = 0.0f;
  m_LayerSlowDown = 1.0;
  m_HeatingEvents.clear();
}

// ---- Layer loop ---------------------------------------------------------------------------

bool GCode::stepWriting()
{
  orn_assert(!m_Enslaved);
  // Covers a writer that was not started, has finished or was aborted.
  if (m_WritingLayer < 0) {
    return false;
  }
  try {
    progressTextUpdate();
    const int l = m_WritingLayer;
    const Layer &lay = layer(l);
    m_CurrentZ = lay.zTopBuildSpace() - m_ZOrigin;
    // Written as a negated comparison so that NaN is refused too. Curved layers are exempt, as
    // their start height is built from m_LastZ instead.
    if (!(m_CurrentZ > 0.0) && !m_Params.machine.curvedSlicing) {
      throw Fatal("[GCode] Layer %d has no height above the first written layer (top %g mm, thickness %g mm)",
                  l, lay.zTopBuildSpace(), lay.thickness());
    }
    const bool nextSpiral = nextLayerIsSpiral(l);
    // If layers 4 to 7 are spiral and 8 is not, the states are 1, 2, 2, and layer 7 is written
    // twice, with 2 and then 3. A single spiral layer gets state 1 and one pass.
    int passes = 1;
    if (!lay.isSpiral()) {
      m_SpiralState = 0;
    } else if (m_SpiralState == 0) {
      m_SpiralState = 1;
    } else {
      m_SpiralState = 2;
      if (!nextSpiral) {
        passes = 2;
      }
    }
    // A second pass repeats the whole layer, so the profile sees layer_start and layer_stop twice
    // with the same layer_id.
    for (int pass = 0; pass < passes; ++pass) {
      if (pass == 1) {
        m_SpiralState = 3;
      }
      writeLayerStart(l);
      writeLayerSlice(l);
      writeLayerEnd(l);
    }
    if (profileHasFunction("progress")) {
      // The share of the layers written so far: the last layer says 100.
      callProfile("progress", {double((l - m_FirstLayer + 1) * 100 / (m_LastLayer - m_FirstLayer + 1))});
    }
    if (m_Output != nullptr) {
      std::fflush(m_Output);
    }
    if (l < m_LastLayer) {
      // Moves on only once the layer is complete; one call writes one layer index.
      m_WritingLayer = l + 1;
      return true;
    }
    finishWriting();
    return false;
  } catch (const Fatal &e) {
    if (dynamic_cast<const LibOrn::Errors::BoundStop *>(&e) == nullptr) {
      std::cerr << red << "GCode production failed: " << e.message() << gray << std::endl;
    }
    abortWriting();
    // Rethrows the same object with its own type, so the caller can still recognise a BoundStop.
    throw;
  }
}

void GCode::writeLayerStart(int l)
{
  const Layer &lay = layer(l);
  if (m_SpiralState == 1) {
    writeCommentLine("spiral start");
  } else if (m_SpiralState == 2) {
    writeCommentLine("spiral");
  } else if (m_SpiralState == 3) {
    writeCommentLine("spiral end");
  }
  // The globals are set before layer_start is called, so that callback already reads this layer's
  // values.
  setGlobalNumber("layer_id", l);
  setGlobalBool("layer_spiralized", lay.isSpiral());
  // Kept so that writeLayerEnd can take the layer's duration as a difference on the print-time
  // clock. A repeated spiral pass restarts it.
  m_LayerStartTime_sec = m_PrintTime_sec;
  setGlobalNumber("layer_start_time", m_LayerStartTime_sec);
  updatePerLayerSettingsForLayer(l);
  planLayerSlowDown(l);
  setFanSpeed(l, lay);
  setFeedrate(machineFeed(m_Params.machine.travelSpeed * 60.0));
  double z = 0.0;
  if (m_Params.machine.curvedSlicing) {
    z = m_LastZ + lay.thickness();
  } else {
    z = m_CurrentZ;
    // The offset is zero or negative, so a ramp starts below the layer's top. The closing flat
    // pass, state 3, stays at the full height.
    if (m_SpiralState == 1 || m_SpiralState == 2) {
      z += spiralRampOffset(lay.thickness(), 0.0);
    }
  }
  callProfile("layer_start", {z});
  for (int e : m_Extruders) {
    if (m_Params.cooling.temperaturePerHeight[size_t(e)]) {
      callProfile("set_extruder_temperature", {double(e), layerValues(l).temperature[size_t(e)]});
    }
  }
}

void GCode::writeLayerEnd(int l)
{
  const Layer &lay = layer(l);
  setGlobalNumber("layer_stop_time", m_PrintTime_sec);
  const float layerTime = m_PrintTime_sec - m_LayerStartTime_sec;
  // Taken before the wait below, so layer_time is the printing time without the dwell.
  setGlobalNumber("layer_time", layerTime);
  const t_GCodeMachine &machine = m_Params.machine;
  // The wait lets a layer cool before the next one goes on it. Nothing goes
  // on the last one: its retract, dwell and prime would only ooze on the
  // finished top and leave the filament primed for the end code.
  if (lay.getNumPaths() > 0 && machine.enableMinLayerTime && machine.minLayerTimeMethod == 2 &&
      printsAfterLayerEnd(l)) {
    // The minimum can differ from layer to layer.
    const double m = layerValues(l).minLayerTime;
    if (m > layerTime) {
      retract();
      // At least one second: with a minimum of 10 s, a layer of 4 s waits 6 s, and one of 9.6 s
      // waits 1 s instead of 0.4 s.
      const double seconds = std::max(m - layerTime, 1.0);
      if (!profileHasFunction("wait")) {
        throw Fatal(
            "[GCcode] min layer time set to use 'wait' function, but function not provided in profile");
      }
      // Matches the height rule of writeLayerStart, without the ramp offset.
      const double z = machine.curvedSlicing ? m_LastZ + lay.thickness() : m_CurrentZ;
      callProfile("wait", {seconds, m_CurrentPos[0], m_CurrentPos[1], z});
      prime();
    }
  }
  callProfile("layer_stop", {});
}

bool GCode::nextLayerIsSpiral(int l) const
{
  // Looks at the job's whole layer vector, so the answer does not depend on m_LastLayer.
  return l + 1 < int(m_Layers->size()) && layer(l + 1).isSpiral();
}

bool GCode::printsAfterLayerEnd(int l) const
{
  const Layer &lay = layer(l);
  // The last layer of a spiral stretch is written again as its flat top.
  if (lay.isSpiral() && m_SpiralState == 2 && !nextLayerIsSpiral(l)) {
    // During the flat pass itself the state is 3, so the search below decides whether more
    // follows.
    return true;
  }
  // Stops at the last written layer; layers holding only travels do not count as printing.
  for (int k = l + 1; k <= m_LastLayer; ++k) {
    for (const auto &path : layer(k).getPaths()) {
      if (!path->isTravel()) {
        return true;
      }
    }
  }
  return false;
}

void GCode::updatePerLayerSettingsForLayer(int l)
{
  // An enslaved writer has no layers to read a thickness from.
  if (m_Layers->empty()) {
    return;
  }
  const t_GCodeLayerValues &v = layerValues(l);
  setGlobalNumber("z_layer_height_mm", layer(l).thickness());
  setGlobalNumber("print_speed_mm_per_sec", v.printSpeed);
  setGlobalNumber("perimeter_print_speed_mm_per_sec", v.perimeterSpeed);
  setGlobalTable("extruder_temp_degree_c", v.temperature.data(), MAX_EXTRUDERS);
  // The per-height values of the settings the printer profile declared.
  for (size_t i = 0; i < m_Params.profileSettings.size(); ++i) {
    const t_GCodeProfileSetting &s = m_Params.profileSettings[i];
    const double value = v.profileValues[i];
    switch (s.kind) {
    case t_GCodeProfileSetting::e_Number:
      setGlobalNumber(s.name.c_str(), value);
      break;
    case t_GCodeProfileSetting::e_Integer:
      // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
      setGlobalNumber(s.name.c_str(), double((long long)value));
      break;
    case t_GCodeProfileSetting::e_Boolean:
      setGlobalBool(s.name.c_str(), value != 0.0);
      break;
    }
  }
}

// ---- Abort ----------------------------------------------------------------------------------

void GCode::abortWriting()
{
  m_WritingLayer = -1;
  if (m_Output != nullptr) {
    // Closed directly and not through closeOutput, whose Fatal must not escape from the
    // destructor. The contents are being discarded, so a write error no longer matters.
    std::fclose(m_Output);
    m_Output = nullptr;
  }
  terminate_lua();
  // An enslaved writer's output is the file its caller named, so it is kept. An empty name means
  // that no job was started.
  if (!m_FileName.empty() && !m_Enslaved) {
    if (!m_BodyName.empty()) {
      LibOrn::System::File::removeTemporary(m_BodyName);
      // Forgetting the name keeps a later abort, such as the destructor's, from removing the file
      // again.
      m_BodyName.clear();
    }
    if (!m_OutputTemp.empty()) {
      LibOrn::System::File::removeTemporary(m_OutputTemp);
      m_OutputTemp.clear();
    }
    // Comes after the removals, since a folder still holding a temporary file would not be empty.
    m_Folders.removeEmpty();
  }
}
