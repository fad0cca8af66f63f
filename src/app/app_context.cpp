/*
 * Builds the application's description from compiled-in constants; a version text that does not
 * parse ends the build with an error before any field is set.
 */
#include "app/app_context.hpp"

#include <string>

namespace zentik::app {

Result<AppContext> build_app_context() {
    ZK_TRY_ASSIGN(Version version, parse_version(kVersion));
    AppContext ctx;
    ctx.product_name = kProductName;
    ctx.version = version;
    ctx.identifier = kIdentifier;
    // Declared hidden, so the window stays unseen until it is shown explicitly.
    ctx.main_window = WindowDeclaration{
        .label = "main",
        .page = "index.html",
        .title = kProductName,
        .width = 440,
        .height = 640,
        .resizable = false,
        .decorations = false,
        .visible = false,
    };
    return ctx;
}

}  // namespace zentik::app
