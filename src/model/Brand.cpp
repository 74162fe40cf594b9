/*
 * Takes version and build from the platform, falling back when none.
 */
#include "model/Brand.h"

#include "platform/Platform.h"

namespace brask::Brand {

std::string version() { return platform::programVersion().value_or("dev"); }

std::string build() { return platform::programBuild().value_or("0"); }

}  // namespace brask::Brand
