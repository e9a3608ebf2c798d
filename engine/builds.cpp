// Choice of the build of the engine's inner loops: the best one this processor runs,
// unless the caller names one (the program passes VOLUMARIZER_KERNEL through).
#include <string>
#include <vector>

#include "engine/builds.h"
#include "engine/engine.h"

namespace vol {

namespace detail {

bool processorRuns(Build b) {
  __builtin_cpu_init();
  switch (b) {
    case Build::kPlain: return true;
    case Build::kAvx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Build::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  }
  return false;
}

}  // namespace detail

namespace {

using detail::Build;

struct BuildName {
  Build Id;
  const char* Name;
};
constexpr BuildName kBuilds[] = {
    {Build::kPlain, "plain"}, {Build::kAvx2, "avx2"}, {Build::kAvx512, "avx512"}};

Build best() {
  if (detail::processorRuns(Build::kAvx512)) return Build::kAvx512;
  if (detail::processorRuns(Build::kAvx2)) return Build::kAvx2;
  return Build::kPlain;
}

// The build in use; the filters and the block passes start with the best one themselves.
Build& current() {
  static Build build = best();
  return build;
}

const char* nameOf(Build b) {
  for (const BuildName& n : kBuilds)
    if (n.Id == b) return n.Name;
  return "plain";
}

}  // namespace

const char* engineBuildName() { return nameOf(current()); }

bool selectEngineBuild(const char* name) {
  const std::string n = name ? name : "";
  Build chosen = best();
  if (!n.empty()) {
    bool known = false;
    for (const BuildName& b : kBuilds)
      if (n == b.Name) {
        chosen = b.Id;
        known = true;
      }
    if (!known || !detail::processorRuns(chosen)) return false;
  }
  current() = chosen;
  detail::useFilterBuild(chosen);
  detail::useBlockBuild(chosen);
  return true;
}

std::vector<std::string> runnableEngineBuilds() {
  std::vector<std::string> names;
  for (const BuildName& b : kBuilds)
    if (detail::processorRuns(b.Id)) names.emplace_back(b.Name);
  return names;
}

}  // namespace vol
