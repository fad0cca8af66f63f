#pragma once
#include <webkit2/webkit2.h>

#include "app/asset_request.hpp"

namespace zentik::app::gtk {

// Serves the asset table on the app scheme of this context. `assets` must
// outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetLookup* assets);

}  // namespace zentik::app::gtk
