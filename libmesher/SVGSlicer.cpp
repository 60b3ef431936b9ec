/*
 * Describes the service to the host and creates its jobs. A static object registers a factory, the
 * constructor binds each setting to a member variable, and start hands this service, the scene and
 * the output folder to a new SVGSlicerProcessor. The folder name that replacedOutput looks for is
 * put together from stackName and SVGSlicerFiles::sliceFolder.
 */
#include "libmesher/SVGSlicer.h"

#include "libmesher/SVGSlicerFiles.h"
#include "libmesher/SVGSlicerProcessor.h"
#include "libservices/ServiceRegistry.h"

#include "LibOrn/System/File.h"

namespace {

// Registration happens while static objects are initialised; the lambda makes a service only when
// it is called.
const ServiceRegistration s_SVGSlicerRegistration("SVGSlicer", 3, [](ServiceHost *host) {
  return ServiceRegistry::t_ServicePtr(new SVGSlicer(host));
});

} // namespace

SVGSlicer::SVGSlicer(ServiceHost *application) : ApplicationService(application)
{
  m_ServiceName = "SVGSlicer";
  m_ShortName = "Slice to SVG";
  m_Description = "Produces images for all slices [.SVG]";
  m_Group = "Image slicers";
  m_FileExtension = "DIR";
  const e_Flags none = e_Flags(0);
  addSetting<float>(&pixel_size_mm, &m_PixelMin, &m_PixelMax, "pixel_size_mm",
                    "Discretization step in xy (mm)", "Settings", "Discretization step in the XY direction.",
                    1, nullptr, e_NoUnit, e_Size);
  addSetting<float>(&slice_thickness_mm, &m_ThicknessMin, &m_ThicknessMax, "slice_thickness_mm",
                    "Slice thickness (mm)", "Settings", "Slice thickness in the Z direction.", 2, nullptr,
                    e_NoUnit, e_Size);
  addSetting<float>(&tile_size_mm, &m_TileMin, &m_TileMax, "tile_size_mm", "Processing tile size (mm)",
                    "Settings", "Size of a tile during processing, decrease to reduce memory consumption.", 3,
                    nullptr, e_NoUnit, e_Size);
  // The labels must stay in the order of e_Algorithm: Auto select is 0, Discrete 1 and Polygonal
  // 2.
  addSelectSetting(&slicing_algorithm, "slicing_algorithm", {"Auto select", "Discrete", "Polygonal"},
                   "Slicing algorithm", "Processing", "Choose a slicing algorithm", nullptr, nullptr, 1,
                   nullptr, e_NoUnit, none);
  // One setting per brush, each in a group of its own: brush 7 gets the key stroke_width_px_7 in
  // group Brush_7 with rank 9, the rank that the second loop gives the group.
  for (int n = 0; n < c_NumBrushes; ++n) {
    addSetting<float>(
        &stroke_width_px[n], &m_StrokeMin, &m_StrokeMax, "stroke_width_px_" + std::to_string(n),
        "Stroke width (px)", "Brush_" + std::to_string(n),
        "Polygon stroke width in px. A width of 0.0 generates filled polygons for all shapes. In "
        "opposite cases (i.e. different from 0.0), it generates contours only.",
        n + 2, nullptr, e_NoUnit, e_Size);
  }
  setGroupRank("Settings", 1);
  for (int n = 0; n < c_NumBrushes; ++n) {
    setGroupRank("Brush_" + std::to_string(n), n + 2);
  }
  // The array has no initialiser in the class, so its values are indeterminate until this loop
  // sets them.
  for (float &w : stroke_width_px) {
    w = 0.0f;
  }
}

SVGSlicer::~SVGSlicer() {}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> SVGSlicer::start(DHAutoPtr<CSGTree> scene,
                                                                               std::string output)
{
  return AutoPtr<ApplicationServiceProcessor>(new SVGSlicerProcessor(this, scene, output));
}

std::string SVGSlicer::stackName() const
{
  // A null host is allowed and counts as an empty name.
  const std::string name = m_Application != nullptr ? m_Application->outputName() : std::string();
  return name.empty() ? "model" : name; // nothing named the scene
}

std::string SVGSlicer::replacedOutput(const std::string &output) const
{
  const std::string stack = SVGSlicerFiles::sliceFolder(output, stackName());
  // A plain file or a link of that name is reported as well; whether it may really be replaced is
  // decided in saveSliceStack.
  return LibOrn::System::File::kindOf(stack.c_str()) != LibOrn::System::File::e_Missing ? stack
                                                                                        : std::string();
}

std::map<std::string, int> SVGSlicer::groupsFromScene(const DHAutoPtr<CSGTree> &scene)
{
  return brushGroupsFromScene(scene);
}

void SVGSlicer::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                               std::vector<std::string> &groups)
{
  sortedGroupsFromScene(scene, groups);
}
