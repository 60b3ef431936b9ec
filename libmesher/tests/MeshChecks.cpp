#include "MeshChecks.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace MeshChecks {

t_Stats stats(const LibOrn::Mesh::TriangleMesh &mesh, const LibOrn::Math::Matrix4x4<float> &placement)
{
  typedef LibOrn::Math::Tuple<float, 3> t_P;
  t_Stats s;
  std::map<t_P, unsigned> ids;
  std::map<std::pair<unsigned, unsigned>, int> directed;
  s.triangles = mesh.numTriangles();
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const LibOrn::Mesh::TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    t_P p[3];
    unsigned id[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = placement.mulPoint(mesh.posAt(tri.data()[k]));
      id[k] = ids.emplace(p[k], unsigned(ids.size())).first->second;
    }
    if (id[0] == id[1] || id[1] == id[2] || id[0] == id[2]) {
      ++s.degenerate;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      ++directed[std::make_pair(id[k], id[(k + 1) % 3])];
    }
    const double ax = p[0].x, ay = p[0].y, az = p[0].z;
    const double bx = p[1].x - ax, by = p[1].y - ay, bz = p[1].z - az;
    const double cx = p[2].x - ax, cy = p[2].y - ay, cz = p[2].z - az;
    const double nx = by * cz - bz * cy, ny = bz * cx - bx * cz, nz = bx * cy - by * cx;
    s.area += 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
    s.volume += (ax * nx + ay * ny + az * nz) / 6.0;
  }
  for (const auto &e : directed) {
    if (e.second > 1) {
      ++s.overusedEdges;
    }
    if (directed.find(std::make_pair(e.first.second, e.first.first)) == directed.end()) {
      ++s.openEdges;
    }
  }
  return s;
}

namespace {

long readCount(const std::string &text, const std::string &label, int column)
{
  const size_t at = text.find(label);
  if (at == std::string::npos) {
    return -1;
  }
  std::istringstream in(text.substr(at + label.size()));
  std::string colon;
  long v = -1;
  in >> colon;
  for (int c = 0; c <= column; ++c) {
    in >> v;
  }
  return v;
}

} // namespace

t_Admesh admesh(const std::string &stlPath)
{
  t_Admesh r;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) {
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::string program = "admesh";
  std::string file = stlPath;
  char *argv[] = {&program[0], &file[0], nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "admesh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (rc != 0) {
    close(pipeFd[0]);
    return r;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buffer, sizeof(buffer))) > 0) {
    r.output.append(buffer, size_t(n));
  }
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.facets = readCount(r.output, "Number of facets", 0);
  r.disconnectedFacets = readCount(r.output, "Total disconnected facets", 0);
  r.facetsReversed = readCount(r.output, "Facets reversed", 0);
  r.backwardsEdges = readCount(r.output, "Backwards edges", 0);
  r.normalsFixed = readCount(r.output, "Normals fixed", 0);
  const size_t v = r.output.find("Volume   :");
  if (v != std::string::npos) {
    r.volume = std::stod(r.output.substr(v + 10));
  }
  return r;
}

std::string fileBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace MeshChecks
