/*
 * Chooses and constructs the infiller object for an infill type number. createFDMInfiller asks the
 * settings first whether the type is a custom folder, a plug-in or one of two specially numbered
 * patterns, and only then reads it as a built-in choice. The helpers above it deal with the
 * sources that can fail or need a notice. fdmInfillerFactory wraps the same function as a callable
 * bound to one settings object.
 */
#include "libfdm/FDMInfillerFactory.h"

#include "libfdm/FDMInfillers.h"
#include "libfdm/InfillerFDMHost.h"
#include "libfdm/MetricsFDM.h"
#include "libslicer/CurvedSlicing.h"

#include "BrivoInterface/IInfillerInterface.h"
#include "BrivoInterface/PluginKinds.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"

#include <iostream>
#include <set>
#include <string>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The built-in infill types of the filament settings, in choice order.
enum e_FDMInfillType
{
  // The values are compared directly with the type number, so they must match the positions of
  // these choices in the "infill_type_" setting.
  e_Automatic = 0,
  e_Progressive = 1,
  e_Cubic = 2,
  e_Polyfoam = 3
};

// Brush 0's setting supplies the names whichever brush is being served. A type outside its list is
// shown by number, such as "#12".
std::string infillTypeName(const MetricsFDM &metrics, int type)
{
  const auto s = metrics.getSetting("infill_type_0");
  if (!s.isNull() && type >= 0 && type < int(s->selections.size())) {
    return s->selections[size_t(type)];
  }
  return "#" + std::to_string(type);
}

AutoPtr<Infiller> progressiveInstead(const MetricsFDM &metrics, int type)
{
  static std::set<int> s_Reported;
  // insert reports true only the first time a type is added, and the static set lives as long as
  // the process, so later calls for the same type stay silent.
  if (s_Reported.insert(type).second) {
    std::cerr << LibOrn::CppHelpers::Console::yellow << "[infill] '" << infillTypeName(metrics, type)
              << "' infill is not available in this build; using 'Progressive'"
              << LibOrn::CppHelpers::Console::gray << std::endl;
  }
  return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
}

AutoPtr<Infiller> customInfiller(const MetricsFDM &metrics, int type)
{
  const std::string folder = metrics.getCustomInfillerPath(type);
  // Only a folder without a shader is a cell image's (whose absence is then
  // the error the job reports): what is wrong with a shader the user wrote
  // (its pass count, its file) is reported as it is, not hidden behind a
  // missing image.
  if (!LibOrn::System::File::exists((folder + "/shader.glsl").c_str())) {
    return AutoPtr<Infiller>(new FromImageLabelInfiller_fdm(folder));
  }
  return AutoPtr<Infiller>(new CustomInfiller_fdm(folder));
}

AutoPtr<Infiller> pluginInfiller(const MetricsFDM &metrics, int position)
{
  // A null entry marks a plug-in that holds a position but has no object to call, and it must be
  // caught before name() is called.
  BrivoInterface::IInfillerPlugin *plugin = metrics.m_InfillerPlugins[size_t(position)];
  if (plugin == nullptr) {
    throw LibOrn::Errors::Fatal("[infill] infiller plug-in %d is not loaded", position);
  }
  const std::string name = plugin->name();
  std::unique_ptr<BrivoInterface::IInfillerInterface> object;
  // Both handlers add the plug-in's name to the error; they are separate because Fatal gives its
  // text through message() and standard exceptions through what(). An exception of another kind
  // passes through unchanged.
  try {
    object = plugin->createInfiller();
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] createInfiller failed: %s", name.c_str(),
                                e.message());
  } catch (const std::exception &e) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] createInfiller failed: %s", name.c_str(), e.what());
  }
  if (!object) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] the plug-in made no infiller", name.c_str());
  }
  // The unique_ptr owns the pattern object up to here, so the throw above cannot leak one;
  // release() then hands it to the host.
  return AutoPtr<Infiller>(new InfillerFDMHost(name, object.release()));
}

} // namespace

// The order of the tests matters: the numbers of custom, plug-in, Phasor and Quivaro types come
// from the settings, so they are tried before the fixed numbers of the switch. A number that
// matches none of them ends in the progressive fallback.
AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type, bool densityIsField,
                                    const SlicingPlan *plan)
{
  if (metrics.isCustomInfiller(type)) {
    return customInfiller(metrics, type);
  }
  const int position = metrics.infillerPluginPosition(type);
  // A negative position means that the type is not a plug-in's.
  if (position >= 0) {
    return pluginInfiller(metrics, position);
  }
  if (type == metrics.m_PhasorInfiller) {
    return AutoPtr<Infiller>(new PhasorPlateInfiller_fdm());
  }
  if (type == metrics.m_QuivaroInfiller) {
    // Stays null when curved slicing is off, even if a plan was passed. When it is on, the cast
    // also yields null for a null plan, so a missing plan and a plan of the wrong kind raise the
    // same Fatal.
    const CurvedSlicingPlan *curved = nullptr;
    if (metrics.curved_slicing) {
      curved = dynamic_cast<const CurvedSlicingPlan *>(plan);
      if (curved == nullptr) {
        throw LibOrn::Errors::Fatal(
            "[infill] 'Quivaro' infill with curved slicing needs the run's curved plan");
      }
    }
    return AutoPtr<Infiller>(new QuivaroInfiller_fdm(curved));
  }
  switch (type) {
  case e_Automatic:
    if (densityIsField) {
      return AutoPtr<Infiller>(new HierarchicalInfiller_fdm());
    }
    return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
  case e_Progressive:
    if (densityIsField) {
      return AutoPtr<Infiller>(new VaryingInfiller_fdm());
    }
    return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
  case e_Cubic:
    return AutoPtr<Infiller>(new HierarchicalInfiller_fdm());
  case e_Polyfoam:
    return AutoPtr<Infiller>(new PolyFoamInfiller_fdm());
  default:
    return progressiveInstead(metrics, type);
  }
}

t_InfillerFactory fdmInfillerFactory(const MetricsFDM &metrics)
{
  // The lambda copies this pointer, not the settings, so each call sees the settings as they are
  // at that moment.
  const MetricsFDM *m = &metrics;
  return [m](int type, bool densityIsField, const SlicingPlan *plan) {
    return createFDMInfiller(*m, type, densityIsField, plan);
  };
}
