#include "base/base_state.h"

namespace mira {

BaseState baseState;

}  // namespace mira
