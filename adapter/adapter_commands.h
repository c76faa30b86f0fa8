// The adapter's own command reports and the engineering commands made of nothing else.
#pragma once

namespace mira {

void OnStartB();
void OnQuitB();
void OnTarnCmd30();
void OnTarnQuit4220();
void OnTarnQuit41();

}  // namespace mira
