#pragma once
// Versions of published releases are compared with the version of this build.
#include "common/semver.hpp"
#include "common/version.hpp"

namespace zentik::update {

using zentik::compare_versions;
using zentik::parse_version;
using zentik::Version;

}  // namespace zentik::update
