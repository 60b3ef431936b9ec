/*
 * Supplies the host's built-in brush colours and the proposed folder and name of a job's output.
 * Both proposals try the last loaded model first and the environment second; the order must stay
 * the same in both, or folder and name would come from different sources.
 */
#include "libservices/ServiceHost.h"

#include "libservices/Environment.h"

#include "LibOrn/Image/DistanceField.h"
#include "LibOrn/System/StlHelpers.h"

LibOrn::Math::Tuple<float, 3> ServiceHost::defaultBrushColor(int brush)
{
  static const float fixed[5][3] = {
      {0.6f, 0.6f, 0.8f}, {0.0f, 0.0f, 1.0f}, {0.6f, 0.4f, 0.3f}, {0.5f, 0.0f, 0.5f}, {1.0f, 1.0f, 0.0f}};
  if (brush >= 0 && brush < 5) {
    return LibOrn::Math::Tuple<float, 3>(fixed[brush][0], fixed[brush][1], fixed[brush][2]);
  }
  // A negative index also lands here, as a large unsigned number.
  return LibOrn::Image::randomColorFromIndex(unsigned(brush));
}

std::string ServiceHost::outputFolder() const
{
  const std::string model = lastModelPath();
  if (!model.empty()) {
    return Environment::folderOf(model);
  }
  const Environment *env = environment();
  return env != nullptr ? env->getFolder() : Environment::folderOf(std::string());
}

std::string ServiceHost::outputName() const
{
  const std::string model = lastModelPath();
  if (!model.empty()) {
    return LibOrn::StlHelpers::extractFileName(model);
  }
  const Environment *env = environment();
  return env != nullptr ? env->getFileName() : std::string();
}
