#include "fixer/assets/assets.h"

// Placeholder until the catalogue lands: knows no font.
namespace nuvra::assets {
Result<std::string_view> GetFont(const std::string& name) {
    return fail(format("font %s not found in assets", name.c_str()));
}
} // namespace nuvra::assets
