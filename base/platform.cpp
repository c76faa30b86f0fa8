#include "base/platform.h"

namespace mira {

Platform& platform() {
    static Platform p;
    return p;
}

}  // namespace mira
