/*
 * Keeps one program-wide VersionInfo, which SetProgramVersionInfo overwrites by assignment and
 * ProgramVersionInfo returns by reference.
 */
#include "common/ui/version_info.h"

namespace xylor {
namespace {

VersionInfo& Stored() {
  static VersionInfo info;
  return info;
}

}  // namespace

void SetProgramVersionInfo(const VersionInfo& info) {
  Stored() = info;
}
const VersionInfo& ProgramVersionInfo() {
  return Stored();
}

}  // namespace xylor
