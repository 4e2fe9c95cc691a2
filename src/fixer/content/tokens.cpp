#include "fixer/content/tokens.h"

#include <set>

namespace nuvra::fixer {

Object pageResources(Object page) {
    std::set<QPDFObjGen> seen;
    for (Object node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (node.getKey("/Resources").isDictionary())
            return node.getKey("/Resources");
    }
    return Object::newNull();
}

} // namespace nuvra::fixer
