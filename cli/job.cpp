// The clock and the number form the parts of the headless run share.
#include "cli/job.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vol::cli {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace vol::cli
