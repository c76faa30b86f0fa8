// Writing a firmware image through the adapter's own protocol.
#pragma once

namespace mira {

// Sends the built-in image's 16-byte records as data packages, then burns. 1 on success.
int UpdateB();

// Engineering command 3: UpdateB; the Complete page on success.
void OnUpdateB();

}  // namespace mira
