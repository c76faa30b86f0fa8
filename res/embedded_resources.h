// Resources built into the program: data looked up by a type name and a numeric id, as the
// executable's resource section holds them on the system the updater was first written for.
#pragma once

#include <cstddef>

namespace mira {

struct EmbeddedResource {
    const char* type;  // "HEX" for the built-in firmware texts
    int id;
    int language;
    const char* bytes;  // exactly size bytes, no terminating zero
    size_t size;
};

// The resource of that type and id, or null when the program holds none.
const EmbeddedResource* FindEmbeddedResource(const char* type, int id);

// The table itself (generated during the build).
extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

}  // namespace mira
