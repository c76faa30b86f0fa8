/*
 * Finds a resource by a linear scan of the generated table; the first matching entry wins.
 */
#include "res/embedded_resources.h"

#include <cstring>

namespace mira {

const EmbeddedResource* FindEmbeddedResource(const char* type, int id) {
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.id == id && std::strcmp(r.type, type) == 0) return &r;
    }
    return nullptr;
}

}  // namespace mira
